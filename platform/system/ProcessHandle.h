// A handle on another process that can end it: a pidfd, so that a process id that the
// system has meanwhile given to another process is never hit.
#pragma once

#include <string>
#include <sys/types.h>

namespace kavlo::system {

class ProcessHandle {
public:
    ProcessHandle() = default;
    // The process of that id, or a handle that is not open when there is none (or the id
    // is 0 or negative).
    static ProcessHandle Open(pid_t pid);
    ~ProcessHandle();
    ProcessHandle(ProcessHandle&& other) noexcept;
    ProcessHandle& operator=(ProcessHandle&& other) noexcept;
    ProcessHandle(const ProcessHandle&) = delete;
    ProcessHandle& operator=(const ProcessHandle&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    pid_t pid() const { return pid_; }
    // Ends the process at once (SIGKILL); false when the handle is not open or the signal
    // could not be sent (the process has already ended, for instance).
    bool Terminate();
    // Waits up to timeoutMs for the process to end (a negative timeout waits without limit);
    // true when it has ended, false when it still runs or the handle is not open.
    bool WaitForExit(int timeoutMs) const;
    // Terminate, then WaitForExit; true when the process was ended here.
    bool TerminateAndWait(int timeoutMs);

private:
    int fd_ = -1;
    pid_t pid_ = 0;
};

// What names the process of that id across the reuse of ids: the system's boot and the
// process's start time; empty when there is no such process.
std::string ProcessIdentity(pid_t pid);

} // namespace kavlo::system
