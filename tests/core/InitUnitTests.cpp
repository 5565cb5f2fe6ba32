/*
 * Checks the table of frame grids for each screen resolution and the mailbox through which outside
 * code fetches commands. The layout tests compare the table with a written-out copy and then test
 * the rules that tie it to the level counts. The mailbox tests share the global CommandMailbox:
 * one expects it in its starting state, the other fills it and must put that state back, so that
 * they can run in either order.
 */
#include "InitUnit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Every entry as the grid was designed: a wrong size or swapped grid would still keep
// the properties checked below, yet lay out the wrong frames on that screen.
TEST(LayoutTableTest, HoldsEveryResolutionAndGridInIndexOrder) {
    struct Row {
        TScreenResolution resolution;
        TLayoutEntry level1, level2;
    };
    // The place in this list is the resolution index. A grid reads columns, rows, frame size, so
    // index 5 has 4 by 2 frames of size 1 on level 1.
    const Row rows[kResolutionCount] = {
        {{1280, 1024}, {3, 2, 1}, {4, 3, 2}}, {{1366, 768}, {3, 2, 1}, {4, 2, 2}},
        {{1440, 900}, {3, 2, 1}, {4, 2, 2}},  {{1440, 1050}, {3, 2, 1}, {4, 3, 2}},
        {{1600, 1200}, {4, 3, 1}, {4, 3, 1}}, {{1680, 1050}, {4, 2, 1}, {4, 3, 2}},
        {{1920, 1200}, {5, 3, 1}, {5, 3, 1}},
    };
    // Turns a grid into text such as "4x3/2", so that one comparison covers the three fields and a
    // failure shows them all.
    auto text = [](const TLayoutEntry& e) {
        return std::to_string(e.Columns) + "x" + std::to_string(e.Rows) + "/" + std::to_string(e.FrameSize);
    };
    for (int index = 0; index < kResolutionCount; ++index) {
        SCOPED_TRACE("resolution index " + std::to_string(index));
        const Row& row = rows[index];
        EXPECT_EQ(ResolutionTable[index].Width, row.resolution.Width);
        EXPECT_EQ(ResolutionTable[index].Height, row.resolution.Height);
        EXPECT_EQ(text(LayoutTable(1, index)), text(row.level1));
        EXPECT_EQ(text(LayoutTable(2, index)), text(row.level2));
    }
}

TEST(LayoutTableTest, LevelCountsAndTheGridsTheyRelyOn) {
    // Indices 4 and 6 have a single level; their second grid repeats the first.
    const std::int32_t expected[kResolutionCount] = {2, 2, 2, 2, 1, 2, 1};
    for (int index = 0; index < kResolutionCount; ++index) {
        const auto count = GetLevelCount(static_cast<std::uint8_t>(index));
        EXPECT_EQ(count, expected[index]) << index;
        const TLayoutEntry& one = LayoutTable(1, index);
        const TLayoutEntry& two = LayoutTable(2, index);
        // Each level in use has the frame size of its number.
        EXPECT_EQ(one.FrameSize, 1) << index;
        if (count == 2) {
            EXPECT_EQ(two.FrameSize, 2) << index;
            // A second level has to offer more frames: at index 0 it has 4 * 3 = 12 against 3 * 2
            // = 6.
            EXPECT_GT(two.Columns * two.Rows, one.Columns * one.Rows) << index;
        } else {
            EXPECT_EQ(two.Columns, one.Columns);
            EXPECT_EQ(two.Rows, one.Rows);
        }
    }
    EXPECT_EQ(ResolutionTable[1].Width, 1366);
    EXPECT_EQ(ResolutionTable[1].Height, 768);
    EXPECT_EQ(LayoutTable(1, 6).Columns * LayoutTable(1, 6).Rows, 15);
    EXPECT_EQ(LayoutTable(2, 0).Columns * 320, 1280) << "level 2 of the smallest screen fills its width";
    // Level 0 and index 7 lie just outside the valid levels 1 to 2 and indices 0 to 6.
    EXPECT_THROW(LayoutTable(0, 0), std::out_of_range);
    EXPECT_THROW(LayoutTable(1, 7), std::out_of_range);
}

// The mailbox as code outside the program sees it through the exports.
TEST(CommandMailboxTest, HoldsNoCommandFromStartToEnd) {
    // The second round shows that asking an empty mailbox does not change it.
    for (int call = 0; call < 2; ++call) {
        char buffer[8];
        std::memset(buffer, '#', sizeof buffer);
        // 77 is a marker: code must be overwritten with 0, while length must keep it.
        std::int32_t length = 77, code = 77;
        EXPECT_EQ(GetCommand(buffer, &length, &code), 0);
        EXPECT_EQ(code, 0);
        EXPECT_EQ(length, 77) << "untouched";
        EXPECT_EQ(buffer[0], '#') << "untouched";
    }
    std::int32_t value = 77;
    GetCommandParam1Int(&value);
    EXPECT_EQ(value, 0);
    // Param1 starts as a number and Param2 as a string, yet both give an empty string here.
    for (auto get : {GetCommandParam1String, GetCommandParam2String}) {
        char buffer[4] = {'#', '#', '#', '#'};
        EXPECT_EQ(get(buffer), 0);
        EXPECT_EQ(buffer[0], '\0');
        EXPECT_EQ(buffer[1], '#') << "one byte written";
    }
    value = 77;
    GetCommandParam2Int(&value);
    EXPECT_EQ(value, 0);
    EXPECT_FALSE(CommandMailbox.Param1.IsString);
    EXPECT_TRUE(CommandMailbox.Param2.IsString);
}

TEST(CommandMailboxTest, APendingCommandIsTakenOnce) {
    CommandMailbox.Code = 12;
    // The explicit length keeps the NUL and what follows it: 4 + 1 + 4 = 9 characters.
    CommandMailbox.Text = std::string("open\0tail", 9);
    CommandMailbox.Param1 = {true, 0, "first"};
    char buffer[32];
    std::int32_t length = 0, code = 0;
    EXPECT_EQ(GetCommand(buffer, &length, &code), -1);
    EXPECT_EQ(code, 12);
    EXPECT_STREQ(buffer, "open") << "copied up to the first NUL";
    EXPECT_EQ(length, 9) << "the full length";
    EXPECT_EQ(GetCommand(buffer, &length, &code), 0);
    EXPECT_EQ(code, 0);
    // The parameters can still be read after the command itself has been taken.
    EXPECT_EQ(GetCommandParam1String(buffer), 5);
    EXPECT_STREQ(buffer, "first");
    // Restores the starting state that HoldsNoCommandFromStartToEnd relies on.
    CommandMailbox = TCommand{"", 0, {false, 0, {}}, {true, 0, {}}};
}

} // namespace
