// What the save window costs over the module exports it runs: a plan of 15 positions, 5
// from each of 3 decks and all modified, saved through the window (InitTasks and
// RunTasks) against the same 15 exports made one after the other without a window. Both
// with the decks open in the office (the window finds them there) and with the decks
// closed (the window opens and closes each one per position, and so does the loop).
//
//     kavlo_save_bench [rounds] [deck1 deck2 deck3]
// Without decks, three decks of 30 slides are made with tools/make-bench-deck.
#include "Application.h"
#include "BenchSupport.h"
#include "ExportPPTToDMUnit.h"
#include "FileSystem.h"
#include "FinalSaveUnit.h"
#include "ServerImport.h"
#include "UtilsUnit.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace kavlo::automation;
using kavlo::bench::OpenHidden;
using kavlo::bench::Seconds;
namespace fs = std::filesystem;

namespace {

constexpr int kPositionsPerDeck = 5;

// The planner's plan: every deck at 5 positions, each position modified.
TDesigner* makePlan(const std::vector<std::string>& decks) {
    TDesigner* designer = CreateDesigner();
    std::int32_t position = 0;
    for (int slide = 1; slide <= kPositionsPerDeck; ++slide)
        for (const std::string& deck : decks) {
            ++position;
            SetDesignerParams(designer, position, deck.c_str(), GetDMFileName(deck).c_str(), "", slide);
            designer->Slides.back().Modified = true;
        }
    return designer;
}

// The save window, noting how long its progress operations take in all.
class TimedSaveForm : public TSaveForm {
public:
    void SetParams(std::int32_t Position, std::int32_t Min, std::int32_t Max) override {
        timed([&] { TSaveForm::SetParams(Position, Min, Max); });
    }
    void SetStatus(std::int32_t Position) override {
        timed([&] { TSaveForm::SetStatus(Position); });
    }
    void ProcessMessages() override {
        timed([&] { TSaveForm::ProcessMessages(); });
    }
    void RefreshStatus() override {
        timed([&] { TSaveForm::RefreshStatus(); });
    }
    double progressSeconds = 0;

private:
    void timed(const std::function<void()>& work) {
        // SetParams calls SetStatus: count the outer call only.
        if (depth++ == 0)
            progressSeconds += Seconds(work);
        else
            work();
        --depth;
    }
    int depth = 0;
};

double windowProgressSeconds = 0;

void saveThroughWindow(const Variant& ppt, TDesigner* designer) {
    TimedSaveForm form;
    form.InitTasks(ppt, designer);
    form.RunTasks();
    windowProgressSeconds = form.progressSeconds;
}

// The window's exports without the window: per position, the module removed and written
// again, from the open deck or from one opened and closed for it.
void exportOneByOne(const Variant& ppt, TDesigner* designer, const std::vector<Variant>& open) {
    kavlo::bench::QuietProgress progress;
    for (std::size_t k = 0; k < designer->Slides.size(); ++k) {
        const TDesignerSlide& entry = designer->Slides[k];
        const Variant presentation =
            open.empty() ? OpenHidden(ppt, entry.PresentationFile) : open[k % open.size()];
        kavlo::system::DeleteFile(entry.ModuleFile);
        ExportPresToDesignerModule(presentation, entry.ModuleFile, &progress);
        if (open.empty())
            presentation.call("Close");
    }
}

struct Result {
    double window = 0, direct = 0;           // best round
    double windowWorst = 0, directWorst = 0; // worst round
    double windowProgress = 0;               // in the progress operations, best window round
};

Result compare(int rounds, const std::function<void()>& window, const std::function<void()>& direct) {
    Result result;
    for (int i = 0; i < rounds; ++i) { // interleaved, so that drift hits both alike
        const double w = Seconds(window), d = Seconds(direct);
        if (i == 0 || w < result.window) {
            result.window = w;
            result.windowProgress = windowProgressSeconds;
        }
        result.direct = i == 0 ? d : std::min(result.direct, d);
        result.windowWorst = std::max(result.windowWorst, w);
        result.directWorst = std::max(result.directWorst, d);
    }
    return result;
}

void report(const char* scenario, const Result& result, std::size_t exports) {
    std::printf("%s\n", scenario);
    std::printf("  save window (InitTasks + RunTasks)   %8.3f s  (%.1f ms per export; worst round %.3f s)\n",
                result.window, 1000 * result.window / exports, result.windowWorst);
    std::printf("    of which its progress operations %8.3f s\n", result.windowProgress);
    std::printf("  exports one after the other          %8.3f s  (%.1f ms per export; worst round %.3f s)\n",
                result.direct, 1000 * result.direct / exports, result.directWorst);
    std::printf("  ratio window / exports               %8.3f  (target: at most 1.05)\n",
                result.window / result.direct);
}

std::vector<std::string> makeDecks(const fs::path& folder) {
    std::vector<std::string> decks;
    for (int n = 1; n <= 3; ++n)
        decks.push_back(kavlo::bench::MakeBenchDeck(30, folder / ("Deck" + std::to_string(n) + ".pptx")));
    return decks;
}

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    kavlo::bench::BenchOffice office("save-bench");
    kavlo::widgets::Application app(argc, argv);
    const int rounds = kavlo::bench::RoundsArgument(argc, argv, 1);

    std::vector<std::string> decks;
    for (int i = 2; i < argc; ++i)
        decks.push_back(kavlo::bench::CopyInto(office.folder(), argv[i]));
    if (decks.empty())
        decks = makeDecks(office.folder());

    const double startOffice = office.start();
    const Variant& ppt = office.application();

    TDesigner* designer = makePlan(decks);
    const std::size_t exports = designer->Slides.size();
    std::int32_t slides = 0;
    {
        std::vector<Variant> open;
        for (const std::string& deck : decks)
            open.push_back(OpenHidden(ppt, deck));
        for (const Variant& presentation : open)
            slides += presentation.get("Slides").get("Count").toInt();
        exportOneByOne(ppt, designer, open); // warms the office's fonts and caches for all
        const Result withOpenDecks = compare(
            rounds, [&] { saveThroughWindow(ppt, designer); }, [&] { exportOneByOne(ppt, designer, open); });
        for (const Variant& presentation : open)
            presentation.call("Close");
        std::printf("decks %zu (%d slides in all), positions %zu, office start %.3f s, best of %d rounds\n",
                    decks.size(), slides, exports, startOffice, rounds);
        report("decks open in the office:", withOpenDecks, exports);
    }
    const Result withClosedDecks = compare(
        rounds, [&] { saveThroughWindow(ppt, designer); }, [&] { exportOneByOne(ppt, designer, {}); });
    report("decks closed (opened hidden and closed per position):", withClosedDecks, exports);

    DestroyDesigner(designer);
    office.end();
    return 0;
}
