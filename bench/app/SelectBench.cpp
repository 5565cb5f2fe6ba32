// What the slide selection dialog costs before it is shown: InitSelection (the listing of
// every slide and the first slide's picture) on a deck of 100 slides, with the deck closed
// (the dialog opens it hidden) and with the deck open in the office (the dialog finds it),
// against the same automation calls made in a plain loop without the window.
//
//     kavlo_select_bench [rounds] [deck]
// Without a deck, one of 100 slides is made with tools/make-bench-deck.
#include "Application.h"
#include "BenchSupport.h"
#include "FileSystem.h"
#include "PPTUtils.h"
#include "SelectPPTUnit.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

using namespace kavlo::automation;
using kavlo::bench::Seconds;
namespace fs = std::filesystem;

namespace {

constexpr int kSlides = 100;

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
        times.push_back(Seconds(work));
    return summarise(times);
}

// InitSelection alone is timed; the dialog's destruction (which closes a deck it opened)
// is not.
double initSelection(const Variant& ppt, const std::string& deck) {
    TSelectPPTForm form;
    return Seconds([&] { form.InitSelection(ppt, deck, 1); });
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

// The deck given, copied into the folder, or one made there.
std::string benchDeck(int argc, char** argv, const fs::path& folder) {
    if (argc > 2)
        return kavlo::bench::CopyInto(folder, argv[2]);
    return kavlo::bench::MakeBenchDeck(kSlides, folder / ("Deck" + std::to_string(kSlides) + ".pptx"));
}

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    kavlo::bench::BenchOffice office("select-bench");
    kavlo::widgets::Application app(argc, argv);
    const int rounds = kavlo::bench::RoundsArgument(argc, argv, 1);

    const std::string deck = benchDeck(argc, argv, office.folder());

    const double startOffice = office.start();
    const Variant& ppt = office.application();

    initSelection(ppt, deck); // warms the office's fonts and caches
    const Times closed = measureDialog(rounds, ppt, deck);

    const Variant open = kavlo::bench::OpenHidden(ppt, deck);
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

    office.end();
    return 0;
}
