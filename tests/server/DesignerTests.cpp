/*
 * Exercises the in-memory list of entries behind a TDesigner through its create, set, get and
 * destroy calls. Positions count from 1 while Slides counts from 0, so position 5 is Slides[4].
 * Each test of the fixture gets a new designer, changes it through SetDesignerParams and then
 * looks at it either through the read helper or directly in Slides, which callers may also change
 * in place. Calls answer 1 when done and 0 when refused, and a refused call has to leave both the
 * designer and the output buffers as they were.
 */
#include "ServerTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace kavlo::test;

namespace {

class DesignerTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so every designer made by the member
    // initializer is destroyed here once.
    void TearDown() override { DestroyDesigner(designer); }

    // Reads a position with the mask the planner uses (first text and slide index).
    Entry read(std::int32_t position, std::int32_t* result = nullptr) {
        char text[1024];
        // Filled with a non-zero byte, so that the terminator strlen finds below was put there by
        // the call and is not a leftover zero.
        std::memset(text, '#', sizeof text);
        std::int32_t length = -1, index = -1;
        // Mask 9 is 1 + 8. The outputs that are not asked for can be null, as the second and third
        // text and their lengths are here.
        const auto rc = GetDesignerParams(designer, position, 9, text, nullptr, nullptr, &length, nullptr,
                                          nullptr, &index);
        if (result)
            *result = rc;
        EXPECT_EQ(static_cast<std::size_t>(length), std::strlen(text));
        // The call does not report the modified flag, so results of this helper can be compared
        // only with entries whose flag is false.
        return {text, "", "", index, false};
    }

    TDesigner* designer = CreateDesigner();
};

