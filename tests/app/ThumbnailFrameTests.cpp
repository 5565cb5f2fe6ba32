// The thumbnail frame: its looks, sizes and pressed states, and its thumbnail box.
#include "TestFiles.h"
#include "ThumbnailFrameUnit.h"

#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using kavlo::test::TempDir;

namespace {

QImage Picture(int width, int height, QColor colour = Qt::red) {
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(colour);
    return picture;
}

std::string SavePng(const TempDir& dir, const std::string& name, const QImage& picture) {
    const std::string path = dir.file(name);
    EXPECT_TRUE(picture.save(QString::fromStdString(path), "PNG"));
    return path;
}

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Presses and releases a button over the frame's bar (the frame picture), as a user does.
void Press(TThumbnailFrame& frame, Qt::MouseButton button) {
    QTest::mousePress(frame.ThumbnailFrameImage, button, {}, QPoint(40, 290));
}
void Release(TThumbnailFrame& frame, Qt::MouseButton button) {
    QTest::mouseRelease(frame.ThumbnailFrameImage, button, {}, QPoint(40, 290));
}

TEST(ThumbnailFrame, NewFrameIsEmptyFadedSelectLookOfSizeOne) {
    TThumbnailFrame frame;
    EXPECT_EQ(frame.size(), QSize(352, 320));
    EXPECT_EQ(frame.ThumbnailImage->geometry(), QRect(16, 16, 320, 240));
    EXPECT_FALSE(frame.IsFilled());
    EXPECT_FALSE(frame.AddRemoveMode());
    EXPECT_EQ(frame.ShownPictureId(), 1116);
    ASSERT_TRUE(frame.ThumbnailFrameImage->picture());
    EXPECT_EQ(frame.ThumbnailFrameImage->size(), QSize(352, 320));
    // The window of the frame picture is see-through, its faded border is not opaque.
    const QImage& shown = *frame.ThumbnailFrameImage->picture();
    EXPECT_EQ(qAlpha(shown.pixel(100, 100)), 0);
    EXPECT_EQ(qAlpha(shown.pixel(4, 4)), 77);
}

struct FrameCase {
    const char* name;
    bool addRemove;
    bool filled;
    std::uint8_t size;
    Qt::MouseButton button;
    int resting; // picture before the press and after the release
    int pressed; // picture while the button is held
};

class FrameStates : public ::testing::TestWithParam<FrameCase> {};

TEST_P(FrameStates, PressAndReleaseShowTheirPictures) {
    const FrameCase& c = GetParam();
    TempDir dir;
    TThumbnailFrame frame;
    frame.SetAddRemoveMode(c.addRemove);
    frame.SetFrameSize(c.size);
    if (c.filled)
        frame.LoadThumbnail(SavePng(dir, "slide.png", Picture(800, 600)));
    frame.show();
    EXPECT_EQ(frame.ShownPictureId(), c.resting);
    Press(frame, c.button);
    EXPECT_EQ(frame.ShownPictureId(), c.pressed);
    Release(frame, c.button);
    EXPECT_EQ(frame.ShownPictureId(), c.resting);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FrameStates,
    ::testing::Values(FrameCase{"SelectFilled", false, true, 1, Qt::LeftButton, 1114, 1115},
                      FrameCase{"SelectFilledSmall", false, true, 2, Qt::LeftButton, 1014, 1015},
                      FrameCase{"SelectEmptyDoesNotReact", false, false, 1, Qt::LeftButton, 1116, 1116},
                      FrameCase{"SelectEmptySmall", false, false, 2, Qt::RightButton, 1016, 1016},
                      FrameCase{"RemoveWithRightButton", true, true, 1, Qt::RightButton, 1111, 1112},
                      FrameCase{"RemoveSmall", true, true, 2, Qt::LeftButton, 1011, 1012},
                      FrameCase{"AddWithMiddleButton", true, false, 1, Qt::MiddleButton, 1117, 1118},
                      FrameCase{"AddSmall", true, false, 2, Qt::LeftButton, 1017, 1018}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ThumbnailFrame, SizeTwoShrinksFrameAndBoxAndRepeatingChangesNothing) {
    TThumbnailFrame frame;
    frame.SetFrameSize(2);
    EXPECT_EQ(frame.size(), QSize(320, 296));
    EXPECT_EQ(frame.ThumbnailImage->geometry(), QRect(16, 16, 288, 216));
    EXPECT_EQ(frame.ShownPictureId(), 1016);
    frame.SetFrameSize(2);
    EXPECT_EQ(frame.size(), QSize(320, 296));
    frame.SetAddRemoveMode(true);
    EXPECT_EQ(frame.ShownPictureId(), 1017);
    frame.SetFrameSize(1);
    EXPECT_EQ(frame.size(), QSize(352, 320));
    EXPECT_EQ(frame.ShownPictureId(), 1117);
}

TEST(ThumbnailFrame, ThumbnailIsScaledToFitAndCentred) {
    struct Case {
        QSize picture;
        QRect drawn; // in the 320 x 240 box
    } cases[] = {
        {{800, 600}, {0, 0, 320, 240}},
        {{600, 600}, {40, 0, 240, 240}},
        {{160, 120}, {0, 0, 320, 240}},
        {{1600, 400}, {0, 80, 320, 80}},
    };
    TThumbnailFrame frame;
    for (const Case& c : cases) {
        const QImage picture = Picture(c.picture.width(), c.picture.height());
        frame.SetThumbnail(&picture);
        EXPECT_EQ(frame.ThumbnailImage->pictureRect(), c.drawn)
            << c.picture.width() << "x" << c.picture.height();
    }
}

TEST(ThumbnailFrame, LoadingAndEmptying) {
    TempDir dir;
    TThumbnailFrame frame;
    frame.SetAddRemoveMode(true);
    const std::string file = SavePng(dir, "slide.png", Picture(800, 600, Qt::blue));
    frame.LoadThumbnail(file);
    EXPECT_TRUE(frame.IsFilled());
    EXPECT_EQ(frame.ShownPictureId(), 1111);
    // The file is read whole: deleting it leaves the thumbnail.
    std::filesystem::remove(file);
    EXPECT_EQ(frame.ThumbnailImage->picture()->pixelColor(10, 10), QColor(Qt::blue));

    frame.LoadThumbnail("");
    EXPECT_FALSE(frame.IsFilled());
    EXPECT_EQ(frame.ShownPictureId(), 1117);

    const QImage picture = Picture(4, 3);
    frame.SetThumbnail(&picture);
    EXPECT_EQ(frame.ShownPictureId(), 1111);
    frame.SetThumbnail(nullptr);
    EXPECT_FALSE(frame.IsFilled());
    EXPECT_EQ(frame.ShownPictureId(), 1117);
}

TEST(ThumbnailFrame, UnreadablePictureFailsAndKeepsWhatWasShown) {
    TempDir dir;
    TThumbnailFrame frame;
    frame.SetAddRemoveMode(true);
    frame.LoadThumbnail(SavePng(dir, "good.png", Picture(8, 6, Qt::green)));
    WriteText(dir.file("bad.png"), "\x89PNG\r\n\x1a\n truncated");
    for (const std::string& name : {dir.file("bad.png"), dir.file("missing.png")}) {
        EXPECT_THROW(frame.LoadThumbnail(name), std::runtime_error) << name;
        EXPECT_EQ(frame.ThumbnailImage->picture()->pixelColor(1, 1), QColor(Qt::green));
        EXPECT_EQ(frame.ShownPictureId(), 1111);
    }
}

TEST(ThumbnailFrame, CopiedThumbnailOutlivesItsSource) {
    TThumbnailFrame frame;
    {
        TThumbnailFrame source;
        const QImage picture = Picture(8, 6, Qt::yellow);
        source.SetThumbnail(&picture);
        frame.SetThumbnail(source.ThumbnailImage->picture());
        source.SetThumbnail(nullptr);
    }
    ASSERT_TRUE(frame.IsFilled());
    EXPECT_EQ(frame.ThumbnailImage->picture()->pixelColor(1, 1), QColor(Qt::yellow));
}

TEST(ThumbnailFrame, TemporaryPictureIsDeletedAlsoWhenItCannotBeLoaded) {
    TempDir dir;
    TThumbnailFrame frame;
    const std::string good = SavePng(dir, "kavlo1.png", Picture(8, 6));
    LoadTemporaryThumbnail(frame, good);
    EXPECT_TRUE(frame.IsFilled());
    EXPECT_FALSE(std::filesystem::exists(good));

    const std::string bad = dir.file("kavlo2.png");
    WriteText(bad, "no picture");
    EXPECT_THROW(LoadTemporaryThumbnail(frame, bad), std::runtime_error);
    EXPECT_FALSE(std::filesystem::exists(bad));
}

} // namespace
