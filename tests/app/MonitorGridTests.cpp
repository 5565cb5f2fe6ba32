// The started main window on one monitor: where its buttons and the frames of its first
// grid stand. ctest runs this program once per monitor size, each time on an offscreen
// screen of that size without window frames, as on a display without a window manager.
#include "Application.h"
#include "Dialogs.h"
#include "FakePowerPoint.h"
#include "MainUnit.h"
#include "PlannerTestSupport.h"
#include "ServerImport.h"
#include "ThumbnailFrameUnit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>
#include <vector>

using kavlo::fake::FakePowerPoint;
using kavlo::widgets::MessageBox;

namespace {

struct GridPlaces {
    int level;
    std::vector<int> columnLefts; // of the first row
    std::vector<int> rowTops;
};

struct Monitor {
    QSize size;
    QPoint exitPlace, savePlace;
    GridPlaces first;  // the grid after start-up
    GridPlaces beyond; // after loading a plan with a position beyond the first grid
};

// The Exit button 16 pixels from the bottom-right corner, Save 16 pixels left of it; the
// grids spread over the client width and the height above the 70-pixel button band.
const Monitor kMonitors[] = {
    {{1920, 1080},
     {1795, 1010},
     {1689, 1010},
     {1, {102, 556, 1010, 1464}, {123, 566}},
     {2, {128, 576, 1024, 1472}, {30, 356, 682}}},
    {{1366, 768},
     {1241, 698},
     {1135, 698},
     {1, {77, 506, 935}, {19, 358}},
     {2, {17, 354, 691, 1028}, {35, 366}}},
    // One level only: the grid stays as it is.
    {{1600, 1200},
     {1475, 1130},
     {1369, 1130},
     {1, {38, 428, 818, 1208}, {42, 404, 766}},
     {1, {38, 428, 818, 1208}, {42, 404, 766}}},
    {{1280, 1024},
     {1155, 954},
     {1049, 954},
     {1, {56, 464, 872}, {104, 528}},
     {2, {0, 320, 640, 960}, {16, 328, 640}}},
    {{1440, 900},
     {1315, 830},
     {1209, 830},
     {1, {96, 544, 992}, {63, 446}},
     {2, {32, 384, 736, 1088}, {79, 454}}},
    {{1440, 1050},
     {1315, 980},
     {1209, 980},
     {1, {96, 544, 992}, {113, 546}},
     {2, {32, 384, 736, 1088}, {23, 342, 661}}},
    {{1920, 1200},
     {1795, 1130},
     {1689, 1130},
     {1, {26, 404, 782, 1160, 1538}, {42, 404, 766}},
     {1, {26, 404, 782, 1160, 1538}, {42, 404, 766}}},
};

class StartedGrid : public kavlo::test::PlannerTest {
protected:
    void SetUp() override {
        PlannerTest::SetUp();
        const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
        for (const Monitor& m : kMonitors)
            if (m.size == screen)
                monitor = &m;
        ASSERT_TRUE(monitor) << "no places known for a monitor of " << screen.width() << " x "
                             << screen.height();
        if (const char* asked = std::getenv("KAVLO_TEST_MONITOR")) {
            ASSERT_EQ(QStringLiteral("%1x%2").arg(screen.width()).arg(screen.height()), QLatin1String(asked));
        }
        ppt.setProcessId(0);
        ppt.registerClass(true);
    }
    void TearDown() override {
        form.reset();
        PlannerTest::TearDown();
    }

    void start(std::vector<std::string> args = {}) {
        form = std::make_unique<TMainForm>(std::move(args));
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }

    // Every frame, row by row, at its column's left and its row's top.
    void expectPlaces(const GridPlaces& grid) {
        ASSERT_EQ(form->Level(), grid.level);
        std::vector<std::pair<int, int>> expected, actual;
        for (int top : grid.rowTops)
            for (int left : grid.columnLefts)
                expected.emplace_back(left, top);
        for (const TThumbnailFrame* frame : *form->Frames())
            actual.emplace_back(frame->x(), frame->y());
        EXPECT_EQ(actual, expected);
    }

    FakePowerPoint ppt;
    const Monitor* monitor = nullptr;
    std::unique_ptr<TMainForm> form;
};

TEST_F(StartedGrid, FirstGridAndButtonsStandWhereTheLayoutPutsThem) {
    start();
    EXPECT_EQ(form->frameGeometry(), QRect(QPoint(0, 0), monitor->size));
    EXPECT_EQ(form->ExitImage->pos(), monitor->exitPlace);
    EXPECT_EQ(form->SaveImage->pos(), monitor->savePlace);
    expectPlaces(monitor->first);
}

TEST_F(StartedGrid, NoFrameCoversTheButtonsAndSaveTakesItsClick) {
    start();
    // A frame over Save would take the click below and open the selection dialog.
    for (const TThumbnailFrame* frame : *form->Frames()) {
        ASSERT_FALSE(frame->geometry().intersects(form->SaveImage->geometry()))
            << "position " << frame->Tag();
        ASSERT_FALSE(frame->geometry().intersects(form->ExitImage->geometry()))
            << "position " << frame->Tag();
    }
    // Through the window, as the user clicks: the widget under the pointer gets it.
    MessageBox::setNextAnswer(QMessageBox::Ok);
    QTest::mouseClick(form->windowHandle(), Qt::LeftButton, {}, form->SaveImage->geometry().center());
    ASSERT_EQ(MessageBox::shown().size(), 1);
    EXPECT_EQ(MessageBox::shown()[0].text, "Kavlo Plan has not been modified yet.");
}

TEST_F(StartedGrid, PlanBeyondTheFirstGridIsLaidOutOverTheSameArea) {
    // A plan whose only entry, with its picture, lies one position past the first grid.
    const int position =
        static_cast<int>(monitor->first.columnLefts.size() * monitor->first.rowTops.size()) + 1;
    const std::string plan = dir.file("Beyond.kvl");
    QImage picture(320, 240, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_NO_FATAL_FAILURE(kavlo::test::WritePicturePlan(plan, position, dir.file("Q3.kavlo"), picture));

    start({"-ld", plan});
    EXPECT_EQ(form->ExitImage->pos(), monitor->exitPlace);
    expectPlaces(monitor->beyond);
    // A grid of a single level has no place for it: the entry stays, unseen.
    const bool placed = position <= static_cast<int>(form->Frames()->size());
    for (const TThumbnailFrame* frame : *form->Frames())
        EXPECT_EQ(frame->IsFilled(), placed && frame->Tag() == position) << "position " << frame->Tag();
}

} // namespace
