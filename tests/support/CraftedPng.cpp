/*
 * Streams a PNG to disk and can then cut it short. WriteCraftedPng drives one PngWriter, which
 * puts the signature and frames each chunk with its length and check value. The text and pixel
 * helpers hand it their data in bounded pieces, so neither is held in memory whole. Chunks must be
 * written one after another, because the writer keeps a single running check value.
 */
#include "CraftedPng.h"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <utility>
#include <vector>

namespace kavlo::test {
namespace {

class PngWriter {
public:
    // Opening already writes the 8-byte signature, so the first chunk can follow at once. The
    // count leaves out the literal's NUL.
    explicit PngWriter(const std::string& path) : path_(path), file_(std::fopen(path.c_str(), "wb")) {
        if (!file_)
            throw std::runtime_error("cannot write " + path);
        put("\x89PNG\r\n\x1a\n", 8);
    }
    // Closes the file only when an exception kept close() from being reached.
    ~PngWriter() {
        if (file_)
            std::fclose(file_);
    }
    // A copy would close the same FILE a second time.
    PngWriter(const PngWriter&) = delete;
    PngWriter& operator=(const PngWriter&) = delete;

    // A chunk whose data comes in pieces: begin, any number of data, end.
    void begin(const char* type, std::uint32_t length) {
        // The length goes out before the check value is started, since a PNG check value covers
        // the type and data but not the length. It must equal the sum of the data calls that
        // follow.
        putBigEndian(length);
        crc_ = crc32(0L, Z_NULL, 0);
        data(type, 4);
    }
    void data(const void* bytes, std::size_t size) {
        if (size == 0)
            return; // a null buffer would restart the check value
        crc_ = crc32(crc_, static_cast<const Bytef*>(bytes), static_cast<uInt>(size));
        put(bytes, size);
    }
    void end() { putBigEndian(static_cast<std::uint32_t>(crc_)); }
    void chunk(const char* type, const std::vector<unsigned char>& bytes) {
        begin(type, static_cast<std::uint32_t>(bytes.size()));
        data(bytes.data(), bytes.size());
        end();
    }
    void close() {
        // file_ is null before fclose runs, so the destructor won't close it again even when this
        // throws. The result matters because buffered bytes may fail only here.
        if (std::fclose(std::exchange(file_, nullptr)) != 0)
            throw std::runtime_error("cannot write " + path_);
    }

private:
    void put(const void* bytes, std::size_t size) {
        if (std::fwrite(bytes, 1, size, file_) != size)
            throw std::runtime_error("cannot write " + path_);
    }
    // PNG stores numbers with the highest byte first: 13 becomes 00 00 00 0D.
    void putBigEndian(std::uint32_t value) {
        const unsigned char bytes[4] = {
            static_cast<unsigned char>(value >> 24), static_cast<unsigned char>(value >> 16),
            static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
        put(bytes, 4);
    }

    std::string path_;
    std::FILE* file_;
    uLong crc_ = 0;
};

void writeText(PngWriter& out, std::size_t textBytes) {
    static const char keyword[] = "Comment"; // with its NUL, which ends it
    // The keyword takes 8 bytes with its NUL, so 250 << 20 bytes of text give a length of
    // 262144008.
    out.begin("tEXt", static_cast<std::uint32_t>(sizeof keyword + textBytes));
    out.data(keyword, sizeof keyword);
    // One piece of 1 MiB is written again and again, so the text's size does not add to memory.
    const std::vector<char> piece(1 << 20, 'x');
    for (std::size_t left = textBytes; left > 0;) {
        const std::size_t n = std::min(left, piece.size());
        out.data(piece.data(), n);
        left -= n;
    }
    out.end();
}

void writePixels(PngWriter& out, int width, int height) {
    z_stream zip{};
    if (deflateInit(&zip, Z_DEFAULT_COMPRESSION) != Z_OK)
        throw std::runtime_error("no deflate");
    // A row is one filter byte and three bytes per pixel, 3175 for a width of 1058. The size of
    // packed bounds each IDAT chunk at 64 KiB.
    std::vector<unsigned char> row(1 + 3 * static_cast<std::size_t>(width)), packed(1 << 16);
    const auto flush = [&](int mode) {
        // A full output buffer may mean that more is waiting, so deflate runs again until it
        // leaves room. A round that yields nothing writes no chunk.
        do {
            zip.next_out = packed.data();
            zip.avail_out = static_cast<uInt>(packed.size());
            deflate(&zip, mode);
            const std::size_t size = packed.size() - zip.avail_out;
            if (size > 0)
                out.chunk("IDAT", {packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(size)});
        } while (zip.avail_out == 0);
    };
    for (int y = 0; y < height; ++y) {
        row[0] = 0; // no filter
        for (int x = 0; x < width; ++x) {
            // Runs from 0 at the left to just under 255: for a width of 1058 the last column gives
            // 1057 * 255 / 1058 = 254.
            row[1 + 3 * x] = static_cast<unsigned char>(x * 255 / width);
            row[2 + 3 * x] = static_cast<unsigned char>(y * 255 / height);
            row[3 + 3 * x] = 128;
        }
        zip.next_in = row.data();
        zip.avail_in = static_cast<uInt>(row.size());
        // Must use up the whole row before the next pass overwrites the buffer that next_in points
        // to.
        flush(Z_NO_FLUSH);
    }
    // Writes out what deflate still holds and ends the stream; without it the pixel data would
    // break off.
    flush(Z_FINISH);
    deflateEnd(&zip);
}

std::vector<unsigned char> header(int width, int height) {
    // Width and height take four bytes each, then five single bytes. The last three stay 0:
    // deflate, the standard filters and no interlacing.
    std::vector<unsigned char> bytes(13, 0);
    for (int i = 0; i < 4; ++i) {
        // Shifts by 24, 16, 8 and 0, so a width of 1058 is stored as 00 00 04 22.
        bytes[i] = static_cast<unsigned char>(static_cast<std::uint32_t>(width) >> (24 - 8 * i));
        bytes[4 + i] = static_cast<unsigned char>(static_cast<std::uint32_t>(height) >> (24 - 8 * i));
    }
    bytes[8] = 8; // bits per sample
    bytes[9] = 2; // RGB
    return bytes;
}

} // namespace

void WriteCraftedPng(const std::string& path, const CraftedPng& png) {
    {
        PngWriter out(path);
        out.chunk("IHDR", header(png.width, png.height));
        if (png.textBytes > 0 && !png.textAfterPixels)
            writeText(out, png.textBytes);
        writePixels(out, png.width, png.height);
        if (png.textBytes > 0 && png.textAfterPixels)
            writeText(out, png.textBytes);
        out.chunk("IEND", {});
        out.close();
    }
    // The cut waits until the writer has closed the file, or buffered bytes could still land after
    // it. A cutAt beyond the end would lengthen the file with zeros instead.
    if (png.cutAt > 0 && ::truncate(path.c_str(), static_cast<off_t>(png.cutAt)) != 0)
        throw std::runtime_error("cannot cut " + path);
}

} // namespace kavlo::test
