#include "StagedFile.h"

#include "Sqlite.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kavlo::server {
namespace {

std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

[[noreturn]] void failErrno(const std::string& what) { throw Failure(what + ": " + std::strerror(errno)); }

void syncFolder(const std::string& path) {
    const int dir = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        failErrno("open folder of " + path);
    const int rc = ::fsync(dir);
    ::close(dir);
    if (rc != 0)
        failErrno("sync folder of " + path);
}

} // namespace

StagedFile::StagedFile(std::string target) : target_(std::move(target)), staging_(target_ + ".partial") {
    if (target_.empty() || target_.back() == '/')
        throw Failure("no file name");
    struct stat st {};
    if (::lstat(target_.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        throw Failure(target_ + " is not a file");
    fd_ = ::open(staging_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd_ < 0)
        failErrno("create " + staging_);
    // The inode is never unlinked while locked, so the lock and the name stay one file.
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd_);
        fd_ = -1;
        throw Failure(staging_ + " is being written by another process");
    }
    if (::ftruncate(fd_, 0) != 0) {
        const int saved = errno;
        ::close(fd_);
        fd_ = -1;
        errno = saved;
        failErrno("empty " + staging_);
    }
    // SQLite keeps journals beside its file: a leftover one must not be replayed.
    ::unlink((staging_ + "-journal").c_str());
}

StagedFile::~StagedFile() {
    if (fd_ < 0)
        return;
    if (!published_) {
        ::unlink(staging_.c_str());
        ::unlink((staging_ + "-journal").c_str());
    }
    ::close(fd_); // last: closing releases the lock
}

void StagedFile::publish() {
    if (::fsync(fd_) != 0)
        failErrno("sync " + staging_);
    if (::rename(staging_.c_str(), target_.c_str()) != 0)
        failErrno("rename " + staging_ + " to " + target_);
    published_ = true;
    syncFolder(target_);
}

} // namespace kavlo::server
