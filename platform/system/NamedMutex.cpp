#include "NamedMutex.h"

#include "TempFolder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <exception>

namespace kavlo::system {
namespace {

// The lock file of that name in the private folder; empty when the name would reach
// outside the folder or the folder cannot be used.
std::string lockFileName(const std::string& name) {
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        return {};
    try {
        return PrivateLockFolder() + name;
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace

NamedMutex::NamedMutex(const std::string& name) : fileName_(lockFileName(name)) {
    if (fileName_.empty())
        return;
    fd_ = ::open(fileName_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0)
        return;
    // Waits only while IsHeld briefly probes, or the last holder works alone (LockAlone).
    int result;
    do
        result = ::flock(fd_, LOCK_SH);
    while (result != 0 && errno == EINTR);
    if (result != 0)
        close();
}

NamedMutex::~NamedMutex() {
    close();
}

void NamedMutex::close() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

bool NamedMutex::LockAlone() {
    // The trade is not atomic: the shared lock goes first, and another holder that takes
    // its lock meanwhile makes the exclusive one fail, which is the answer asked for.
    if (isOpen() && ::flock(fd_, LOCK_EX | LOCK_NB) == 0)
        return true;
    close();
    return false;
}

bool NamedMutex::IsHeld(const std::string& name) {
    const std::string fileName = lockFileName(name);
    if (fileName.empty())
        return false;
    // A description of its own, so that a holder in this very process counts as well.
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

} // namespace kavlo::system
