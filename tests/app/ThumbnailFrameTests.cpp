// The thumbnail frame: its looks, sizes and pressed states, and its thumbnail box.
#include "CraftedPng.h"
#include "PictureFile.h"
#include "TestFiles.h"
#include "ThumbnailFrameUnit.h"

#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

using kavlo::test::CraftedPng;
using kavlo::test::TempDir;

namespace {

// QImage leaves a new picture's pixels uninitialised, so the fill is what makes them one known
// colour that later pixel checks can rely on.
QImage Picture(int width, int height, QColor colour = Qt::red) {
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(colour);
    return picture;
}

// A failed save is recorded without stopping the test, and the path comes back either way.
std::string SavePng(const TempDir& dir, const std::string& name, const QImage& picture) {
    const std::string path = dir.file(name);
    EXPECT_TRUE(picture.save(QString::fromStdString(path), "PNG"));
    return path;
}

// The temporary stream closes at the end of the statement, so the file is complete before the
// caller reads it. Binary mode keeps line-end bytes as given.
void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Presses and releases a button over the frame's bar (the frame picture), as a user does.
void Press(TThumbnailFrame& frame, Qt::MouseButton button) {
    // The point must lie below the thumbnail box and inside the frame in both sizes: the box ends
    // at y 256 or 232, the frame at 320 or 296, so y 290 suits both.
    QTest::mousePress(frame.ThumbnailFrameImage, button, {}, QPoint(40, 290));
}
void Release(TThumbnailFrame& frame, Qt::MouseButton button) {
    QTest::mouseRelease(frame.ThumbnailFrameImage, button, {}, QPoint(40, 290));
}

TEST(ThumbnailFrame, NewFrameIsEmptyFadedSelectLookOfSizeOne) {
    TThumbnailFrame frame;
    EXPECT_EQ(frame.size(), QSize(352, 320));
    // The box keeps 16 pixels free at the left, top and right, and 64 below it: 16 + 240 + 64 =
    // 320.
    EXPECT_EQ(frame.ThumbnailImage->geometry(), QRect(16, 16, 320, 240));
    EXPECT_FALSE(frame.IsFilled());
    EXPECT_FALSE(frame.AddRemoveMode());
    EXPECT_EQ(frame.ShownPictureId(), 1116);
    // An assertion that ends the test here, because the picture is dereferenced below.
    ASSERT_TRUE(frame.ThumbnailFrameImage->picture());
    EXPECT_EQ(frame.ThumbnailFrameImage->size(), QSize(352, 320));
    // The window of the frame picture is see-through, its faded border is not opaque.
    const QImage& shown = *frame.ThumbnailFrameImage->picture();
    EXPECT_EQ(qAlpha(shown.pixel(100, 100)), 0);
    // 77 of 255 is about 30 percent opacity.
    EXPECT_EQ(qAlpha(shown.pixel(4, 4)), 77);
}

struct FrameCase {
    const char* name;
    bool addRemove;
    bool filled;
    // 1 is the large frame, 2 the small one.
    std::uint8_t size;
    Qt::MouseButton button;
    int resting; // picture before the press and after the release
    int pressed; // picture while the button is held
};

class FrameStates : public ::testing::TestWithParam<FrameCase> {};

// Mode, size and filling are set before the frame is shown, and each has a part in choosing the
// resting picture. The loaded picture's own size does not matter here.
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

// The small frame's picture numbers are the large one's less 100, as 1114 and 1014. A pressed
// picture is the resting one plus 1, except for an empty frame in select mode, which keeps 1116 or
// 1016. The last argument names the cases, so names must be unique and made of letters, digits or
// underscores.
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
    // The box shrinks to nine tenths, 288 x 216, and stays 4:3, while the margins around it keep
    // their 16 and 64 pixels.
    EXPECT_EQ(frame.ThumbnailImage->geometry(), QRect(16, 16, 288, 216));
    EXPECT_EQ(frame.ShownPictureId(), 1016);
    // Shrinking relative to the current size would show up here as a still smaller frame.
    frame.SetFrameSize(2);
    EXPECT_EQ(frame.size(), QSize(320, 296));
    frame.SetAddRemoveMode(true);
    EXPECT_EQ(frame.ShownPictureId(), 1017);
    // The mode set while the frame was small survives the change of size: 1017 becomes 1117.
    frame.SetFrameSize(1);
    EXPECT_EQ(frame.size(), QSize(352, 320));
    EXPECT_EQ(frame.ShownPictureId(), 1117);
}

