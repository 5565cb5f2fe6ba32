// Designer modules written through the real library, for tests that need one on disk.
#pragma once

#include "TestFiles.h"
#include "TestPictures.h"
#include "kavlo/Kavlo_Server.h"

#include <cstdint>
#include <string>

namespace kavlo::test {

// Writes a complete module of `slides` pictures (seeded by their index) to `path`.
inline void WriteModule(const TempDir& dir, const std::string& path, int slides) {
    const std::int32_t module = CreateDesignerModule();
    SetDesignerModuleParams(module, 2147483647, "Deck.pptx", slides, 1);
    SetSlideShowInfoParams(module, 1, 2147483647, "All slides", slides, 1);
    const std::int32_t file = CreateDesignerModuleFile(path.c_str());
    WriteDesignerModuleToFile(module, file);
    for (int i = 1; i <= slides; ++i) {
        const std::string png = dir.file("in" + std::to_string(i) + ".png");
        WriteFile(png, MakePng(16, 8, static_cast<std::uint32_t>(i)));
        std::int32_t a = 0, b = 0, c = 0;
        WriteSlideToFile(file, png.c_str(), &a, &b, &c);
        SetSlideInfoParams(module, i, i, a, b, c);
        SetSlideShowInfoIndices(module, 1, i, i);
    }
    WriteDesignerModuleToFile(module, file);
    CloseDesignerModuleFile(file);
    DestroyDesignerModule(module);
}

// The slides a module file describes, counted from 1; -1 when the library cannot read it.
inline int DescribedSlides(const std::string& moduleFile) {
    const std::int32_t file = OpenDesignerModuleFile(moduleFile.c_str());
    if (file == 0)
        return -1;
    const std::int32_t module = CreateDesignerModule();
    int described = -1;
    if (ReadDesignerModuleFromFile(module, file) == 1)
        for (described = 0; FindSlideInfo(module, described + 1);)
            ++described;
    CloseDesignerModuleFile(file);
    DestroyDesignerModule(module);
    return described;
}

} // namespace kavlo::test
