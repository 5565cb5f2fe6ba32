// What the benchmark programs share: a progress that shows nothing, a timer, running the
// tools of the bench (the decks, the office macro), opening a deck hidden, and an office
// of the bench's own that never touches the user's office or profile.
//
//     kavlo::bench::BenchOffice office("save-bench"); // before the application: it sets XDG_RUNTIME_DIR
//     kavlo::widgets::Application app(argc, argv);
//     const std::string deck = kavlo::bench::MakeBenchDeck(30, office.folder() / "Deck.pptx");
//     const double start = office.start();
//     Variant presentation = kavlo::bench::OpenHidden(office.application(), deck);
#pragma once

#include "Automation.h"
#include "OfficeProcess.h"
#include "PowerPoint.h"
#include "ProgressStatusIntfUnit.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace kavlo::bench {

// Takes the module export's reports and shows nothing, so that only the export is timed.
class QuietProgress : public TUncountedInterface<IProgressStatus> {
public:
    void SetParams(std::int32_t, std::int32_t, std::int32_t) override {}
    void SetStatus(std::int32_t) override {}
    void ProcessMessages() override {}
    void RefreshStatus() override {}
};

// The wall-clock seconds `work` takes.
template <typename Work> double Seconds(Work&& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The rounds a bench is asked for in argv[index]: at least one, 3 when not given.
inline int RoundsArgument(int argc, char** argv, int index) {
    return argc > index ? std::max(1, std::atoi(argv[index])) : 3;
}

enum class ErrorOutput { Shown, Discarded };

// Runs a program to its end without a shell, its output to /dev/null (and its error
// output too, when discarded); its exit status, or -1.
inline int RunProgram(const std::vector<std::string>& args, ErrorOutput errors) {
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::fflush(nullptr); // a child would write out what stdio still holds
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::freopen("/dev/null", "w", stdout);
        if (errors == ErrorOutput::Discarded)
            std::freopen("/dev/null", "w", stderr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) < 0)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A tool of the bench, whose errors are shown; raises when it fails.
inline void RunTool(const std::vector<std::string>& args, const std::string& failure) {
    if (RunProgram(args, ErrorOutput::Shown) != 0)
        throw std::runtime_error(failure);
}

// tools/make-bench-deck: a deck of `slides` slides at `deck`, whose path it returns.
inline std::string MakeBenchDeck(int slides, const std::filesystem::path& deck) {
    RunTool({KAVLO_MAKE_BENCH_DECK, std::to_string(slides), deck.string()},
            "make-bench-deck could not make " + deck.string());
    return deck.string();
}

// A copy of `file` in `folder`, so that the bench never changes the caller's file.
inline std::string CopyInto(const std::filesystem::path& folder, const std::string& file) {
    const std::filesystem::path copy = folder / std::filesystem::path(file).filename();
    std::filesystem::copy_file(file, copy);
    return copy.string();
}

// Opens a presentation in the office without a window.
inline automation::Variant OpenHidden(const automation::Variant& powerPoint, const std::string& path) {
    automation::Variant name = path;
    return powerPoint.get("Presentations")
        .call("Open", automation::Variant::ByRef(name), automation::Named("WithWindow", false));
}

// An office of the bench's own: a scratch folder /tmp/kavlo-<name>-XXXXXX, which also takes
// the temporary pictures (XDG_RUNTIME_DIR), a profile in it and a pipe of its own, for
// which "PowerPoint.Application" is registered. At the end the office is ended and the
// folder removed.
class BenchOffice {
public:
    explicit BenchOffice(const std::string& name) {
        std::string pattern = "/tmp/kavlo-" + name + "-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("no scratch folder " + pattern);
        folder_ = pattern;
        ::setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
        options_ = office::DefaultOfficeOptions();
        options_.pipeName = "kavlo-" + name + "-" + std::to_string(::getpid());
        options_.profileDir = (folder_ / "profile").string();
        socket_ = office::PipeSocketPath(options_.pipeName);
        office::RegisterPowerPointClass(options_);
    }
    ~BenchOffice() {
        end();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    BenchOffice(const BenchOffice&) = delete;
    BenchOffice& operator=(const BenchOffice&) = delete;

    const std::filesystem::path& folder() const { return folder_; }

    // tools/install-office-macro on the profile, for an office the planner starts itself.
    void installMacro() const {
        RunTool({KAVLO_INSTALL_OFFICE_MACRO, options_.profileDir},
                "install-office-macro could not install into " + options_.profileDir);
    }

    // Starts the office (CreateObject); the seconds this took.
    double start() {
        return Seconds([this] { application_ = automation::CreateOleObject("PowerPoint.Application"); });
    }
    const automation::Variant& application() const { return application_; }

    // Ends the office started here (its whole process group), and removes the socket of its
    // pipe, which a killed office leaves behind.
    void end() {
        const pid_t launcher = office::LauncherProcessId(application_);
        application_ = automation::Variant();
        if (launcher > 0)
            office::KillOfficeGroup(launcher);
        std::error_code ignored;
        std::filesystem::remove(socket_, ignored);
    }

private:
    std::filesystem::path folder_;
    office::OfficeOptions options_;
    std::string socket_;
    automation::Variant application_;
};

} // namespace kavlo::bench
