/*
 * Checks pictures and moves them between files and memory. On the way into a module file, the
 * bytes are read whole, tested for a complete PNG structure and given a check value. On the way
 * out, that value is computed again before the bytes are written. Failures are thrown as Failure,
 * except that IsPng answers false.
 */
#include "Png.h"

#include "Sqlite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

namespace kavlo::server {
namespace {

constexpr std::array<unsigned char, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

std::uint32_t bigEndian32(const unsigned char* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

// Owns a descriptor and closes it on any exit, including a throw. release() hands it over, leaving
// -1 so that the destructor does nothing.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

[[noreturn]] void failErrno(const std::string& what) { throw Failure(what + ": " + std::strerror(errno)); }

} // namespace

std::uint32_t Crc32(const void* data, std::size_t size) {
    uLong crc = crc32(0L, Z_NULL, 0);
    const auto* p = static_cast<const Bytef*>(data);
    while (size > 0) {
        // zlib takes a 32-bit length, so larger data goes through in pieces of at most 1 GiB,
        // carrying the CRC along.
        const auto n = static_cast<uInt>(std::min<std::size_t>(size, 1u << 30));
        crc = crc32(crc, p, n);
        p += n;
        size -= n;
    }
    return static_cast<std::uint32_t>(crc);
}

std::int32_t PictureCheck(const void* data, std::size_t size) {
    // Keeps the low 32 bits of the 64-bit hash, to fit the interface's integers.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(XXH3_64bits(data, size)));
}

bool IsPng(const std::vector<unsigned char>& bytes) {
    if (bytes.size() < kSignature.size() || !std::equal(kSignature.begin(), kSignature.end(), bytes.begin()))
        return false;
    std::size_t at = kSignature.size();
    bool first = true;
    // A chunk takes at least 12 bytes: length, type and CRC of 4 each.
    while (bytes.size() - at >= 12) {
        const std::uint32_t length = bigEndian32(&bytes[at]);
        // Compared by subtraction, so a huge length cannot overflow: with 111 bytes left, a length
        // of 100 exceeds the 99 available for data.
        if (length > bytes.size() - at - 12)
            return false;
        const unsigned char* type = &bytes[at + 4];
        // The CRC covers the type and the data but not the length field.
        if (Crc32(type, length + 4) != bigEndian32(type + 4 + length))
            return false;
        if (first && std::memcmp(type, "IHDR", 4) != 0)
            return false;
        first = false;
        at += 12 + length;
        if (std::memcmp(type, "IEND", 4) == 0)
            return at == bytes.size();
    }
    return false;
}

std::vector<unsigned char> ReadWholeFile(const std::string& path, std::size_t limit) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        failErrno("open " + path);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        throw Failure(path + " is no file");
    if (static_cast<std::uint64_t>(st.st_size) > limit)
        throw Failure(path + " is too large");
    std::vector<unsigned char> bytes(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero means that the file became shorter after its size was taken.
        if (n <= 0)
            throw Failure("read " + path + " failed");
        done += static_cast<std::size_t>(n);
    }
    return bytes;
}

void WriteWholeFile(const std::string& path, const void* data, std::size_t size) {
    // Never through a link: picture names are known in advance, and a link planted under
    // one would carry the picture to wherever it points.
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0)
        failErrno("create " + path);
    const auto* p = static_cast<const unsigned char*>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd.get(), p + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::unlink(path.c_str());
            failErrno("write " + path);
        }
        done += static_cast<std::size_t>(n);
    }
    // Closed by hand because a write error may surface only here, and the destructor would ignore
    // it.
    if (::close(fd.release()) != 0) {
        ::unlink(path.c_str());
        failErrno("close " + path);
    }
}

} // namespace kavlo::server
