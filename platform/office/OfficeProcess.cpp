/*
 * Finds the office program, starts it without a window on a given profile, and handles the sockets
 * and processes that belong to it. The pipe name ties the parts together: StartOffice() passes it
 * to the office, which listens on the socket that PipeSocketPath() computes, and the other pipe
 * functions examine or remove that socket. A socket is recognised by device and inode, because its
 * name can be taken again by another office. KillOfficeGroup() relies on StartOffice() having made
 * the launcher the leader of its own process group.
 */
#include "OfficeProcess.h"

#include "Automation.h"
#include "PowerPoint.h"

#include <rtl/digest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace kavlo::office {
namespace {

using automation::AutomationError;
namespace fs = std::filesystem;

bool IsExecutable(const fs::path& path) {
    struct stat st {};
    // Folders carry the execute bit as well, so only a regular file passes.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string OnPath(const std::string& name) {
    // A name with a slash is taken as a path and is not searched for.
    if (name.find('/') != std::string::npos)
        return IsExecutable(name) ? name : std::string();
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    // The `<=` lets an empty last entry count: in "/usr/bin:" the second round starts at 9, the
    // length, and finds an empty folder, which stands for the current one.
    for (std::size_t start = 0; start <= dirs.size();) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        fs::path dir = dirs.substr(start, end - start);
        if (dir.empty())
            dir = ".";
        if (IsExecutable(dir / name))
            return (dir / name).string();
        start = end + 1;
    }
    return {};
}

// A folder that exists already is no error. Only the last folder is closed to other users; parents
// made on the way keep their default mode.
void MakeFolders(const fs::path& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error)
        throw AutomationError("Cannot make the office profile folder " + folder.string() + ": " +
                              error.message());
    ::chmod(folder.c_str(), 0700);
}

// The office reads environment settings of its own; ours (URE_BOOTSTRAP above all) could
// point it at another installation.
std::vector<std::string> OfficeEnvironment() {
    std::vector<std::string> env;
    // The 14 characters compared include the "=", so a variable whose name merely begins the same
    // way is kept.
    for (char** entry = environ; *entry; ++entry)
        if (std::strncmp(*entry, "URE_BOOTSTRAP=", 14) != 0)
            env.emplace_back(*entry);
    return env;
}

