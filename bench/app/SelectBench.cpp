// What the slide selection dialog costs before it is shown: InitSelection (the listing of
// every slide and the first slide's picture) on a deck of 100 slides, with the deck closed
// (the dialog opens it hidden) and with the deck open in the office (the dialog finds it),
// against the same automation calls made in a plain loop without the window.
//
//     kavlo_select_bench [rounds] [deck]
// Without a deck, one of 100 slides is made with tools/make-bench-deck.
#include "Application.h"
#include "FileSystem.h"
#include "OfficeProcess.h"
#include "PPTUtils.h"
#include "PowerPoint.h"
#include "SelectPPTUnit.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

using namespace kavlo::automation;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kSlides = 100;

double seconds(const std::function<void()>& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Times {
    double best = 0, mean = 0;
};

Times summarise(const std::vector<double>& times) {
    return {*std::min_element(times.begin(), times.end()),
            std::accumulate(times.begin(), times.end(), 0.0) / static_cast<double>(times.size())};
}

Times measure(int rounds, const std::function<void()>& work) {
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i)
        times.push_back(seconds(work));
    return summarise(times);
}

// InitSelection alone is timed; the dialog's destruction (which closes a deck it opened)
// is not.
double initSelection(const Variant& ppt, const std::string& deck) {
    TSelectPPTForm form;
    return seconds([&] { form.InitSelection(ppt, deck, 1); });
}

Times measureDialog(int rounds, const Variant& ppt, const std::string& deck) {
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i)
        times.push_back(initSelection(ppt, deck));
    return summarise(times);
}

// The listing's calls and the first picture, without the window and its message processing.
void plainListing(const Variant& presentation) {
    const std::int32_t count = presentation.get("Slides").get("Count").toInt();
    for (std::int32_t i = 1; i <= count; ++i) {
        int index = i;
        std::string title;
        GetSlideTitle(presentation.get("Slides").call("Item", i), &index, title);
    }
    std::string picture;
    ExportSlideImage(presentation.get("Slides").call("Item", 1), picture);
    kavlo::system::DeleteFile(picture);
}

void report(const char* what, const Times& times, int slides) {
    std::printf("%-52s best %7.3f s  mean %7.3f s  (best %.2f ms per slide)\n", what, times.best, times.mean,
                1000 * times.best / slides);
}

std::string makeDeck(const fs::path& folder) {
    const std::string deck = (folder / ("Deck" + std::to_string(kSlides) + ".pptx")).string();
    const std::string command =
        std::string(KAVLO_MAKE_BENCH_DECK) + " " + std::to_string(kSlides) + " '" + deck + "' >/dev/null";
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("make-bench-deck could not make " + deck);
    return deck;
}

// Ends the office this program started, and removes the pipe's socket it leaves behind.
void endOffice(Variant& ppt, const std::string& pipeName) {
    const pid_t launcher = kavlo::office::LauncherProcessId(ppt);
    ppt = Variant();
    if (launcher > 0) {
        ::kill(-launcher, SIGKILL);
        ::waitpid(launcher, nullptr, 0);
        std::error_code ignored;
        fs::remove(kavlo::office::PipeSocketPath(pipeName), ignored);
    }
}

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    kavlo::widgets::Application app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;

    char pattern[] = "/tmp/kavlo-select-bench-XXXXXX";
    const fs::path work = mkdtemp(pattern);
    setenv("XDG_RUNTIME_DIR", work.c_str(), 1); // the dialog's temporary pictures
    std::string deck;
    if (argc > 2) {
        deck = (work / fs::path(argv[2]).filename()).string();
        fs::copy_file(argv[2], deck);
    } else {
        deck = makeDeck(work);
    }

    kavlo::office::OfficeOptions options = kavlo::office::DefaultOfficeOptions();
    options.pipeName = "kavlo-select-bench-" + std::to_string(getpid());
    options.profileDir = (work / "profile").string();
    kavlo::office::RegisterPowerPointClass(options);
    Variant ppt;
    const double startOffice = seconds([&] { ppt = CreateOleObject("PowerPoint.Application"); });

    initSelection(ppt, deck); // warms the office's fonts and caches
    const Times closed = measureDialog(rounds, ppt, deck);

    Variant name = deck;
    const Variant open =
        ppt.get("Presentations").call("Open", Variant::ByRef(name), Named("WithWindow", false));
    const int slides = open.get("Slides").get("Count").toInt();
    const Times found = measureDialog(rounds, ppt, deck);
    const Times plain = measure(rounds, [&] { plainListing(open); });
    open.call("Close");

    std::printf("deck %s: %d slides; office start %.3f s; %d rounds\n", fs::path(deck).filename().c_str(),
                slides, startOffice, rounds);
    report("InitSelection, deck closed (opens it hidden)", closed, slides);
    report("InitSelection, deck open in the office", found, slides);
    report("the same calls in a plain loop, deck open", plain, slides);
    std::printf("window's share over the plain loop (deck open)       %.3f\n", found.best / plain.best);

    endOffice(ppt, options.pipeName);
    fs::remove_all(work);
    return 0;
}
