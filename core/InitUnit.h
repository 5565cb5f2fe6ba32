// The screen-resolution and grid-layout tables, and the command mailbox.
#pragma once

#include "Exports.h"

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>

struct TScreenResolution {
    std::int32_t Width;
    std::int32_t Height;
};

// The grid of one level at one resolution. FrameSize 1: frames of 352 x 320 pixels;
// 2: frames of 320 x 296 pixels.
struct TLayoutEntry {
    std::int32_t Columns;
    std::int32_t Rows;
    std::uint8_t FrameSize;
};

constexpr int kResolutionCount = 7;
constexpr int kLevelCount = 2;

// In index order, which is part of the data: the grid picks the first that fits.
inline constexpr std::array<TScreenResolution, kResolutionCount> ResolutionTable{{
    {1280, 1024},
    {1366, 768},
    {1440, 900},
    {1440, 1050},
    {1600, 1200},
    {1680, 1050},
    {1920, 1200},
}};

// LayoutTable(level, index): level 1 or 2, resolution index 0 to 6.
class TLayoutTable {
public:
    constexpr const TLayoutEntry& operator()(int Level, int Index) const {
        if (Level < 1 || Level > kLevelCount || Index < 0 || Index >= kResolutionCount)
            throw std::out_of_range("no grid layout for this level and resolution");
        return Entries[Level - 1][Index];
    }

    std::array<std::array<TLayoutEntry, kResolutionCount>, kLevelCount> Entries;
};

inline constexpr TLayoutTable LayoutTable{{{
    {{{3, 2, 1}, {3, 2, 1}, {3, 2, 1}, {3, 2, 1}, {4, 3, 1}, {4, 2, 1}, {5, 3, 1}}},
    {{{4, 3, 2}, {4, 2, 2}, {4, 2, 2}, {4, 3, 2}, {4, 3, 1}, {4, 3, 2}, {5, 3, 1}}},
}}};

// The number of grid levels at a resolution index: the distinct frame sizes of its two
// levels.
constexpr std::int32_t GetLevelCount(std::uint8_t Index) {
    return LayoutTable(1, Index).FrameSize == LayoutTable(2, Index).FrameSize ? 1 : 2;
}

struct TCommandParam {
    bool IsString = false;
    std::int32_t IntValue = 0;
    std::string StrValue; // the parameter's own string, meaningful when IsString
};

struct TCommand {
    std::string Text;
    std::int32_t Code = 0; // 0: no command pending
    TCommandParam Param1;
    TCommandParam Param2;
};

// The one command slot. Nothing in the program posts a command: it is set up before
// anything else runs and stays empty until exit.
extern TCommand CommandMailbox;

// Returns -1 and takes the command when one is pending (its text into Buffer with a NUL,
// its length into TextLength), else 0, writing neither. CommandCode gets the code.
KAVLO_EXPORT std::int32_t GetCommand(char* Buffer, std::int32_t* TextLength, std::int32_t* CommandCode);
KAVLO_EXPORT void GetCommandParam1Int(std::int32_t* Value);
// Copy the parameter's string (empty for an integer parameter) into Buffer with a NUL and
// return its length. Buffer needs room for the string and its NUL.
KAVLO_EXPORT std::int32_t GetCommandParam1String(char* Buffer);
KAVLO_EXPORT void GetCommandParam2Int(std::int32_t* Value);
KAVLO_EXPORT std::int32_t GetCommandParam2String(char* Buffer);
