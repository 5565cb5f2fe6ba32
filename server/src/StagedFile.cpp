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

// The file that `path` names once its links are followed, also when the last link
// dangles: a user's link to their file is written through and stays a link.
std::string followLinks(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
        std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 4096), '\0');
        const ssize_t size = ::readlink(path.c_str(), link.data(), link.size());
        if (size <= 0)
            failErrno("read link " + path);
        link.resize(static_cast<std::size_t>(size));
        path = link.front() == '/' ? link : folderOf(path) + "/" + link;
    }
    throw Failure(path + ": too many links");
}

} // namespace

StagedFile::StagedFile(std::string target) : target_(std::move(target)) {
    if (target_.empty() || target_.back() == '/')
        throw Failure("no file name");
    target_ = followLinks(target_);
    if (target_.back() == '/')
        throw Failure(target_ + " is not a file");
    staging_ = target_ + ".partial";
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