// The pointers lead into `texts`, which must stay unchanged until the spawn is over. The null at
// the end marks the end of the list for posix_spawn().
std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (auto& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

pid_t ParentOf(pid_t process) {
    std::ifstream stat("/proc/" + std::to_string(process) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // pid (comm) state ppid ...: comm may hold spaces and parentheses, so read after the last ')'.
    auto close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    // From "812 (a (b) c) S 640 ..." this reads the state S and the parent 640. A process that has
    // gone gives 0, as no file can be read.
    char state = 0;
    int parent = 0;
    if (std::sscanf(text.c_str() + close + 1, " %c %d", &state, &parent) != 2)
        return 0;
    return parent;
}

// Something accepts on the socket: a connection is taken, or waits in its queue. A path
// too long to try counts as listening, so that it is kept.
bool Accepting(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path needs room for its closing zero as well, hence `>=`.
    if (path.size() >= sizeof address.sun_path)
        return true;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    // Without a socket nothing can be tested, so the answer is again the one that keeps the file.
    if (fd < 0)
        return true;
    // EAGAIN means the listener's queue is full, so there is a listener. Other errors, such as a
    // refused connection, mean that nobody is there.
    const bool accepting = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ||
                           errno == EAGAIN || errno == EINPROGRESS;
    ::close(fd);
    return accepting;
}

} // namespace

std::string FindOfficeProgram(const std::string& configured) {
    std::string name = configured;
    // The configured name comes first, then the variable, then "soffice". A chosen name that is
    // not found raises; the next one is not tried.
    if (name.empty()) {
        const char* env = std::getenv("KAVLO_OFFICE");
        name = env && *env ? env : "soffice";
    }
    std::string found = OnPath(name);
    if (found.empty())
        throw AutomationError("LibreOffice is not installed: no office program \"" + name +
                              "\" was found (install LibreOffice Impress, or set KAVLO_OFFICE).");
    return found;
}

std::string OfficeProgramFolder(const std::string& officeProgram) {
    std::error_code error;
    // Follows links: a program in /usr/bin is often a link into the installation, and the files
    // needed lie beside the real one.
    fs::path real = fs::canonical(officeProgram, error);
    if (error)
        throw AutomationError("Cannot resolve the office program " + officeProgram + ": " + error.message());
    fs::path folder = real.parent_path();
    if (!fs::exists(folder / "fundamentalrc"))
        throw AutomationError("The office program " + real.string() +
                              " is not a LibreOffice installation (no fundamentalrc beside it).");
    return folder.string();
}

std::string PipeSocketPath(const std::string& pipeName) {
    // Without "/" the name cannot leave the folder, and without "," or ";" it cannot break up the
    // --accept option in StartOffice().
    if (pipeName.empty() || pipeName.size() > 64 ||
        pipeName.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-") !=
            std::string::npos)
        throw AutomationError("Invalid office pipe name \"" + pipeName + "\".");
    // The office's own rule: /tmp when it is writable, else /var/tmp.
    std::string folder = ::access("/tmp", W_OK) == 0 ? "/tmp" : "/var/tmp";
    // For user 1000 and the pipe "work" this gives /tmp/OSL_PIPE_1000_work.
    return folder + "/OSL_PIPE_" + std::to_string(::geteuid()) + "_" + pipeName;
}

PipeState CheckPipe(const std::string& pipeName) {
    struct stat st {};
    // lstat() does not follow links, so a symbolic link under this name counts as Foreign even if
    // it leads to a socket of ours.
    if (::lstat(PipeSocketPath(pipeName).c_str(), &st) != 0)
        return PipeState::Missing;
    return S_ISSOCK(st.st_mode) && st.st_uid == ::geteuid() ? PipeState::Ours : PipeState::Foreign;
}

PipeSocket CurrentPipeSocket(const std::string& pipeName) {
    struct stat st {};
    if (::lstat(PipeSocketPath(pipeName).c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) ||
        st.st_uid != ::geteuid())
        return {};
    return {st.st_dev, st.st_ino};
}

bool RemoveEndedOfficePipe(const std::string& pipeName, const PipeSocket& socket) {
    const PipeSocket current = CurrentPipeSocket(pipeName);
    // With no known socket given, any socket of this user under the name may go; with one given,
    // only that very socket.
    if (!current.known() || (socket.known() && current != socket))
        return false;
    const std::string path = PipeSocketPath(pipeName);
    // True only when the file was removed. The test comes first, so a socket with a listener is
    // never unlinked.
    return !Accepting(path) && ::unlink(path.c_str()) == 0;
}

namespace {

// The path as a "file://" URL, with every byte but letters, digits and `plain` encoded.
std::string EncodedFileUrl(const std::string& path, const char* plain) {
    // Makes the path absolute and drops "." and ".." by text alone; links are not resolved.
    std::string absolute = fs::absolute(path).lexically_normal().string();
    static const char* hex = "0123456789ABCDEF";
    std::string url = "file://";
    for (unsigned char c : absolute) {
        // strchr() also finds the closing zero of `plain`, so a zero byte has to be ruled out
        // first.
        if (std::isalnum(c) || (c != 0 && std::strchr(plain, c)))
            url += static_cast<char>(c);
        else {
            url += '%';
            // The high half comes first: a space, 0x20, becomes "%20".
            url += hex[c >> 4];
            url += hex[c & 15];
        }
    }
    return url;
}

} // namespace

std::string FileUrl(const std::string& path) {
    return EncodedFileUrl(path, "/-._~");
}

std::string ProfilePipeName(const std::string& profileDir) {
    // The office's own name: "SingleOfficeIPC_" and the MD5 of the profile's URL in
    // UTF-16, each byte in hex without a leading zero. The office hashes the URL in its own
    // form, which leaves the path's signs other than ";" unencoded.
    std::string utf16;
    // Each character is followed by a zero byte, its UTF-16 form with the low byte first. That
    // holds only for ASCII, which the encoding guarantees for bytes beyond it.
    for (const char c : EncodedFileUrl(profileDir, "/-._~!$&'()*+,=:@")) // ASCII
        utf16 += {c, '\0'};
    sal_uInt8 digest[RTL_DIGEST_LENGTH_MD5];
    rtl_digest_MD5(utf16.data(), static_cast<sal_uInt32>(utf16.size()), digest, sizeof digest);
    std::string name = "SingleOfficeIPC_";
    char hex[3];
    for (const sal_uInt8 byte : digest) {
        // The byte 0x0A gives "a" and not "0a", so the length of the name varies with the digest.
        std::snprintf(hex, sizeof hex, "%x", byte);
        name += hex;
    }
    return name;
}

pid_t StartOffice(const std::string& officeProgram, const std::string& pipeName,
                  const std::string& profileDir) {
    PipeSocketPath(pipeName); // refuses a bad name before anything starts
    MakeFolders(profileDir);
    std::vector<std::string> args = {officeProgram,     "-env:UserInstallation=" + FileUrl(profileDir),
                                     "--headless",      "--invisible",
                                     "--nologo",        "--norestore",
                                     "--nodefault",     "--nolockcheck",
                                     "--nocrashreport", "--accept=pipe,name=" + pipeName + ";urp;"};
    std::vector<std::string> env = OfficeEnvironment();

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The office gets /dev/null for its standard streams and so neither reads from nor writes to
    // this program's terminal.
    for (int fd : {0, 1, 2})
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    // Blocked and ignored signals pass on to a new program. This one may ignore SIGPIPE, as
    // LocalContext() arranges, so the office starts with nothing blocked and these signals at
    // their defaults.
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD})
        sigaddset(&defaults, sig);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    // Zero makes a new group whose id is the child's pid. A Ctrl-C at the terminal then does not
    // reach the office.
    posix_spawnattr_setpgroup(&attr, 0);
    // The attributes set above take effect only with their flags.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    pid_t pid = 0;
    auto argv = Pointers(args);
    auto envp = Pointers(env);
    // Returns the error number and does not set errno. The path is used as it stands, without a
    // search.
    int error = posix_spawn(&pid, officeProgram.c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        throw AutomationError("Cannot start the office " + officeProgram + ": " + std::strerror(error));
    return pid;
}

