#include "ProcessShare.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

namespace kavlo::system {
namespace {

std::string readRecord(const std::string& fileName) {
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return {};
    char text[256];
    const ssize_t size = ::read(fd, text, sizeof text);
    ::close(fd);
    return size > 0 ? std::string(text, static_cast<std::size_t>(size)) : std::string();
}

// Written beside its place and renamed over it, so that a reader sees a whole record.
bool writeRecord(const std::string& fileName, const std::string& text) {
    const std::string part = fileName + "." + std::to_string(::getpid());
    ::unlink(part.c_str()); // left by an earlier copy of this id
    const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (::close(fd) == 0 && written && ::rename(part.c_str(), fileName.c_str()) == 0)
        return true;
    ::unlink(part.c_str());
    return false;
}

} // namespace

ProcessShare::ProcessShare(const std::string& name)
    : mutex_(name), record_(mutex_.isOpen() ? mutex_.fileName() + ".process" : std::string()) {}

bool ProcessShare::RecordStarted(const ProcessHandle& process) {
    if (!isOpen() || record_.empty() || !process.isOpen())
        return false;
    const std::string identity = ProcessIdentity(process.pid());
    // Read first, checked after: while the process still runs, its id is its own.
    if (identity.empty() || process.WaitForExit(0))
        return false;
    return writeRecord(record_, identity + "\n");
}

bool ProcessShare::IsRecorded(const ProcessHandle& process) const {
    if (record_.empty() || !process.isOpen())
        return false;
    const std::string identity = ProcessIdentity(process.pid());
    return !identity.empty() && !process.WaitForExit(0) && readRecord(record_) == identity + "\n";
}

ProcessHandle ProcessShare::OpenRecorded() const {
    // boot, id, start time
    const std::string text = readRecord(record_);
    const auto space = text.find(' ');
    if (space == std::string::npos)
        return {};
    ProcessHandle process = ProcessHandle::Open(static_cast<pid_t>(std::atoi(text.c_str() + space + 1)));
    return IsRecorded(process) ? std::move(process) : ProcessHandle();
}

bool ProcessShare::Leave(ProcessHandle& own, bool startedHere, int timeoutMs) {
    // Without the share another copy may use the process unseen.
    if (!isOpen())
        return false;
    // Alone, the lock stays exclusive until the process has ended: a copy that starts
    // meanwhile waits to join, and then finds no process to reach.
    if (!mutex_.LockAlone())
        return false;
    ProcessHandle recorded = OpenRecorded();
    bool ended = recorded.isOpen() && recorded.TerminateAndWait(timeoutMs);
    // Kept while the recorded process outlives the wait, for the next last copy.
    if (!record_.empty() && (!recorded.isOpen() || ended))
        ::unlink(record_.c_str());
    if (startedHere)
        ended = own.TerminateAndWait(timeoutMs) || ended;
    mutex_.close();
    return ended;
}

} // namespace kavlo::system
