// Opens and reads arbitrary bytes as a module file, and extracts every picture it names.
#include "FuzzInput.h"
#include "kavlo/Kavlo_Server.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kavlo::fuzz::InputFile input(data, size, ".kavlo");
    const std::int32_t module = CreateDesignerModule();
    const std::int32_t file = OpenDesignerModuleFile(input.path());
    if (file != 0 && ReadDesignerModuleFromFile(module, file) == 1) {
        for (std::int32_t slide = 1; slide <= 64; ++slide) {
            if (const TSlideInfo* info = FindSlideInfo(module, slide))
                ExtractSlideFromFile(file, input.picture(), info->Info2, info->Info3);
        }
    }
    CloseDesignerModuleFile(file);
    DestroyDesignerModule(module);
    return 0;
}
