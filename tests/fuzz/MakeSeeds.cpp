// Writes a valid plan and a valid module as the fuzzers' first corpus.
#include "TestFiles.h"
#include "TestPictures.h"
#include "kavlo/Kavlo_Server.h"

#include <filesystem>
#include <string>

// Expects the plans' folder first and the modules' folder second, creates both where needed, and
// returns 2 for a wrong number of arguments.
int main(int argc, char** argv) {
    if (argc != 3)
        return 2;
    const std::string plans = argv[1], modules = argv[2];
    std::filesystem::create_directories(plans);
    std::filesystem::create_directories(modules);

    TDesigner* designer = CreateDesigner();
    SetDesignerParams(designer, 1, "/talks/Q3.pptx", "/talks/Q3.kavlo", nullptr, 2);
    // Unlike the first entry, this one has relative paths and a text where the other passes null,
    // so the seed holds both forms.
    SetDesignerParams(designer, 3, "../Q4.pptx", "../Q4.kavlo", "x", 1);
    std::int32_t file = CreateDesignerFile((plans + "/seed.kvl").c_str());
    WriteDesignerToFile(designer, file);
    CloseDesignerFile(file);
    DestroyDesigner(designer);

    const std::int32_t module = CreateDesignerModule();
    SetDesignerModuleParams(module, 2147483647, "Q3.pptx", 2, 1);
    SetSlideShowInfoParams(module, 1, 2147483647, "All slides", 2, 1);
    file = CreateDesignerModuleFile((modules + "/seed.kavlo").c_str());
    WriteDesignerModuleToFile(module, file);
    for (int slide = 1; slide <= 2; ++slide) {
        const std::string png = modules + "/slide.png";
        kavlo::test::WriteFile(png, kavlo::test::MakePng(8, 4, static_cast<std::uint32_t>(slide)));
        std::int32_t a, b, c;
        // Fills a, b and c, which the module receives below, so the picture has to be written
        // first.
        WriteSlideToFile(file, png.c_str(), &a, &b, &c);
        // The picture is stored by now; left here, it would be taken as a fuzzer input of its own.
        std::filesystem::remove(png);
        SetSlideInfoParams(module, slide, slide, a, b, c);
        SetSlideShowInfoIndices(module, 1, slide, slide);
    }
    // Takes in the slide values and show indices set in the loop, which the first write couldn't
    // contain.
    WriteDesignerModuleToFile(module, file);
    CloseDesignerModuleFile(file);
    DestroyDesignerModule(module);
    return 0;
}
