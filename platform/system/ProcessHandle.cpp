#include "ProcessHandle.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fstream>
#include <iterator>
#include <sstream>
#include <utility>

namespace kavlo::system {
namespace {

using Clock = std::chrono::steady_clock;

// What is left of a wait until the deadline, in poll's terms (-1 waits without limit).
int remainingMs(int timeoutMs, Clock::time_point deadline) {
    if (timeoutMs < 0)
        return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

std::string readFile(const std::string& name) {
    std::ifstream file(name);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

} // namespace

std::string ProcessIdentity(pid_t pid) {
    if (pid <= 0)
        return {};
    std::string boot = readFile("/proc/sys/kernel/random/boot_id");
    if (!boot.empty() && boot.back() == '\n')
        boot.pop_back();
    // pid (comm) state ppid ... starttime (the 22nd field); comm may hold spaces and
    // parentheses, so the count starts after the last ')'.
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    if (boot.empty() || close == std::string::npos)
        return {};
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    for (int index = 3; index <= 22 && fields >> field; ++index)
        if (index == 22)
            return boot + " " + std::to_string(pid) + " " + field;
    return {};
}

ProcessHandle ProcessHandle::Open(pid_t pid) {
    ProcessHandle handle;
    if (pid <= 0)
        return handle;
    // A pidfd is always close-on-exec.
    const long fd = ::syscall(SYS_pidfd_open, pid, 0);
    if (fd >= 0) {
        handle.fd_ = static_cast<int>(fd);
        handle.pid_ = pid;
    }
    return handle;
}

ProcessHandle::~ProcessHandle() {
    if (fd_ >= 0)
        ::close(fd_);
}

ProcessHandle::ProcessHandle(ProcessHandle&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), pid_(std::exchange(other.pid_, 0)) {}

ProcessHandle& ProcessHandle::operator=(ProcessHandle&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        pid_ = std::exchange(other.pid_, 0);
    }
    return *this;
}

bool ProcessHandle::Terminate() {
    // A process that has ended but is not yet reaped would still accept the signal.
    if (!isOpen() || WaitForExit(0))
        return false;
    return ::syscall(SYS_pidfd_send_signal, fd_, SIGKILL, nullptr, 0) == 0;
}

bool ProcessHandle::TerminateAndWait(int timeoutMs) {
    return Terminate() && WaitForExit(timeoutMs);
}

bool ProcessHandle::WaitForExit(int timeoutMs) const {
    if (!isOpen())
        return false;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    pollfd watch{fd_, POLLIN, 0};
    for (;;) {
        const int ready = ::poll(&watch, 1, remainingMs(timeoutMs, deadline));
        if (ready > 0)
            return (watch.revents & POLLIN) != 0;
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

} // namespace kavlo::system
