// A child process standing in for the office's process, which a planner may end; and the
// share's record of a process as an earlier planner would have left it.
//
//     kavlo::test::StandInProcess office;                       // ends at once when killed
//     kavlo::test::StandInProcess slow(StandInProcess::HeldAtExit); // outlives any wait
//     std::ofstream(record) << kavlo::test::RecordOf(office.pid(), 1);
#pragma once

#include "ProcessHandle.h"

#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace kavlo::test {

class StandInProcess {
public:
    enum Exit {
        Prompt,
        // Held at its exit by this process as its tracer (as a debugger holds a process),
        // so that it outlives any wait for its end until release().
        HeldAtExit,
    };

    explicit StandInProcess(Exit exit = Prompt) : held_(exit == HeldAtExit) {
        pid_ = ::fork();
        if (pid_ == 0) {
            if (held_ && ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
                ::_exit(1);
            if (held_)
                ::raise(SIGSTOP); // for the tracer to set its options
            for (;;)
                ::pause();
        }
        if (held_) {
            int status = 0;
            ::waitpid(pid_, &status, 0);
            traced_ =
                WIFSTOPPED(status) &&
                ::ptrace(PTRACE_SETOPTIONS, pid_, nullptr, PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL) == 0 &&
                ::ptrace(PTRACE_CONT, pid_, nullptr, nullptr) == 0;
            if (!traced_)
                reaped_ = !WIFSTOPPED(status);
        }
    }
    ~StandInProcess() {
        if (reaped_)
            return;
        ::kill(pid_, SIGKILL);
        release();
    }
    StandInProcess(const StandInProcess&) = delete;
    StandInProcess& operator=(const StandInProcess&) = delete;

    pid_t pid() const { return pid_; }
    // False when a process held at its exit could not be made (no tracing allowed here).
    bool ready() const { return !held_ || traced_; }
    // Not ended; a child that has ended but is not yet reaped counts as ended.
    bool running() const { return !reaped_ && !system::ProcessHandle::Open(pid_).WaitForExit(0); }

    // Waits a while for the child to end; true when SIGKILL ended it.
    bool endedByKill() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!reaped_ && std::chrono::steady_clock::now() < deadline) {
            if (::waitpid(pid_, &status_, WNOHANG) == pid_ && !WIFSTOPPED(status_))
                reaped_ = true;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return reaped_ && WIFSIGNALED(status_) && WTERMSIG(status_) == SIGKILL;
    }

    // Once the child was killed: lets it end, held at its exit or not, and reaps it.
    void release() {
        while (!reaped_ && ::waitpid(pid_, &status_, 0) == pid_) {
            if (WIFSTOPPED(status_))
                ::ptrace(PTRACE_CONT, pid_, nullptr, nullptr);
            else
                reaped_ = true;
        }
    }

private:
    bool held_;
    bool traced_ = false;
    pid_t pid_ = 0;
    int status_ = 0;
    bool reaped_ = false;
};

// The share's record of the process of that id, read from the system as an earlier planner
// would have recorded it ("<boot> <id> <start time>\n"), its start time moved by `shift`
// clock ticks: a shifted record names an earlier process that had the same id.
inline std::string RecordOf(pid_t pid, long shift = 0) {
    std::ifstream bootFile("/proc/sys/kernel/random/boot_id");
    std::string boot;
    std::getline(bootFile, boot);
    std::ifstream statFile("/proc/" + std::to_string(pid) + "/stat");
    const std::string stat{std::istreambuf_iterator<char>(statFile), std::istreambuf_iterator<char>()};
    const auto afterName = stat.rfind(')');
    unsigned long long start = 0;
    // After the name: the state, then 18 numbers, then the start time (field 22).
    if (afterName == std::string::npos ||
        std::sscanf(stat.c_str() + afterName + 1,
                    " %*c%*d%*d%*d%*d%*d%*u%*u%*u%*u%*u%*u%*u%*d%*d%*d%*d%*d%*d%llu", &start) != 1)
        return {};
    return boot + " " + std::to_string(pid) + " " + std::to_string(start + shift) + "\n";
}

} // namespace kavlo::test
