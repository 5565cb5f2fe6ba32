// PNG files made chunk by chunk, for pictures that no office gives: a huge text chunk,
// a size over the planner's bound, a file that breaks off. The rows are made and
// compressed one at a time, so even a huge picture costs little memory to make.
//
//     kavlo::test::WriteCraftedPng(path, {.width = 1058, .height = 595, .textBytes = 250 << 20});
#pragma once

#include <cstddef>
#include <string>

namespace kavlo::test {

struct CraftedPng {
    int width = 1058;
    int height = 595;
    std::size_t textBytes = 0;    // a tEXt chunk ("Comment") with this much text; 0: none
    bool textAfterPixels = false; // the text chunk after the pixel data instead of before
    std::size_t cutAt = 0;        // the file ends after this many bytes; 0: whole
};

// An 8-bit RGB picture of a gradient. Raises std::runtime_error when it cannot be written.
void WriteCraftedPng(const std::string& path, const CraftedPng& png);

} // namespace kavlo::test
