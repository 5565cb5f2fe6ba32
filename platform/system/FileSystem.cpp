/*
 * Answers file and path questions through direct POSIX calls, giving failures back as return
 * values, though GetFullPathName throws for an over-long path. lexicallyNormal works on text
 * alone, while FollowLinks reads the links on disk. GetFullPathName puts the current folder before
 * a relative name and passes the result to lexicallyNormal; SameFile compares those texts first
 * and falls back on device and inode. No state is kept here, but the process's current folder,
 * which SetCurrentDirectory changes, decides what a relative name means.
 */
#include "FileSystem.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace kavlo::system {
namespace {

// "." and empty parts dropped, ".." taking one part back but never above the root; a
// trailing '/' of the name stays.
std::string lexicallyNormal(const std::string& absolute) {
    // The views point into absolute, so it must outlive them; the text is copied only when result
    // is built.
    std::vector<std::string_view> parts;
    std::string_view rest(absolute);
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
    }
    std::string result;
    for (const std::string_view part : parts) {
        result += '/';
        result += part;
    }
    // With no parts left the result is the root, so "/.." gives "/". "/a/../b//c/" leaves b and c
    // and ends as "/b/c/", while "/a/." ends in a dot and gives "/a".
    if (result.empty() || absolute.back() == '/')
        result += '/';
    return result;
}

} // namespace

bool ReadFileWriteTime(const std::string& fileName, FileTime& time) {
    // Cleared first, so that each failing return leaves zero and not the caller's old value.
    time = {};
    // Opened rather than stat'ed, so that only a file this user may read counts; without
    // blocking, so that a FIFO never waits for a writer.
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat st {};
    // Asked of the descriptor, so the time belongs to the very file that was opened, even if the
    // name is replaced meanwhile.
    const bool ok = ::fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode);
    ::close(fd);
    if (!ok)
        return false;
    time = {st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
    return true;
}

int CompareFileTime(const FileTime& a, const FileTime& b) {
    // Seconds are compared before nanoseconds, in the order FileTime declares them.
    const auto order = a <=> b;
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

bool FileExists(const std::string& fileName) {
    struct stat st {};
    return ::stat(fileName.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DeleteFile(const std::string& fileName) {
    // A symbolic link is removed itself; its target stays.
    return ::unlink(fileName.c_str()) == 0;
}

bool SetCurrentDirectory(const std::string& folder) {
    return ::chdir(folder.c_str()) == 0;
}

std::string GetCurrentDirectory() {
    // getcwd with no buffer allocates one as long as the folder's name needs.
    const std::unique_ptr<char, decltype(&std::free)> current(::getcwd(nullptr, 0), &std::free);
    return current ? std::string(current.get()) : std::string();
}

std::string GetFullPathName(const std::string& fileName) {
    if (fileName.empty())
        return {};
    std::string absolute = fileName;
    if (fileName.front() != '/') {
        const std::string current = GetCurrentDirectory();
        // Without this check a relative "x" would turn into "/x", a different file.
        if (current.empty())
            return {};
        absolute = current + '/' + fileName;
    }
    std::string full = lexicallyNormal(absolute);
    if (full.size() >= PATH_MAX) // PATH_MAX counts the terminating NUL
        throw std::runtime_error("The path " + full + " is longer than the system allows.");
    return full;
}

std::string FollowLinks(const std::string& fileName) {
    std::string name = fileName;
    bool followed = false;
    // The limit ends a circle of links; the name reached by then is returned.
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st {};
        if (::lstat(name.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            break;
        std::vector<char> text(PATH_MAX);
        const ssize_t size = ::readlink(name.c_str(), text.data(), text.size());
        // A text that fills the whole buffer may have been cut short, so it is not followed.
        if (size <= 0 || static_cast<std::size_t>(size) >= text.size())
            break;
        const std::string target(text.data(), static_cast<std::size_t>(size));
        const std::size_t slash = name.rfind('/');
        // The folder keeps its '/': link "/a/b/l" with text "../c" gives "/a/b/../c", normalised
        // at the end to "/a/c".
        const std::string folder = slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
        name = target.front() == '/' ? target : folder + target;
        followed = true;
    }
    // A relative result is left alone, since lexicallyNormal would put a '/' in front of it.
    return followed && !name.empty() && name.front() == '/' ? lexicallyNormal(name) : name;
}

bool SameFile(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty())
        return false;
    try {
        const std::string fullA = GetFullPathName(a);
        // Two empty results mean an unreadable current folder, not equal paths.
        if (!fullA.empty() && fullA == GetFullPathName(b))
            return true;
    } catch (const std::runtime_error&) {
        // Too long to compare as text; the files themselves may still be compared.
    }
    struct stat first {};
    struct stat second {};
    // An inode number is unique only within its device, so both must match.
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

std::string UserDataHome() {
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data && data[0] == '/')
        return data;
    const char* homeVariable = std::getenv("HOME");
    std::string home = homeVariable ? homeVariable : "";
    // An empty HOME counts as unset.
    if (home.empty())
        if (const passwd* user = ::getpwuid(::getuid()))
            home = user->pw_dir;
    return home + "/.local/share";
}

} // namespace kavlo::system
