// The picture checks of the module file: is it a PNG, and is it still the one stored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kavlo::server {

// PNG's own CRC-32, for its chunks.
std::uint32_t Crc32(const void* data, std::size_t size);
// The check value of a stored picture: fast enough to check every picture read.
std::int32_t PictureCheck(const void* data, std::size_t size);

// A whole PNG file: its signature, a first IHDR chunk and a last IEND chunk, every
// chunk's length within the file and its CRC right.
bool IsPng(const std::vector<unsigned char>& bytes);

std::vector<unsigned char> ReadWholeFile(const std::string& path, std::size_t limit);
// Writes the bytes under `path`; removes what it wrote when it fails.
void WriteWholeFile(const std::string& path, const void* data, std::size_t size);

} // namespace kavlo::server
