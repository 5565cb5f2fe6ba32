/*
 * Checks how the image control turns mouse input into signals and where it puts its picture. The
 * mouse tests share a fixture that writes the control's signals as strings into one log, so a test
 * sends presses and releases and then compares the whole sequence, order included. Some send
 * events straight to the control, while the double click goes through the window so that Qt's own
 * click detection takes part. The placement tests need no shown window: they set a size, a drawing
 * mode and a picture, then read back the rectangle, the grabbed pixels or the new size.
 */
#include "ImageControl.h"

#include <QEventLoop>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kavlo::widgets::ImageControl;

QImage filled(QSize size, QColor colour) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// A shown window with one 100 x 100 control at 10, 10 that logs its signals.
class ImageControlMouseTest : public ::testing::Test {
protected:
    // The control is a child of the window, so deleting the window also frees the control. Waiting
    // for exposure matters to the tests that send events through the window handle. A failed wait
    // ends the test before its body runs.
    void SetUp() override {
        window = new QWidget;
        window->resize(200, 200);
        control = new ImageControl(window);
        control->setGeometry(10, 10, 100, 100);
        // The button goes into the log as its Qt number: left is 1, right is 2 and middle is 4.
        // These slots are connected before a test adds its own, and Qt calls slots in connection
        // order, so "Click" is logged before a test's own Click handler runs.
        QObject::connect(control, &ImageControl::MouseDown, control,
                         [this](Qt::MouseButton b) { log.push_back("MouseDown " + std::to_string(b)); });
        QObject::connect(control, &ImageControl::Click, control, [this] { log.push_back("Click"); });
        QObject::connect(control, &ImageControl::MouseUp, control,
                         [this](Qt::MouseButton b) { log.push_back("MouseUp " + std::to_string(b)); });
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }
    // When a test has already deleted the window, the pointer is null here and the delete does
    // nothing.
    void TearDown() override { delete window; }

    // A QPointer turns null when its widget is destroyed. A plain pointer would be deleted a
    // second time in TearDown after the test that frees the window.
    QPointer<QWidget> window;
    ImageControl* control = nullptr;
    std::vector<std::string> log;
};

struct ClickCase {
    const char* name;
    Qt::MouseButton button;
    // In the control's own coordinates, where the 100 x 100 control covers 0 to 99. So 99, 99
    // still counts as over the control and 100, 50 is just past the right edge.
    QPoint release;
    std::vector<std::string> log;
};

// GoogleTest finds this overload by argument type and prints the case name in failures instead of
// the raw bytes of the struct.
void PrintTo(const ClickCase& c, std::ostream* out) {
    *out << c.name;
}

class ImageControlClickTest : public ImageControlMouseTest,
                              public ::testing::WithParamInterface<ClickCase> {};

TEST_P(ImageControlClickTest, ClickComesBeforeMouseUpOnlyForTheLeftButtonOverTheControl) {
    const ClickCase& c = GetParam();
    // The press lands in the middle in each case and only the release point varies. The release
    // goes directly to the control even when its point lies outside.
    QTest::mousePress(control, c.button, {}, QPoint(50, 50));
    QTest::mouseRelease(control, c.button, {}, c.release);
    EXPECT_EQ(log, c.log);
}

INSTANTIATE_TEST_SUITE_P(
    Buttons, ImageControlClickTest,
    ::testing::Values(
        ClickCase{"LeftInside", Qt::LeftButton, {50, 50}, {"MouseDown 1", "Click", "MouseUp 1"}},
        ClickCase{"LeftOnTheLastPixel", Qt::LeftButton, {99, 99}, {"MouseDown 1", "Click", "MouseUp 1"}},
        ClickCase{"LeftOutside", Qt::LeftButton, {100, 50}, {"MouseDown 1", "MouseUp 1"}},
        ClickCase{"LeftAboveAndLeft", Qt::LeftButton, {-1, -1}, {"MouseDown 1", "MouseUp 1"}},
        ClickCase{"Right", Qt::RightButton, {50, 50}, {"MouseDown 2", "MouseUp 2"}},
        ClickCase{"Middle", Qt::MiddleButton, {50, 50}, {"MouseDown 4", "MouseUp 4"}}),
    [](const ::testing::TestParamInfo<ClickCase>& info) { return std::string(info.param.name); });