TEST_F(DesignerTest, SettingAPositionMakesEveryEntryUpToIt) {
    ASSERT_NE(designer, nullptr);
    EXPECT_TRUE(designer->Slides.empty());
    ASSERT_EQ(SetDesignerParams(designer, 5, "/talks/Q3.pptx", "/talks/Q3.kavlo", nullptr, 7), 1);
    ASSERT_EQ(designer->Slides.size(), 5u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(EntriesOf(designer)[i], (Entry{"", "", "", 0, false})) << "entry " << i;
    EXPECT_EQ(EntriesOf(designer)[4], (Entry{"/talks/Q3.pptx", "/talks/Q3.kavlo", "", 7, false}));
    // Setting a lower position neither shrinks nor moves the later ones.
    SetDesignerParams(designer, 2, "a.pptx", "a.kavlo", nullptr, 1);
    EXPECT_EQ(designer->Slides.size(), 5u);
    // Position 5 is still Slides[4] and keeps the index 7 it was given first.
    EXPECT_EQ(designer->Slides[4].SlideIndex, 7);
}

TEST_F(DesignerTest, EmptyingKeepsTheEntryAndItsFlag) {
    SetDesignerParams(designer, 3, "/talks/Q3.pptx", "/talks/Q3.kavlo", nullptr, 2);
    designer->Slides[2].Modified = true; // the planner writes this in place
    // Null texts and index 0 are how an entry is emptied. The list does not shrink, and the flag
    // is outside what this call sets, so it stays true.
    ASSERT_EQ(SetDesignerParams(designer, 3, nullptr, nullptr, nullptr, 0), 1);
    ASSERT_EQ(designer->Slides.size(), 3u);
    EXPECT_EQ(EntriesOf(designer)[2], (Entry{"", "", "", 0, true}));
}

TEST_F(DesignerTest, ReadsEveryPositionSetOrNot) {
    // The ü takes two bytes in UTF-8, so the lengths are seen to count bytes: the second text has
    // 22 characters and a length of 23.
    SetDesignerParams(designer, 2, "/talks/Zürich Q3.pptx", "/talks/Zürich Q3.kavlo", "x", 4);
    EXPECT_EQ(read(2), (Entry{"/talks/Zürich Q3.pptx", "", "", 4, false}));
    EXPECT_EQ(read(1), (Entry{"", "", "", 0, false}));
    EXPECT_EQ(read(500), (Entry{"", "", "", 0, false})); // beyond the entries
    EXPECT_EQ(designer->Slides.size(), 2u) << "reading makes no entries";

    char a[1024], b[1024], c[1024];
    std::int32_t la = 0, lb = 0, lc = 0, index = 0;
    // Mask 15 is 1 + 2 + 4 + 8 and asks for the three texts with their lengths and for the index.
    ASSERT_EQ(GetDesignerParams(designer, 2, 15, a, b, c, &la, &lb, &lc, &index), 1);
    EXPECT_STREQ(b, "/talks/Zürich Q3.kavlo");
    EXPECT_STREQ(c, "x");
    EXPECT_EQ(lb, static_cast<std::int32_t>(std::strlen(b)));
}

TEST_F(DesignerTest, TextsThatDoNotFitTheBufferAreRefusedWithoutWriting) {
    // The callers' buffers hold 1024 bytes with the terminator: 1023 characters just fit, 1024
    // would need 1025 bytes.
    const std::string fits(1023, 'f'), tooLong(1024, 'l');
    // Setting takes a text of either length; the limit applies when it is read.
    SetDesignerParams(designer, 1, fits.c_str(), tooLong.c_str(), nullptr, 3);
    std::int32_t rc = 0;
    EXPECT_EQ(read(1, &rc).presentation, fits);
    EXPECT_EQ(rc, 1);

    char text1[1024] = "untouched", text2[1024] = "untouched";
    std::int32_t length1 = -1, index = -1;
    // Mask 11 asks for both texts and the index. The first text alone would fit, yet the call
    // refuses as a whole, so the lengths have to be checked before the first byte is copied.
    EXPECT_EQ(GetDesignerParams(designer, 1, 11, text1, text2, nullptr, &length1, nullptr, nullptr, &index), 0);
    EXPECT_STREQ(text1, "untouched");
    EXPECT_STREQ(text2, "untouched");
    EXPECT_EQ(length1, -1);
    EXPECT_EQ(index, -1);
}

TEST_F(DesignerTest, RefusesBadDesignersAndPositions) {
    // An object that did not come from CreateDesigner is refused like null, so a non-null pointer
    // of the right type is not enough.
    TDesigner stranger;
    char text[1024];
    std::int32_t length = 0, index = 0;
    for (TDesigner* bad : {static_cast<TDesigner*>(nullptr), &stranger}) {
        EXPECT_EQ(SetDesignerParams(bad, 1, "a", "b", nullptr, 1), 0);
        EXPECT_EQ(GetDesignerParams(bad, 1, 9, text, nullptr, nullptr, &length, nullptr, nullptr, &index), 0);
        EXPECT_EQ(DestroyDesigner(bad), 0);
    }
    for (std::int32_t position : {0, -1, std::numeric_limits<std::int32_t>::min(),
                                  std::numeric_limits<std::int32_t>::max()}) {
        EXPECT_EQ(SetDesignerParams(designer, position, "a", "b", nullptr, 1), 0) << position;
        EXPECT_EQ(GetDesignerParams(designer, position, 9, text, nullptr, nullptr, &length, nullptr, nullptr,
                                    &index),
                  0)
            << position;
    }
    EXPECT_TRUE(designer->Slides.empty());

    // The cap: no grid comes near it, and beyond it nothing is allocated.
    EXPECT_EQ(SetDesignerParams(designer, kLargestPosition + 1, "a", "b", nullptr, 1), 0);
    EXPECT_EQ(GetDesignerParams(designer, kLargestPosition + 1, 9, text, nullptr, nullptr, &length, nullptr,
                                nullptr, &index),
              0);
    EXPECT_TRUE(designer->Slides.empty());
    // The cap itself is still a valid position; this and the refusals one above it pin down the
    // boundary.
    ASSERT_EQ(SetDesignerParams(designer, kLargestPosition, "a", "b", nullptr, 7), 1);
    EXPECT_EQ(designer->Slides.size(), static_cast<std::size_t>(kLargestPosition));
    EXPECT_EQ(read(kLargestPosition), (Entry{"a", "", "", 7, false}));

    TDesigner* gone = CreateDesigner();
    ASSERT_EQ(DestroyDesigner(gone), 1);
    // A destroyed designer counts as unknown from then on: the second destroy answers 0 and does
    // not free it twice.
    EXPECT_EQ(DestroyDesigner(gone), 0);
    EXPECT_EQ(SetDesignerParams(gone, 1, "a", "b", nullptr, 1), 0);
}

} // namespace
