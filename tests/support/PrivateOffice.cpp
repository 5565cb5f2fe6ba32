/*
 * Runs an office in child processes on a scratch profile and pipe, and cleans up after it. Short
 * runs such as convert wait for the program's exit status, while start leaves the office running
 * and keeps its launcher's id for stop. That launcher leads its own process group, which lets
 * EndOfficeGroup kill everything in the group without touching the test program.
 */
#include "PrivateOffice.h"

#include "OfficeProcess.h"
#include "ProcessHandle.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace kavlo::test {
namespace {

namespace fs = std::filesystem;

// The argument pointers refer into the local copy, which must therefore live until posix_spawnp
// returns. With ownGroup the child's group id equals its process id, so a later kill of the
// negated id reaches the group.
pid_t Spawn(const std::vector<std::string>& args, bool ownGroup) {
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (auto& arg : copy)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd : {0, 1, 2})
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    if (ownGroup) {
        posix_spawnattr_setpgroup(&attr, 0);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    }
    pid_t pid = 0;
    // The p variant searches PATH, so a bare "soffice" works. It returns the error number instead
    // of setting errno.
    int error = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(error));
    return pid;
}

int Wait(pid_t pid) {
    int status = 0;
    // A signal handler can interrupt the wait without the child having ended, so EINTR means
    // trying again.
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    // A program that exits with 3 gives 3; one killed by a signal has no exit status and gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Profile(const std::string& profile) {
    return "-env:UserInstallation=" + office::FileUrl(profile);
}

} // namespace

void EndOfficeGroup(pid_t launcher) {
    // Held before the kill, so that the wait is for these very processes.
    std::vector<system::ProcessHandle> offices;
    // Descent is traced through parent processes, a link that is lost once the launcher dies, so
    // the search has to come before the kill.
    for (const pid_t office : DescendantsNamed(launcher, "soffice.bin"))
        offices.push_back(system::ProcessHandle::Open(office));
    ::kill(-launcher, SIGKILL);
    // The launcher is a direct child and stays a zombie until it is reaped here. The office
    // processes may be deeper descendants, which waitpid cannot wait for, hence the handles.
    Wait(launcher);
    for (const auto& office : offices)
        office.WaitForExit(10000);
}

int RunProgram(const std::vector<std::string>& args) {
    return Wait(Spawn(args, false));
}

std::vector<pid_t> DescendantsNamed(pid_t ancestor, const std::string& name) {
    std::vector<pid_t> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::string id = entry.path().filename();
        if (id.find_first_not_of("0123456789") != std::string::npos)
            continue;
        pid_t pid = std::stoi(id);
        // A process may end between the listing and this read; the command then stays empty and
        // does not match. The kernel cuts comm to 15 characters, so a longer name would find
        // nothing.
        std::ifstream comm(entry.path() / "comm");
        std::string command;
        std::getline(comm, command);
        if (command != name)
            continue;
        if (office::DescendsFrom(pid, ancestor))
            found.push_back(pid);
    }
    return found;
}

PrivateOffice::PrivateOffice(const std::string& name) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kavlo-office-" + name + "-XXXXXX";
    // mkdtemp replaces the six X in place, so the pattern then holds the real folder name.
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a scratch folder: " + std::string(std::strerror(errno)));
    scratch_ = pattern;
    profile_ = scratch_ + "/profile";
    // The process id keeps test programs running at the same time apart; within one program, two
    // offices need different names.
    pipe_ = "kavlo-test-" + std::to_string(::getpid()) + "-" + name;
}

PrivateOffice::~PrivateOffice() {
    // The office must be gone before its profile is deleted beneath it. The error_code overload
    // keeps a failed removal from throwing out of the destructor.
    stop();
    std::error_code ignored;
    fs::remove_all(scratch_, ignored);
}

std::string PrivateOffice::officeProgram() {
    const char* office = std::getenv("KAVLO_OFFICE");
    return office && *office ? office : "soffice";
}

std::string PrivateOffice::fixture(const std::string& name) {
    return std::string(KAVLO_OFFICE_FIXTURES) + "/" + name;
}

office::OfficeOptions PrivateOffice::options() const {
    office::OfficeOptions options;
    options.pipeName = pipe_;
    options.profileDir = profile_;
    options.officeProgram = officeProgram();
    return options;
}

void PrivateOffice::installMacro() const {
    if (RunProgram({KAVLO_INSTALL_OFFICE_MACRO, profile_}) != 0)
        throw std::runtime_error("install-office-macro failed for " + profile_);
}

std::vector<std::string> PrivateOffice::convert(const std::vector<std::string>& fixtures,
                                                const std::string& format) const {
    std::vector<std::string> args = {officeProgram(), Profile(profile_), "--headless",
                                     "--norestore",   "--nolockcheck",   "--convert-to",
                                     format,          "--outdir",        scratch_};
    std::vector<std::string> results;
    for (const auto& name : fixtures) {
        args.push_back(fixture(name));
        // "deck.fodp" converted to "pptx" is expected as deck.pptx in the scratch folder, so two
        // fixtures with the same stem would share one result.
        results.push_back(scratch_ + "/" + fs::path(name).stem().string() + "." + format);
    }
    if (RunProgram(args) != 0)
        throw std::runtime_error("the office could not convert the fixtures to " + format);
    // An exit status of 0 is not taken as proof; each expected file has to exist.
    for (const auto& result : results)
        if (!fs::exists(result))
            throw std::runtime_error("the office did not write " + result);
    return results;
}

void PrivateOffice::start(const std::vector<std::string>& documents) {
    std::vector<std::string> args = {officeProgram(),   Profile(profile_),
                                     "--headless",      "--invisible",
                                     "--nologo",        "--norestore",
                                     "--nodefault",     "--nolockcheck",
                                     "--nocrashreport", "--accept=pipe,name=" + pipe_ + ";urp;"};
    args.insert(args.end(), documents.begin(), documents.end());
    launcher_ = Spawn(args, true);
    // With user id 1000, process id 4242 and the name "main" this is
    // /tmp/OSL_PIPE_1000_kavlo-test-4242-main.
    std::string socket = "/tmp/OSL_PIPE_" + std::to_string(::geteuid()) + "_" + pipe_;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    struct stat st {};
    // Only the existence of the socket is tested, no connection is made. On a timeout launcher_ is
    // already set, so stop or the destructor still ends the office.
    while (::lstat(socket.c_str(), &st) != 0) {
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("the office made no socket " + socket);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

void PrivateOffice::stop() {
    // Zero means nothing was started, and killing group 0 would hit the test program's own group.
    // The reset below makes a second stop harmless to a process that has since been given the same
    // id.
    if (launcher_ > 0)
        EndOfficeGroup(launcher_);
    launcher_ = 0;
    // Also those of an office that the class started on this pipe and profile.
    office::RemoveEndedOfficePipe(pipe_);
    office::RemoveEndedOfficePipe(office::ProfilePipeName(profile_));
}

} // namespace kavlo::test
