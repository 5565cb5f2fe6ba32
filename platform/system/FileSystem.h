// Files and folders as the planner uses them: write times, existence, deletion, the
// current folder and full paths.
#pragma once

#include <compare>
#include <cstdint>
#include <string>

namespace kavlo::system {

// A file's last-write time, to the nanosecond; zero when it could not be read.
struct FileTime {
    std::int64_t seconds = 0;
    std::int64_t nanoseconds = 0;
    auto operator<=>(const FileTime&) const = default;
};

// The last-write time of an existing file that this user may open for reading; zero
// (and false) when it cannot be opened or read. A folder is not a file here. Opening never
// blocks, not even on a FIFO.
bool ReadFileWriteTime(const std::string& fileName, FileTime& time);

// -1, 0 or 1 as a is earlier than, equal to or later than b.
int CompareFileTime(const FileTime& a, const FileTime& b);

// The name exists and is not a folder (links are followed).
bool FileExists(const std::string& fileName);

// Removes the file; false when it could not be removed.
bool DeleteFile(const std::string& fileName);

// The user's data folder: $XDG_DATA_HOME when it is an absolute path, else
// ~/.local/share (the home from HOME, else the user's entry). No trailing '/'.
std::string UserDataHome();

// The process's current folder: changed with chdir, read with getcwd.
bool SetCurrentDirectory(const std::string& folder);
std::string GetCurrentDirectory();

// The name made absolute against the current folder and normalised by its text alone:
// "." and ".." parts resolved, repeated '/' merged, links not followed; an absolute name
// comes back normalised. A trailing '/' is kept. Raises std::runtime_error naming the path
// when the result would be longer than PATH_MAX allows. An empty name, or a relative name
// while the current folder cannot be read, gives an empty string.
std::string GetFullPathName(const std::string& fileName);

// The file that the name leads to once its symbolic links are followed, also when the last
// link dangles (a file about to be made through it); a link's relative text is taken
// against the link's folder. An absolute result is normalised as by GetFullPathName; a
// name that is no link comes back as it is.
std::string FollowLinks(const std::string& fileName);

// The two names are one file: the same path once both are made full and normalised, or,
// where both exist, the same device and inode (a link, or a folder reached another way).
// An empty name is no file.
bool SameFile(const std::string& a, const std::string& b);

} // namespace kavlo::system
