// How much the module export costs over the office's own work: a presentation is
// converted into a module through a private office, against the office exporting the
// same slides to PNG files in a plain loop, and against the command-line route
// (soffice --convert-to pdf, then pdftoppm -png).
//
//     kavlo_export_bench <presentation> <module file> [rounds]
#include "Automation.h"
#include "ExportPPTToDMUnit.h"
#include "PowerPoint.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>
#include <functional>

using namespace kavlo::automation;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

class QuietProgress : public TUncountedInterface<IProgressStatus> {
public:
    void SetParams(std::int32_t, std::int32_t, std::int32_t) override {}
    void SetStatus(std::int32_t) override {}
    void ProcessMessages() override {}
    void RefreshStatus() override {}
};

template <typename Work> double seconds(Work&& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double best(int rounds, const std::function<void()>& work) {
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i)
        times.push_back(seconds(work));
    return *std::min_element(times.begin(), times.end());
}

int run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::fflush(nullptr); // a child would write out what stdio still holds
    const pid_t pid = fork();
    if (pid == 0) {
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: " << argv[0] << " <presentation> <module file> [rounds]\n";
        return 2;
    }
    const std::string presentationFile = fs::absolute(argv[1]).string();
    const std::string moduleFile = fs::absolute(argv[2]).string();
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;

    char pattern[] = "/tmp/kavlo-export-bench-XXXXXX";
    const fs::path work = mkdtemp(pattern);
    setenv("XDG_RUNTIME_DIR", work.c_str(), 1); // the export's temporary pictures
    kavlo::office::OfficeOptions options;
    options.pipeName = "kavlo-bench-" + std::to_string(getpid());
    options.profileDir = (work / "profile").string();
    kavlo::office::RegisterPowerPointClass(options);

    Variant ppt;
    const double startOffice = seconds([&] { ppt = CreateOleObject("PowerPoint.Application"); });
    Variant name = presentationFile;
    Variant presentation = ppt.get("Presentations").call("Open", Variant::ByRef(name), Named("WithWindow", false));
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
        QuietProgress progress;
        ExportPresToDesignerModule(presentation, moduleFile, &progress);
    };
    plainLoop(); // warms the office's fonts and caches for both

    double plain = 0, exported = 0;
    std::vector<double> plainTimes, exportTimes;
    for (int i = 0; i < rounds; ++i) { // interleaved, so that drift hits both alike
        plainTimes.push_back(seconds(plainLoop));
        exportTimes.push_back(seconds(moduleExport));
    }
    plain = *std::min_element(plainTimes.begin(), plainTimes.end());
    exported = *std::min_element(exportTimes.begin(), exportTimes.end());
    presentation.call("Close");
    ppt = Variant();

    const fs::path cli = work / "cli";
    fs::create_directories(cli);
    const std::string cliProfile = "-env:UserInstallation=file://" + (work / "cli-profile").string();
    run({"soffice", cliProfile, "--headless", "--terminate_after_init"}); // a first start makes the profile
    const double toPdf = best(rounds, [&] {
        run({"soffice", cliProfile, "--headless", "--invisible", "--norestore", "--convert-to", "pdf", "--outdir",
             cli.string(), presentationFile});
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
    fs::remove_all(work);
    return 0;
}