// Through the window, so that Qt makes the second press a double click as it does for the
// user's: one click for the pair, and the pressed look for each press.
TEST_F(ImageControlMouseTest, DoubleClickIsOneClick) {
    // Both presses of the pair must log MouseDown and both releases MouseUp, but the left button's
    // Click appears once, between the first MouseDown and MouseUp. The right button logs no Click
    // at all.
    struct Case {
        Qt::MouseButton button;
        std::vector<std::string> log;
    } cases[] = {
        {Qt::LeftButton, {"MouseDown 1", "Click", "MouseUp 1", "MouseDown 1", "MouseUp 1"}},
        {Qt::RightButton, {"MouseDown 2", "MouseUp 2", "MouseDown 2", "MouseUp 2"}},
    };
    // Geometry is in the parent's coordinates, which is what events sent to the window handle
    // need. For a control at 10, 10 of 100 x 100 the centre is 59, 59.
    const QPoint inside = control->geometry().center();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        // The cases share one window and one log, so entries from the case before would otherwise
        // spoil the comparison.
        log.clear();
        QTest::mouseDClick(window->windowHandle(), c.button, {}, inside);
        EXPECT_EQ(log, c.log);
    }
    // The next single click is a click again.
    log.clear();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, inside);
    EXPECT_EQ(log, (std::vector<std::string>{"MouseDown 1", "Click", "MouseUp 1"}));
}

// A level change frees the grid's frames from inside the click.
TEST_F(ImageControlMouseTest, ClickThatFreesTheControlsWindowEndsTheRelease) {
    // Deleting the window destroys the control while it is still emitting Click. The release must
    // then stop without touching the control again, so no MouseUp may follow. The log belongs to
    // the fixture and outlives both widgets.
    QObject::connect(control, &ImageControl::Click, window, [this] { delete window; });
    QTest::mousePress(control, Qt::LeftButton, {}, QPoint(50, 50));
    QTest::mouseRelease(control, Qt::LeftButton, {}, QPoint(50, 50));
    EXPECT_TRUE(window.isNull());
    EXPECT_EQ(log, (std::vector<std::string>{"MouseDown 1", "Click"}));
}

TEST_F(ImageControlMouseTest, ClickRunningANestedLoopIsFollowedByItsMouseUp) {
    // The handler does not return until the nested loop quits, so "nested" has to come between
    // Click and MouseUp. The timer's lambda may hold the loop by reference because the loop lives
    // until exec returns.
    QObject::connect(control, &ImageControl::Click, control, [this] {
        QEventLoop loop;
        QTimer::singleShot(20, &loop, [&] {
            log.push_back("nested");
            loop.quit();
        });
        loop.exec();
    });
    QTest::mousePress(control, Qt::LeftButton, {}, QPoint(50, 50));
    QTest::mouseRelease(control, Qt::LeftButton, {}, QPoint(50, 50));
    EXPECT_EQ(log, (std::vector<std::string>{"MouseDown 1", "Click", "nested", "MouseUp 1"}));
}

struct PlaceCase {
    const char* name;
    ImageControl::Drawing drawing;
    QSize picture;
    QRect expected; // in a 320 x 240 control
};

void PrintTo(const PlaceCase& c, std::ostream* out) {
    *out << c.name;
}