bool LauncherRunning(pid_t launcher) {
    int status = 0;
    // Gives 0 while the launcher runs. Once it has ended, this call also reaps it, so a later call
    // gets ECHILD and takes the branch below.
    pid_t result = ::waitpid(launcher, &status, WNOHANG);
    if (result < 0 && errno == ECHILD) // reaped elsewhere, or not our child
        return ::kill(launcher, 0) == 0;
    return result == 0;
}

void KillOfficeGroup(pid_t launcher) {
    ::kill(-launcher, SIGKILL);
    // Reaps the launcher so that no zombie stays. A signal during the wait only repeats it, while
    // any other error, such as a launcher already reaped, ends it.
    int status = 0;
    while (::waitpid(launcher, &status, 0) < 0 && errno == EINTR) {
    }
}

bool DescendsFrom(pid_t process, pid_t ancestor) {
    if (process <= 0 || ancestor <= 0)
        return false;
    // A process counts as its own descendant. With the parents 900, 850, 800, DescendsFrom(900,
    // 800) is true in the third round. The walk stops at process 1, or at 0 when a parent cannot
    // be read, and the depth limit ends it if parents change underneath.
    for (int depth = 0; depth < 64 && process > 1; ++depth) {
        if (process == ancestor)
            return true;
        process = ParentOf(process);
    }
    return false;
}

} // namespace kavlo::office
