// The planner's memory when a plan's pictures are large: the peak and what it keeps once
// its main window is shown with a 15-position plan, and the time from the splash's hiding
// to the window. The pictures are crafted: an office's slide, the same carrying a text
// chunk of TEXT_MB megabytes (before and after its pixels), one of 4000 x 3000 and one of
// 6000 x 4000 pixels (TEXT_MB: the second argument, 100 by default); "plain" shows the
// office's slide at every position instead. Run it on a display of 1920 x 1200 (15 frames
// in one level):
//
//     export QT_QPA_PLATFORM=xcb
//     xvfb-run -s "-screen 0 1920x1200x24" build/bench/app/kavlo_picture_memory_bench crafted 250
#include "Application.h"
#include "BenchSupport.h"
#include "CraftedPng.h"
#include "Dialogs.h"
#include "MainUnit.h"
#include "MainWindowStart.h"
#include "ServerImport.h"
#include "UtilsUnit.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using kavlo::test::CraftedPng;

namespace {

constexpr int kPositions = 15;

// A figure of /proc/self/status in megabytes ("VmHWM", "VmRSS").
double StatusMb(const char* field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0)
            return std::atof(line.c_str() + std::strlen(field) + 1) / 1024;
    return -1;
}

// The peak starts again from what the process holds now.
void ResetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// A module whose slide i (from 1) has picture i - 1.
void WriteModule(const std::string& module, const std::string& deck,
                 const std::vector<std::string>& pictures) {
    const auto count = static_cast<std::int32_t>(pictures.size());
    const std::int32_t handle = CreateDesignerModule();
    SetDesignerModuleParams(handle, 2147483647, fs::path(deck).filename().c_str(), count, 1);
    SetSlideShowInfoParams(handle, 1, 2147483647, "All slides", count, 1);
    const std::int32_t file = CreateDesignerModuleFile(module.c_str());
    WriteDesignerModuleToFile(handle, file);
    for (std::int32_t i = 1; i <= count; ++i) {
        std::int32_t info1 = 0, info2 = 0, info3 = 0;
        if (WriteSlideToFile(file, pictures[i - 1].c_str(), &info1, &info2, &info3) == 0)
            throw std::runtime_error("the module does not take " + pictures[i - 1]);
        SetSlideInfoParams(handle, i, i, info1, info2, info3);
        SetSlideShowInfoIndices(handle, 1, i, i);
    }
    WriteDesignerModuleToFile(handle, file);
    if (CloseDesignerModuleFile(file) == 0)
        throw std::runtime_error("the module " + module + " could not be written");
    DestroyDesignerModule(handle);
}

void WritePlan(const std::string& plan, const std::string& deck, const std::vector<int>& slides) {
    TDesigner* designer = CreateDesigner();
    for (std::size_t p = 0; p < slides.size(); ++p)
        SetDesignerParams(designer, static_cast<std::int32_t>(p + 1), deck.c_str(),
                          GetDMFileName(deck).c_str(), "", slides[p]);
    const std::int32_t file = CreateDesignerFile(plan.c_str());
    WriteDesignerToFile(designer, file);
    CloseDesignerFile(file);
    DestroyDesigner(designer);
}

} // namespace

int main(int argc, char** argv) {
    const bool crafted = argc < 2 || std::strcmp(argv[1], "plain") != 0;
    const std::size_t textMb = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 100;
    kavlo::bench::BenchOffice office("picture-bench"); // started by the main window
    office.installMacro();
    const fs::path& work = office.folder();

    const std::vector<CraftedPng> kinds = {
        {},
        {.textBytes = textMb << 20},
        {.textBytes = textMb << 20, .textAfterPixels = true},
        {.width = 4000, .height = 3000},
        {.width = 6000, .height = 4000},
    };
    std::vector<std::string> pictures;
    for (std::size_t k = 0; k < kinds.size(); ++k) {
        pictures.push_back((work / ("picture" + std::to_string(k) + ".png")).string());
        kavlo::test::WriteCraftedPng(pictures.back(), kinds[k]);
    }
    const std::string deck = (work / "Talk.pptx").string(), plan = (work / "Show.kvl").string();
    std::ofstream(deck) << "deck";
    WriteModule(GetDMFileName(deck), deck, pictures);
    std::vector<int> slides;
    for (int p = 0; p < kPositions; ++p)
        slides.push_back(crafted ? 1 + p % static_cast<int>(kinds.size()) : 1);
    WritePlan(plan, deck, slides);
    for (const std::string& picture : pictures)
        fs::remove(picture);

    kavlo::widgets::Application app(argc, argv);
    kavlo::widgets::MessageBox::setNextAnswer(QMessageBox::Ok); // the pictures that are refused
    ResetPeak();
    const double before = StatusMb("VmRSS");
    auto [form, shownMs] = kavlo::bench::StartMainWindow(app, {"-ld", plan});
    if (!form)
        return 1;
    const double peak = StatusMb("VmHWM"), kept = StatusMb("VmRSS");
    std::printf("%s plan of %d positions (text chunks of %zu MB), %d shown at level %d\n",
                crafted ? "crafted" : "plain", kPositions, crafted ? textMb : 0, form->CountFilledFrames(),
                form->Level());
    std::printf("memory: %.0f MB before the main window, peak %.0f MB, kept %.0f MB once shown\n", before,
                peak, kept);
    std::printf("splash hidden to main window shown: %.1f ms\n", shownMs);
    form.reset();
    return 0;
}
