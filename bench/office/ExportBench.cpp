// How much the module export costs over the office's own work: a presentation is
// converted into a module through a private office, against the office exporting the
// same slides to PNG files in a plain loop, and against the command-line route
// (soffice --convert-to pdf, then pdftoppm -png).
//
//     kavlo_export_bench <presentation> <module file> [rounds]
#include "BenchSupport.h"
#include "ExportPPTToDMUnit.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

using namespace kavlo::automation;
using kavlo::bench::Seconds;
namespace fs = std::filesystem;

namespace {

double best(int rounds, const std::function<void()>& work) {
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i)
        times.push_back(Seconds(work));
    return *std::min_element(times.begin(), times.end());
}

// The command line's programs, their output discarded.
void run(const std::vector<std::string>& args) {
    kavlo::bench::RunProgram(args, kavlo::bench::ErrorOutput::Discarded);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: " << argv[0] << " <presentation> <module file> [rounds]\n";
        return 2;
    }
    const std::string presentationFile = fs::absolute(argv[1]).string();
    const std::string moduleFile = fs::absolute(argv[2]).string();
    const int rounds = kavlo::bench::RoundsArgument(argc, argv, 3);

    kavlo::bench::BenchOffice office("export-bench");
    const fs::path& work = office.folder();
    const double startOffice = office.start();
    Variant presentation = kavlo::bench::OpenHidden(office.application(), presentationFile);
    const std::int32_t slides = presentation.get("Slides").get("Count").toInt();

    const fs::path pictures = work / "pictures";
    fs::create_directories(pictures);
    auto plainLoop = [&] {
        for (std::int32_t i = 1; i <= slides; ++i) {
            Variant file = (pictures / ("slide" + std::to_string(i) + ".png")).string();
            presentation.get("Slides").call("Item", i).call("Export", Variant::ByRef(file), "png");
        }
    };
    auto moduleExport = [&] {
        fs::remove(moduleFile);
        kavlo::bench::QuietProgress progress;
        ExportPresToDesignerModule(presentation, moduleFile, &progress);
    };
    plainLoop(); // warms the office's fonts and caches for both

    double plain = 0, exported = 0;
    std::vector<double> plainTimes, exportTimes;
    for (int i = 0; i < rounds; ++i) { // interleaved, so that drift hits both alike
        plainTimes.push_back(Seconds(plainLoop));
        exportTimes.push_back(Seconds(moduleExport));
    }
    plain = *std::min_element(plainTimes.begin(), plainTimes.end());
    exported = *std::min_element(exportTimes.begin(), exportTimes.end());
    presentation.call("Close");
    office.end(); // the command line's timings run without it

    const fs::path cli = work / "cli";
    fs::create_directories(cli);
    const std::string cliProfile = "-env:UserInstallation=file://" + (work / "cli-profile").string();
    run({"soffice", cliProfile, "--headless", "--terminate_after_init"}); // a first start makes the profile
    const double toPdf = best(rounds, [&] {
        run({"soffice", cliProfile, "--headless", "--invisible", "--norestore", "--convert-to", "pdf",
             "--outdir", cli.string(), presentationFile});
    });
    const std::string pdf = (cli / fs::path(presentationFile).stem()).string() + ".pdf";
    const double toPng = best(rounds, [&] { run({"pdftoppm", "-png", pdf, (cli / "page").string()}); });

    std::printf("slides                                  %d\n", slides);
    std::printf("office start (CreateObject)             %.3f s\n", startOffice);
    std::printf("module export (ExportPresToDesignerModule) %.3f s  (%.1f ms per slide)\n", exported,
                1000 * exported / std::max(1, slides));
    std::printf("office's own PNG export, plain loop     %.3f s  (%.1f ms per slide)\n", plain,
                1000 * plain / std::max(1, slides));
    std::printf("ratio export / plain loop               %.3f  (target: at most 1.10)\n", exported / plain);
    std::printf("command line: soffice --convert-to pdf  %.3f s (a new office each time)\n", toPdf);
    std::printf("command line: pdftoppm -png             %.3f s\n", toPng);
    std::printf("command line in all                     %.3f s\n", toPdf + toPng);
    std::printf("best of %d rounds each; module file: %s (%ju bytes)\n", rounds, moduleFile.c_str(),
                static_cast<std::uintmax_t>(fs::file_size(moduleFile)));
    return 0;
}