// The smaller of the two ratios sets the scale. For 1600 x 400 that is 320 / 1600 = 0.2, giving
// 320 x 80 with (240 - 80) / 2 = 80 above it. A small picture is drawn enlarged: 160 x 120 fills
// the box.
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

    // An empty path empties the frame, as a null picture does below; it is not treated as an
    // unreadable file.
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
    // This file starts with a PNG signature but has no valid chunks after it; missing.png is never
    // written. Both must fail alike.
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
        // The source's own picture is handed over, then the source is emptied and destroyed, so
        // the frame must not depend on the pointer after the call.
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
    // The call takes over the file: it is gone after success and after failure, and a failure
    // still reaches the caller as an exception.
    LoadTemporaryThumbnail(frame, good);
    EXPECT_TRUE(frame.IsFilled());
    EXPECT_FALSE(std::filesystem::exists(good));

    const std::string bad = dir.file("kavlo2.png");
    WriteText(bad, "no picture");
    EXPECT_THROW(LoadTemporaryThumbnail(frame, bad), std::runtime_error);
    EXPECT_FALSE(std::filesystem::exists(bad));
}

// A picture is kept as its pixels alone, no larger than the largest thumbnail box; one that
// would take too much memory decoded is refused as an unreadable one is.
TEST(ThumbnailFrame, PicturesAreKeptAsTheirPixelsAtTheBoxSizeOrRefused) {
    // One mebibyte past the bound. Used as the length of a text chunk, it shows that text does not
    // count towards the limit, which concerns the decoded pixels.
    constexpr std::size_t kOverTheBound = kavlo::widgets::kMaxPictureBytes + (1 << 20);
    // At four bytes a pixel, 4000 x 3000 takes 48,000,000 bytes and 5000 x 4000 takes 80,000,000,
    // on either side of the 64 MB bound. Pictures larger than the box are kept scaled down to fit
    // it.
    struct Case {
        const char* name;
        CraftedPng png;
        std::optional<QSize> kept; // none: refused
        // Read for refused cases alone.
        const char* failure = "";  // what the failure's message ends with
    } cases[] = {
        {"an office's slide", {}, QSize(320, 179)},
        {"a small picture is not enlarged", {.width = 200, .height = 100}, QSize(200, 100)},
        {"a text chunk before the pixels", {.textBytes = 4 << 20}, QSize(320, 179)},
        {"a text chunk after the pixels", {.textBytes = 4 << 20, .textAfterPixels = true}, QSize(320, 179)},
        {"a text chunk larger than the bound", {.textBytes = kOverTheBound}, QSize(320, 179)},
        {"large, within the bound", {.width = 4000, .height = 3000}, QSize(320, 240)},
        {"over the bound",
         {.width = 5000, .height = 4000},
         std::nullopt,
         "cannot be read: at 5000 x 4000 pixels it would take more than 64 MB."},
        {"broken off in its pixels", {.cutAt = 4000}, std::nullopt, "cannot be read."},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.file("slide.png");
        kavlo::test::WriteCraftedPng(file, c.png);
        TThumbnailFrame frame;
        const QImage before = Picture(8, 6, Qt::green);
        // A known picture is shown first, so that a refused load can be seen to leave it in place.
        frame.SetThumbnail(&before);
        if (!c.kept) {
            // Caught by hand because the message is compared whole, path included.
            try {
                frame.LoadThumbnail(file);
                ADD_FAILURE() << "shown";
            } catch (const std::runtime_error& failure) {
                EXPECT_EQ(std::string(failure.what()), "The picture " + file + " " + c.failure);
            }
            EXPECT_EQ(frame.ThumbnailImage->picture()->size(), QSize(8, 6)) << "what was shown stays";
            continue;
        }
        frame.LoadThumbnail(file);
        const QImage* shown = frame.ThumbnailImage->picture();
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->size(), *c.kept);
        // Text keys left on the image would mean that the file's text chunks stay in memory with
        // the pixels.
        EXPECT_TRUE(shown->textKeys().isEmpty()) << shown->textKeys().join(',').toStdString();
        EXPECT_EQ(shown->pixelColor(0, 0).blue(), 128) << "the picture's own pixels";
    }
}

TEST(ThumbnailFrame, OtherFormatsKeepOnlyTheirPixelsToo) {
    TempDir dir;
    QImage picture = Picture(800, 600, Qt::blue);
    // 30,000 characters fit into a single JPEG comment segment, which holds at most 65,533 bytes.
    picture.setText(QStringLiteral("Description"), QString(30000, QLatin1Char('x')));
    const std::string file = dir.file("slide.jpg");
    ASSERT_TRUE(picture.save(QString::fromStdString(file), "JPEG"));
    // Without this the last expectation could pass merely because the text was never saved.
    ASSERT_FALSE(QImage(QString::fromStdString(file)).textKeys().isEmpty()) << "the comment is in the file";
    TThumbnailFrame frame;
    frame.LoadThumbnail(file);
    EXPECT_EQ(frame.ThumbnailImage->picture()->size(), QSize(320, 240));
    EXPECT_TRUE(frame.ThumbnailImage->picture()->textKeys().isEmpty());
}

} // namespace
