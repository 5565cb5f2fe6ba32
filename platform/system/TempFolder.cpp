#include "TempFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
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

[[noreturn]] void refuse(const std::string& folder, const std::string& why) {
    throw std::runtime_error("The temporary folder " + folder + " cannot be used: " + why);
}

} // namespace

std::string PrivateTempFolder() {
    const std::string folder = candidate();
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        refuse(folder, std::strerror(errno));
    // Checked through a descriptor opened without following links, so the folder that
    // is checked is the folder that is meant.
    const std::string name = folder.substr(0, folder.size() - 1); // a trailing '/' would follow a link
    const int fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        refuse(folder, errno == ELOOP || errno == ENOTDIR ? "it is not a real folder" : std::strerror(errno));
    struct stat st {};
    const bool ok = ::fstat(fd, &st) == 0;
    std::string problem;
    if (!ok)
        problem = std::strerror(errno);
    else if (st.st_uid != ::getuid())
        problem = "it belongs to another user";
    else if ((st.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0)
        problem = "others may enter it";
    ::close(fd);
    if (!problem.empty())
        refuse(folder, problem);
    return folder;
}

} // namespace kavlo::system
