/*
 * Builds PNG files in memory: the signature, then the header, an optional text, the compressed
 * rows and the end mark, with zlib for compression and checksums. EncodePng prepares the data of
 * each part and chunk() frames it. MakePng feeds it grey noise from a seeded generator, so equal
 * arguments give equal pixels.
 */
#include "TestPictures.h"

#include <zlib.h>

#include <random>
#include <stdexcept>

namespace kavlo::test {
namespace {

// Most significant byte first, as PNG stores its integers: 300 is 0x0000012C and gives the bytes
// 00 00 01 2C.
void put32(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((value >> shift) & 0xFF);
}

void chunk(std::string& png, std::string_view type, std::string_view data) {
    put32(png, static_cast<std::uint32_t>(data.size()));
    // The checksum covers the type and the data but not the length, so it starts after the four
    // length bytes.
    const std::size_t start = png.size();
    png += type;
    png += data;
    put32(png, static_cast<std::uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>(png.data() + start),
                                                  static_cast<uInt>(png.size() - start))));
}

std::string deflate(const std::string& raw) {
    // The worst-case size; compress2 replaces it with the size really used, and the resize below
    // cuts off the unused zeros.
    uLongf size = ::compressBound(raw.size());
    std::string out(size, '\0');
    if (::compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
                    raw.size(), Z_DEFAULT_COMPRESSION) != Z_OK)
        throw std::runtime_error("zlib could not compress the picture");
    out.resize(size);
    return out;
}

} // namespace

std::string EncodePng(std::uint32_t width, std::uint32_t height, PngColour colour, std::string_view pixels,
                      std::string_view keyword, std::string_view text) {
    const std::size_t rowBytes = std::size_t{width} * (colour == PngColour::Rgb ? 3 : 1);
    if (pixels.size() != rowBytes * height)
        throw std::invalid_argument("the pixels do not fill the picture");
    // Each row starts with its filter byte, so a grey picture of 16 x 8 pixels gives 8 * 17 = 136
    // bytes before compression.
    std::string rows;
    rows.reserve((rowBytes + 1) * height);
    for (std::uint32_t y = 0; y < height; ++y) {
        rows += '\0'; // filter: none
        rows += pixels.substr(y * rowBytes, rowBytes);
    }
    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    put32(header, width);
    put32(header, height);
    header += {8, static_cast<char>(colour), 0, 0, 0}; // 8 bits a sample, no interlace
    chunk(png, "IHDR", header);
    if (!keyword.empty())
        chunk(png, "tEXt", std::string(keyword) + '\0' + std::string(text));
    chunk(png, "IDAT", deflate(rows));
    chunk(png, "IEND", {});
    return png;
}

std::string NoisePixels(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
    std::mt19937 noise(seed);
    std::string pixels(std::size_t{width} * height, '\0');
    // Keeps the low 8 bits of each number.
    for (char& pixel : pixels)
        pixel = static_cast<char>(noise());
    return pixels;
}

std::vector<unsigned char> MakePng(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
    const std::string png = EncodePng(width, height, PngColour::Grey, NoisePixels(width, height, seed));
    return {png.begin(), png.end()};
}

} // namespace kavlo::test
