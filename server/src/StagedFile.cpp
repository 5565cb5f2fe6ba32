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

// Removes what a writer that died left under `name`, or refuses: only a regular file of
// this user, with no other link and not locked by a live writer, is a leftover. Anything
// else there is someone's, and a hard link would make the new content land in the file
// it links to.
void removeLeftover(const std::string& name) {
    struct stat st {};
    if (::lstat(name.c_str(), &st) != 0) {
        if (errno == ENOENT)
            return;
        failErrno("look at " + name);
    }
    const char* obstacle = S_ISDIR(st.st_mode)        ? "is a folder"
                           : S_ISLNK(st.st_mode)      ? "is a link"
                           : !S_ISREG(st.st_mode)     ? "is not a file"
                           : st.st_nlink != 1         ? "is a link to another file"
                           : st.st_uid != ::geteuid() ? "belongs to another user"
                                                      : nullptr;
    if (obstacle)
        throw Failure(name + " " + obstacle +
                      ", where the new file is written before it replaces the old one; it was left as it "
                      "is: remove it to save");
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        failErrno("open " + name);
    struct stat opened {};
    const bool same = ::fstat(fd, &opened) == 0 && opened.st_dev == st.st_dev && opened.st_ino == st.st_ino;
    const bool free = same && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (free)
        ::unlink(name.c_str());
    ::close(fd);
    if (!same)
        throw Failure(name + " changed while it was looked at");
    if (!free)
        throw Failure(name + " is being written by another process");
}

} // namespace

StagedFile::StagedFile(std::string target, Replaceable replaceable)
    : target_(std::move(target)), replaceable_(replaceable) {
    if (target_.empty() || target_.back() == '/')
        throw Failure("no file name");
    target_ = followLinks(target_);
    if (target_.back() == '/')
        throw Failure(target_ + " is not a file");
    const mode_t replaced = checkTarget();
    staging_ = target_ + ".partial";
    removeLeftover(staging_);
    // SQLite keeps a journal beside its file: a leftover one must not be replayed.
    removeLeftover(staging_ + "-journal");
    // Never a file that exists: a name planted since is refused, not written through.
    fd_ =
        ::open(staging_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, replaced ? 0600 : 0644);
    if (fd_ < 0)
        failErrno("create " + staging_);
    // The replaced file's permissions carry over; the inode is locked until it is closed
    // and never unlinked while locked, so the lock and the name stay one file.
    if ((replaced && ::fchmod(fd_, replaced) != 0) || ::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        const int saved = errno;
        ::unlink(staging_.c_str());
        ::close(fd_);
        fd_ = -1;
        errno = saved;
        failErrno("prepare " + staging_);
    }
}

StagedFile::~StagedFile() {
    if (fd_ < 0)
        return;
    if (!published_)
        ::unlink(staging_.c_str());
    ::close(fd_); // last: closing releases the lock
}

mode_t StagedFile::checkTarget() const {
    struct stat st {};
    if (::lstat(target_.c_str(), &st) != 0) {
        if (errno == ENOENT)
            return 0;
        failErrno("look at " + target_);
    }
    if (!S_ISREG(st.st_mode))
        throw Failure(target_ + " is not a file");
    if (replaceable_.applicationId != 0 && !HasApplicationId(target_, replaceable_.applicationId))
        throw Failure(target_ + " is not a " + replaceable_.kindName +
                      ", so it is not replaced by one; it was left as it is");
    return st.st_mode & 0777;
}

void StagedFile::publish() {
    if (::fsync(fd_) != 0)
        failErrno("sync " + staging_);
    // What stands there may have changed while the new content was written.
    checkTarget();
    if (::rename(staging_.c_str(), target_.c_str()) != 0)
        failErrno("rename " + staging_ + " to " + target_);
    published_ = true;
    syncFolder(target_);
}

} // namespace kavlo::server
