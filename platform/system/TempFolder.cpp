#include "TempFolder.h"

#include "FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <stdexcept>

namespace kavlo::system {
namespace {

std::string withSlash(std::string path) {
    if (path.empty() || path.back() != '/')
        path += '/';
    return path;
}

std::string candidate() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime)
        return withSlash(runtime) + "kavlo/";
    const char* tmp = std::getenv("TMPDIR");
    return withSlash(tmp && *tmp ? tmp : "/tmp") + "kavlo-" + std::to_string(::getuid()) + "/";
}

[[noreturn]] void refuse(const std::string& folder, const std::string& why,
                         const char* kind = "temporary folder") {
    throw std::runtime_error(std::string("The ") + kind + " " + folder + " cannot be used: " + why);
}

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// The folder itself, never a link in its place: a trailing '/' would follow one.
int openFolder(const std::string& folder, const char* kind = "temporary folder") {
    const std::string name =
        folder.size() > 1 && folder.back() == '/' ? folder.substr(0, folder.size() - 1) : folder;
    const int fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        refuse(folder, errno == ELOOP || errno == ENOTDIR ? "it is not a real folder" : std::strerror(errno),
               kind);
    return fd;
}

struct Emptied {
    int links = 0, foreign = 0, kept = 0;
};

// Removes, by the folder's descriptor and without following anything, every link and
// every entry of another user. The user's own entries stay: the lock files are among them,
// and a picture name is only ever taken by creating a new file, so what stays is harmless.
Emptied removePlanted(int folderFd) {
    Emptied result;
    const int copy = ::dup(folderFd);
    DIR* entries = copy < 0 ? nullptr : ::fdopendir(copy);
    if (!entries) {
        if (copy >= 0)
            ::close(copy);
        return result;
    }
    while (const dirent* entry = ::readdir(entries)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat st {};
        if (::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        const bool link = S_ISLNK(st.st_mode);
        if (!link && st.st_uid == ::getuid())
            continue;
        if (::unlinkat(folderFd, name.c_str(), S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0) != 0)
            ++result.kept;
        else
            ++(link ? result.links : result.foreign);
    }
    ::closedir(entries);
    return result;
}

std::string counted(int count, const std::string& one, const std::string& many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

void sayRepaired(const std::string& folder, const char* kind, const Emptied& emptied) {
    std::cerr << "kavlo-planner: the " << kind << " " << folder
              << " was open to other users and is private again (mode 0700); removed from it: "
              << counted(emptied.links, "link", "links") << " and "
              << counted(emptied.foreign, "entry", "entries") << " of other users";
    if (emptied.kept)
        std::cerr << "; " << counted(emptied.kept, "entry", "entries")
                  << " of other users could not be removed";
    std::cerr << ".\n";
}

// The folder made with mode 0700 when missing, checked, and made private again when
// others could enter it.
std::string privateFolder(const std::string& folder, const char* kind) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        refuse(folder, std::strerror(errno), kind);
    // Checked through a descriptor opened without following links, so the folder that
    // is checked is the folder that is meant.
    const Descriptor fd(openFolder(folder, kind));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        refuse(folder, std::strerror(errno), kind);
    if (st.st_uid != ::getuid())
        refuse(folder, "it belongs to another user", kind);
    if ((st.st_mode & 077) != 0) {
        // Closed first, so that nobody can plant anything while it is emptied.
        if (::fchmod(fd.get(), 0700) != 0)
            refuse(folder, "others may enter it", kind);
        sayRepaired(folder, kind, removePlanted(fd.get()));
    }
    return folder;
}

// Every lock of the process falls back the same way: the reason is said once, not for
// each lock.
void sayOnce(const std::string& line) {
    static std::mutex mutex;
    static std::string said;
    const std::lock_guard lock(mutex);
    if (line == said)
        return;
    said = line;
    std::cerr << "kavlo-planner: " << line << "\n";
}

std::string dataFolder() {
    const std::string home = UserDataHome();
    std::error_code ignored; // a missing parent makes the folder's own check fail
    std::filesystem::create_directories(home, ignored);
    return privateFolder(withSlash(home) + "kavlo-planner/", "data folder");
}

} // namespace

std::string PrivateTempFolder() {
    return privateFolder(candidate(), "temporary folder");
}

std::string PrivateLockFolder() {
    try {
        return PrivateTempFolder();
    } catch (const std::runtime_error& unusable) {
        try {
            const std::string folder = dataFolder();
            sayOnce(std::string(unusable.what()) + "; the planners' locks are kept in " + folder +
                    " instead.");
            return folder;
        } catch (const std::runtime_error& alsoUnusable) {
            sayOnce(std::string(unusable.what()) + "; " + alsoUnusable.what() +
                    "; so the planners' locks cannot be taken, and an office that a planner starts is left "
                    "running at its end.");
            throw;
        }
    }
}

bool CreatePrivateFile(const std::string& Folder, const std::string& Name) {
    if (Name.empty() || Name.find('/') != std::string::npos || Name == "." || Name == "..")
        throw std::invalid_argument("\"" + Name + "\" is no file name inside " + Folder + ".");
    const Descriptor folderFd(openFolder(Folder));
    const Descriptor file(
        ::openat(folderFd.get(), Name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (file.get() < 0) {
        if (errno == EEXIST)
            return false;
        refuse(Folder, "the file " + Name + " cannot be made in it: " + std::strerror(errno));
    }
    // Whatever the umask took away, the writer of the picture must be able to write it.
    ::fchmod(file.get(), 0600);
    return true;
}

} // namespace kavlo::system