class ImageControlPlaceTest : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(ImageControlPlaceTest, PlacesThePicture) {
    const PlaceCase& c = GetParam();
    ImageControl control;
    control.resize(320, 240);
    control.setDrawing(c.drawing);
    control.setPicture(filled(c.picture, Qt::red));
    // Fit takes the smaller of the two scales and centres the result. A 600 x 600 picture scales
    // by 240 / 600 = 0.4 to 240 x 240, leaving (320 - 240) / 2 = 40 at the left. A 640 x 320 one
    // scales by 0.5 to 320 x 160, leaving 40 on top. Plain keeps 800 x 600 even though it overruns
    // the control.
    EXPECT_EQ(control.pictureRect(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Drawings, ImageControlPlaceTest,
    ::testing::Values(PlaceCase{"FitSameRatio", ImageControl::Fit, {800, 600}, {0, 0, 320, 240}},
                      PlaceCase{"FitSquare", ImageControl::Fit, {600, 600}, {40, 0, 240, 240}},
                      PlaceCase{"FitWide", ImageControl::Fit, {640, 320}, {0, 40, 320, 160}},
                      PlaceCase{"FitTinyScaledUp", ImageControl::Fit, {16, 12}, {0, 0, 320, 240}},
                      PlaceCase{"FitTinySquareScaledUp", ImageControl::Fit, {10, 10}, {40, 0, 240, 240}},
                      PlaceCase{
                          "StretchFillsTheControl", ImageControl::Stretch, {600, 600}, {0, 0, 320, 240}},
                      PlaceCase{"PlainAtTheCorner", ImageControl::Plain, {800, 600}, {0, 0, 800, 600}}),
    [](const ::testing::TestParamInfo<PlaceCase>& info) { return std::string(info.param.name); });

TEST(ImageControlTest, NoPictureNoPlace) {
    ImageControl control;
    control.resize(320, 240);
    control.setDrawing(ImageControl::Fit);
    EXPECT_FALSE(control.hasPicture());
    // With no picture the rectangle is null, whatever the drawing mode and control size. Clearing
    // must bring back that same state.
    EXPECT_TRUE(control.pictureRect().isNull());
    control.setPicture(filled({8, 8}, Qt::red));
    control.clearPicture();
    EXPECT_EQ(control.picture(), nullptr);
    EXPECT_TRUE(control.pictureRect().isNull());
}

// What is drawn: the picture where pictureRect says, the parent's background elsewhere.
TEST(ImageControlTest, FitDrawsCentredAndLetsTheParentShowThrough) {
    QWidget parent;
    parent.resize(320, 240);
    parent.setAutoFillBackground(true);
    QPalette palette = parent.palette();
    palette.setColor(QPalette::Window, Qt::blue);
    parent.setPalette(palette);
    auto* control = new ImageControl(&parent);
    control->setGeometry(0, 0, 320, 240);
    control->setDrawing(ImageControl::Fit);
    QImage picture = filled({600, 600}, Qt::red);
    // Columns 0 to 149 of 600 become transparent. At the scale of 0.4 they cover 60 pixels, from x
    // 40 to 99 of the control.
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 150; ++x)
            picture.setPixelColor(x, y, Qt::transparent);
    control->setPicture(picture);

    const QImage shot = parent.grab().toImage();
    // The picture covers x 40 to 279. So 39 lies just outside, 120 in the opaque red, 278 just
    // inside the right edge and 281 just beyond it. Column 50 falls in the transparent quarter.
    EXPECT_EQ(shot.pixelColor(39, 120), QColor(Qt::blue));
    EXPECT_EQ(shot.pixelColor(120, 120), QColor(Qt::red));
    EXPECT_EQ(shot.pixelColor(278, 120), QColor(Qt::red));
    EXPECT_EQ(shot.pixelColor(281, 120), QColor(Qt::blue));
    // The picture's transparent left quarter shows what lies beneath.
    EXPECT_EQ(shot.pixelColor(50, 120), QColor(Qt::blue));
}

TEST(ImageControlTest, AutoSizeTakesThePicturesSize) {
    ImageControl control;
    control.resize(10, 10);
    control.setPicture(filled({64, 48}, Qt::red));
    // Without auto size a picture leaves the control's size alone. Turning it on resizes at once
    // to the picture already set, and a later picture resizes again.
    EXPECT_EQ(control.size(), QSize(10, 10));
    control.setAutoSize(true);
    EXPECT_EQ(control.size(), QSize(64, 48));
    control.setPicture(filled({30, 20}, Qt::green));
    EXPECT_EQ(control.size(), QSize(30, 20));
    EXPECT_EQ(control.picture()->size(), QSize(30, 20));
}

} // namespace
