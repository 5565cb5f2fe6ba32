// The main window at work with a real office: the time from the splash's hiding to the
// main window shown, one change of the grid level, and loading a plan's thumbnails from
// their modules. Run it on a display of 1920 x 1200 (15 frames in one level):
//
//     xvfb-run -s "-screen 0 1920x1200x24" env QT_QPA_PLATFORM=xcb build/bench/app/kavlo_planner_bench
#include "Application.h"
#include "BenchSupport.h"
#include "ExportPPTToDMUnit.h"
#include "InitUnit.h"
#include "MainUnit.h"
#include "MainWindowStart.h"
#include "ServerImport.h"
#include "ThumbnailFrameUnit.h"

#include <QTest>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace fs = std::filesystem;
using kavlo::automation::Variant;

namespace {

// Milliseconds per call of `work`, over `calls` calls.
template <typename Work> double MsEach(int calls, Work&& work) {
    const double total = kavlo::bench::Seconds([&] {
        for (int i = 0; i < calls; ++i)
            work();
    });
    return 1000 * total / calls;
}

std::string MakeModule(const fs::path& work, const Variant& powerPoint) {
    const std::string deck = kavlo::bench::MakeBenchDeck(30, work / "Deck30.pptx");
    const std::string module = (work / "Deck30.kavlo").string();
    Variant presentation = kavlo::bench::OpenHidden(powerPoint, deck);
    kavlo::bench::QuietProgress progress;
    ExportPresToDesignerModule(presentation, module, &progress);
    presentation.call("Close");
    return module;
}

} // namespace

int main(int argc, char** argv) {
    kavlo::bench::BenchOffice office("planner-bench"); // started by the main window
    office.installMacro();
    const fs::path& work = office.folder();
    kavlo::widgets::Application app(argc, argv);

    auto [form, shownMs] = kavlo::bench::StartMainWindow(app, {});
    if (!form)
        return 1;
    std::printf("screen %dx%d, resolution index %d, %zu frames at level 1\n", form->width(), form->height(),
                form->ResolutionIndex(), form->Frames()->size());
    std::printf("splash hidden to main window shown: %.1f ms\n", shownMs);

    // Level change, both ways, with five pictures carried.
    if (GetLevelCount(form->ResolutionIndex()) == 2) {
        const QImage slide(1058, 595, QImage::Format_RGB32);
        for (int p = 1; p <= 5; ++p)
            (*form->Frames())[p - 1]->SetThumbnail(&slide);
        constexpr int rounds = 20;
        const double roundMs = MsEach(rounds, [&] {
            form->SetLevel(2);
            QCoreApplication::processEvents();
            form->SetLevel(1);
            QCoreApplication::processEvents();
        });
        std::printf("level change (with drawing): %.2f ms\n", roundMs / 2);
        for (TThumbnailFrame* frame : *form->Frames())
            frame->SetThumbnail(nullptr);
    }

    // A plan of as many positions as the grid shows, every one from the module.
    const std::string module = MakeModule(work, form->PowerPoint());
    const int positions = std::min<int>(15, static_cast<int>(form->Frames()->size()));
    constexpr int rounds = 10;
    const double roundMs = MsEach(rounds, [&] {
        for (int p = 1; p <= positions; ++p)
            form->LoadSlideThumbnail(p, module, 1 + (p * 7) % 30);
    });
    std::printf("thumbnail from its module: %.2f ms each (%d positions x %d rounds)\n", roundMs / positions,
                positions, rounds);

    // Its parts: the library's extraction, and decoding and scaling the picture.
    {
        const std::int32_t moduleHandle = CreateDesignerModule();
        const std::int32_t file = OpenDesignerModuleFile(module.c_str());
        ReadDesignerModuleFromFile(moduleHandle, file);
        const TSlideInfo* info = FindSlideInfo(moduleHandle, 3);
        const std::string picture = (work / "part.png").string();
        const double extractMs =
            MsEach(50, [&] { ExtractSlideFromFile(file, picture.c_str(), info->Info2, info->Info3); });
        if (std::FILE* png = std::fopen(picture.c_str(), "rb")) {
            unsigned char header[29] = {};
            std::fread(header, 1, sizeof header, png);
            std::fclose(png);
            std::printf("  picture: %ld bytes, bit depth %d, colour type %d, interlace %d\n",
                        static_cast<long>(fs::file_size(picture)), header[24], header[25], header[28]);
        }
        QImage decoded;
        const double decodeMs = MsEach(50, [&] { decoded = QImage(QString::fromStdString(picture)); });
        const double showMs = MsEach(50, [&] { (*form->Frames())[0]->SetThumbnail(&decoded); });
        std::printf("  of which: extract %.2f ms, decode %.2f ms (%dx%d), show %.2f ms\n", extractMs,
                    decodeMs, decoded.width(), decoded.height(), showMs);
        CloseDesignerModuleFile(file);
        DestroyDesignerModule(moduleHandle);
    }

    form.reset();
    return 0;
}
