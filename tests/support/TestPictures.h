// PNG pictures for tests, compressed with zlib, of any size: a picture over the 64 KiB of
// one stored deflate block comes out whole.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kavlo::test {

enum class PngColour : std::uint8_t { Grey = 0, Rgb = 2 };

// A PNG of width x height 8-bit pixels given row by row (one byte a pixel for grey, three
// for RGB), with the tEXt chunk `keyword` = `text` when a keyword is given.
std::string EncodePng(std::uint32_t width, std::uint32_t height, PngColour colour, std::string_view pixels,
                      std::string_view keyword = {}, std::string_view text = {});

// The pixels of MakePng(width, height, seed): one grey byte each, row by row.
std::string NoisePixels(std::uint32_t width, std::uint32_t height, std::uint32_t seed);

// A grey PNG of noisy pixels (seeded): it barely compresses, so its size is about
// width * height bytes and differs per seed.
std::vector<unsigned char> MakePng(std::uint32_t width, std::uint32_t height, std::uint32_t seed);

} // namespace kavlo::test
