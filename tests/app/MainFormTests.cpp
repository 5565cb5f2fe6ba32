// The main window: the grid's rules, the splash's closing rule, start-up against the fake
// "PowerPoint.Application", the close question and the Exit button.
#include "Application.h"
#include "Dialogs.h"
#include "FakePowerPoint.h"
#include "InitUnit.h"
#include "MainUnit.h"
#include "PlannerTestSupport.h"
#include "ServerImport.h"
#include "SplashUnit.h"
#include "StandInProcess.h"
#include "TestFiles.h"
#include "TestModules.h"
#include "ThumbnailFrameUnit.h"

#include "ModalHelper.h"

#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>

using kavlo::fake::FakePowerPoint;
using kavlo::system::ProcessHandle;
using kavlo::system::ProcessShare;
using kavlo::test::RecordOf;
using kavlo::widgets::Application;
using kavlo::widgets::FileDialog;
using kavlo::widgets::MessageBox;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// ---- Rules of the grid ----------------------------------------------------------------

TEST(Grid, ResolutionChoice) {
    // The exact rows show which size some indexes stand for: 0 is 1280 x 1024, 1 is 1366 x 768 and
    // 5 is 1680 x 1050. So 1920 x 1080 gives 5 because 1680 x 1050 fits inside it, and 1920 x 1050
    // gives 5 because the heights agree. When nothing fits, as at 800 x 600, the result is 0 and
    // not an error value, so a caller still gets a usable index.
    struct Case {
        int width, height, index;
    } cases[] = {
        {1280, 1024, 0}, {1366, 768, 1},  {1680, 1050, 5}, // exact
        {1440, 1080, 3},                                   // same width, lower
        {1920, 1050, 5},                                   // same height, narrower
        {1920, 1080, 5}, {2560, 1440, 6}, {1600, 1100, 3}, // fitting
        {1024, 768, 0},  {800, 600, 0},                    // nothing fits
        {1500, 1200, 3}, {1440, 1000, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChooseResolutionIndex(c.width, c.height), c.index) << c.width << "x" << c.height;
}

// The places come row by row, so the first `columns` entries hold the left edge of each column.
// The second bound keeps a short list from being read past its end; the matcher then fails on the
// missing values.
std::vector<int> Xs(const std::vector<QPoint>& places, int columns) {
    std::vector<int> xs;
    for (int c = 0; c < columns && c < static_cast<int>(places.size()); ++c)
        xs.push_back(places[c].x());
    return xs;
}

// Steps through the list a whole row at a time, so it picks the first frame of each row. `columns`
// must be above zero, or the index would not advance on a list that has entries.
std::vector<int> Ys(const std::vector<QPoint>& places, int columns) {
    std::vector<int> ys;
    for (std::size_t i = 0; i < places.size(); i += columns)
        ys.push_back(places[i].y());
    return ys;
}

TEST(Grid, FramePlacesAt1280x1024) {
    // Outer 1280 x 1024, client 1274 x 998, buttons at 928: margins 6 and 70.
    const auto level1 = GridFramePlaces(1, 3, 2, 1280, 1024, 0, 0, 6, 70);
    // The numbers fit frames of 352 x 320 with equal gaps on both sides of each: (1280 - 6 - 3 *
    // 352) / 4 is 54.5, cut to 54, and the next column follows 352 + 54 = 406 further on.
    // Downwards, (1024 - 70 - 2 * 320) / 3 is cut to 104, which gives the step of 424.
    EXPECT_THAT(Xs(level1, 3), ElementsAre(54, 460, 866));
    EXPECT_THAT(Ys(level1, 3), ElementsAre(104, 528));
    const auto level2 = GridFramePlaces(2, 4, 3, 1280, 1024, 0, 0, 6, 70);
    // Four frames of 320 are wider than the 1274 left after the margin: -6 / 5 is cut to a gap of
    // -1, so the first column starts at -1 and the step is 319.
    EXPECT_THAT(Xs(level2, 4), ElementsAre(-1, 318, 637, 956));
    EXPECT_THAT(Ys(level2, 4), ElementsAre(16, 328, 640));
    EXPECT_EQ(level2.back().y() + 296, 936); // 8 pixels into the button band at 928
}

TEST(Grid, FramePlacesAt1024x768OverlapWithNegativeGap) {
    const auto places = GridFramePlaces(1, 3, 2, 1024, 768, 0, 0, 6, 70);
    // With the same 352 wide frames the gap is (1024 - 6 - 1056) / 4 = -9.5, which is cut towards
    // zero to -9, not rounded down to -10. The step is then 343, so neighbours overlap by 9
    // pixels. The height still has room, with a gap of 19.
    EXPECT_THAT(Xs(places, 3), ElementsAre(-9, 334, 677));
    EXPECT_THAT(Ys(places, 3), ElementsAre(19, 358));
}

// A count of zero and a negative one both give an empty list. Each call spoils one count and keeps
// the other valid, so both are covered on their own.
TEST(Grid, NoFramesWithoutRowsOrColumns) {
    EXPECT_TRUE(GridFramePlaces(1, 0, 2, 1280, 1024, 0, 0, 6, 70).empty());
    EXPECT_TRUE(GridFramePlaces(1, 3, -1, 1280, 1024, 0, 0, 6, 70).empty());
}

TEST(Grid, LevelDecision) {
    // `lower` is the capacity of the level below, 0 when there is none, and `last` is the highest
    // filled position. Growth goes by the number filled: five of six grows, while four with the
    // last at 6 stays. Shrinking needs both that `last` fits the lower level and that the lower
    // level would not be due to grow again at once: five frames at level 2 stay, since level 1
    // would send them straight back.
    struct Case {
        const char* what;
        int level, levelCount, capacity, lower, filled, last, next;
    } cases[] = {
        // 1280 x 1024: capacities 6 and 12.
        {"five of six filled grows", 1, 2, 6, 0, 5, 5, 2},
        {"four of six stays", 1, 2, 6, 0, 4, 6, 1},
        {"at level 2 with 1 and 7 stays", 2, 2, 12, 6, 2, 7, 2},
        {"at level 2 with 1 and 6 shrinks", 2, 2, 12, 6, 2, 6, 1},
        {"empty level 2 shrinks", 2, 2, 12, 6, 0, 0, 1},
        {"five at level 2 would leave one free", 2, 2, 12, 6, 5, 5, 2},
        {"full last level stays", 2, 2, 12, 6, 12, 12, 2},
        // 1366 x 768: capacities 6 and 8.
        {"1366: fifth grows", 1, 2, 6, 0, 5, 5, 2},
        {"1366: five at level 2 stays", 2, 2, 8, 6, 5, 5, 2},
        {"1366: seven at level 2 stays", 2, 2, 8, 6, 7, 8, 2},
        // One level only (1600 x 1200).
        {"single level never grows", 1, 1, 12, 0, 12, 12, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NextGridLevel(c.level, c.levelCount, c.capacity, c.lower, c.filled, c.last), c.next)
            << c.what;
}

// The switch is matched without regard to case but only with a single dash, and the path comes
// back exactly as typed. The last pair wins, and a switch with nothing after it is ignored. An
// argument taken as a value is used up: in "-ld -ld c.kvl" the second "-ld" is the plan's name, so
// it does not go on to claim "c.kvl".
TEST(CommandLine, PlanArgument) {
    using Args = std::vector<std::string>;
    struct Case {
        Args args;
        std::string plan;
    } cases[] = {
        {{}, ""},
        {{"-ld", "/plans/Show.kvl"}, "/plans/Show.kvl"},
        {{"-LD", "a.kvl"}, "a.kvl"},
        {{"-Ld", "a.kvl"}, "a.kvl"},
        {{"/ld", "a.kvl"}, ""},
        {{"--ld", "a.kvl"}, ""},
        {{"x", "-ld"}, ""},
        {{"-ld", "a.kvl", "-ld", "b.kvl"}, "b.kvl"},
        {{"-ld", "-ld", "c.kvl"}, "-ld"},
        {{"-ld", "plans/Rel.kvl"}, "plans/Rel.kvl"},
        {{"-lD", "Ümlaut.KVL"}, "Ümlaut.KVL"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindPlanArgument(c.args), c.plan) << ::testing::PrintToString(c.args);
}

// ---- The splash ----------------------------------------------------------------------------

class Splash : public ::testing::Test {
protected:
    // The show time belongs to the class and not to one splash, so it outlasts the test. TearDown
    // sets 5000 again so that later tests in this process do not run with the short time.
    void SetUp() override { TSplashForm::SetShowTime(300); }
    void TearDown() override { TSplashForm::SetShowTime(5000); }
};

TEST_F(Splash, StaysUntilItsTimeWhenReadyEarly) {
    TSplashForm splash;
    QElapsedTimer clock;
    clock.start();
    splash.ShowSplash();
    EXPECT_TRUE(splash.isVisible());
    splash.WaitUntilClosed();
    EXPECT_FALSE(splash.isVisible());
    // The clock starts before the splash is shown, so it covers the whole show time of 300 ms. The
    // ten milliseconds less leave room for a timer that fires slightly early.
    EXPECT_GE(clock.elapsed(), 290);
}

TEST_F(Splash, HidesAtOnceWhenReadyLate) {
    TSplashForm splash;
    splash.ShowSplash();
    // Longer than the 300 ms show time, so the only thing still missing is that start-up is ready,
    // which WaitUntilClosed reports.
    QTest::qWait(450);
    EXPECT_TRUE(splash.isVisible()); // the time has passed, start-up is not ready
    QElapsedTimer clock;
    clock.start();
    splash.WaitUntilClosed();
    EXPECT_FALSE(splash.isVisible());
    // The limit is below the 300 ms show time, so a wait that began a second full period would
    // fail here.
    EXPECT_LT(clock.elapsed(), 250);
}

TEST_F(Splash, NotReadyKeepsItVisible) {
    TSplashForm splash;
    splash.ShowSplash();
    splash.SetReadyToClose(false);
    QTest::qWait(450);
    EXPECT_TRUE(splash.isVisible());
    // No events are processed between this call and the check, so the call itself has to hide the
    // splash once the time has passed.
    splash.SetReadyToClose(true);
    EXPECT_FALSE(splash.isVisible());
}

TEST_F(Splash, NeverShownReturnsAtOnceAndStatusLineIsCut) {
    TSplashForm splash;
    EXPECT_EQ(splash.ProgressLabel->text(), QString());
    EXPECT_EQ(splash.size(), QSize(384, 283));
    // ShowSplash was not called, so there is no show time to wait for; a wait that blocked here
    // would hang the test.
    splash.WaitUntilClosed();
    EXPECT_FALSE(splash.isVisible());
    // Two hundred wide letters need far more than the label's 368 pixels. The label must keep its
    // place and its single line, so a long file name in the status cannot push the form's layout
    // about.
    splash.SetStatusText(std::string(200, 'W'));
    EXPECT_EQ(splash.ProgressLabel->geometry(), QRect(8, 264, 368, 13));
    EXPECT_FALSE(splash.ProgressLabel->wordWrap());
}

// ---- Start-up and shut-down with the fake office ---------------------------------------------

using kavlo::test::StandInProcess;

class StartUp : public kavlo::test::PlannerTest {
protected:
    // The whole start-up runs in the window's constructor, so whatever the office should report or
    // refuse, and any answer to a message box, must be set before this is called. The check notes
    // the process id it is asked about and accepts it; it captures the fixture, so the window must
    // not outlive the test.
    std::unique_ptr<TMainForm> start(std::vector<std::string> args = {}) {
        return std::make_unique<TMainForm>(std::move(args), [this](const auto&, pid_t pid) {
            checkedPids.push_back(pid);
            return true;
        });
    }

    // The argument of registerClass picks the route: with true, GetActiveObject finds a running
    // office; with false it finds none and CreateObject follows.
    FakePowerPoint ppt;
    std::vector<pid_t> checkedPids;
};

TEST_F(StartUp, AttachesToRunningOfficeAndLeavesItRunning) {
    // A real process plays the office. It is declared outside the window's block, so that its fate
    // can still be read after the window has gone.
    StandInProcess office;
    ppt.setProcessId(office.pid());
    ppt.registerClass(true);
    {
        auto form = start();
        EXPECT_FALSE(Application::Terminated());
        EXPECT_FALSE(form->StartedPowerPoint());
        EXPECT_TRUE(form->PowerPointProcess().isOpen());
        EXPECT_EQ(form->PowerPointProcess().pid(), office.pid());
        // Frames() is null when start-up failed, so this has to stop the test before the pointer
        // is used.
        ASSERT_TRUE(form->Frames());
        EXPECT_EQ(form->Frames()->size(), 6u); // the offscreen screen has no entry of its own: 1280 x 1024
        EXPECT_EQ(form->Level(), 1);
        // The matcher wants exactly these calls in this order, so a CreateObject after a
        // successful attach would fail the test.
        EXPECT_THAT(ppt.log()->lines(),
                    ElementsAre("GetActiveObject", "Application.Run(KavloPresenter!GetProcessId,0)"));
        EXPECT_TRUE(checkedPids.empty()); // only an office started here is checked
        EXPECT_EQ(SplashForm->ProgressLabel->text(), QString()) << "no status when attached";
    }
    EXPECT_TRUE(office.running());
    EXPECT_TRUE(MessageBox::shown().isEmpty());
}

TEST_F(StartUp, StartsOfficeAndEndsItsProcessAtExit) {
    StandInProcess office;
    ppt.setProcessId(office.pid());
    ppt.registerClass(false);
    {
        auto form = start();
        EXPECT_FALSE(Application::Terminated());
        EXPECT_TRUE(form->StartedPowerPoint());
        EXPECT_THAT(ppt.log()->lines(), ElementsAre("GetActiveObject", "CreateObject",
                                                    "Application.Run(KavloPresenter!GetProcessId,0)"));
        EXPECT_THAT(checkedPids, ElementsAre(office.pid()));
        EXPECT_EQ(SplashForm->ProgressLabel->text(), "Status: Starting Microsoft Office PowerPoint...");
    }
    // Read only after the block, because it is the window's destruction that ends the office.
    EXPECT_TRUE(office.endedByKill());
}

TEST_F(StartUp, NoOfficeShowsTheMessageAndNeverTheWindow) {
    ppt.setCreateFailure("no office installed");
    ppt.registerClass(false);
    // The answer must be waiting before start(), since the message box is shown from inside the
    // constructor.
    MessageBox::setNextAnswer(QMessageBox::Ok);
    auto form = start();
    EXPECT_TRUE(Application::Terminated());
    EXPECT_FALSE(Application::ShowMainForm());
    ASSERT_EQ(MessageBox::shown().size(), 1);
    EXPECT_EQ(MessageBox::shown()[0].text, "Unable to start Microsoft Office PowerPoint.");
    EXPECT_EQ(MessageBox::shown()[0].caption, "Kavlo Planner");
    EXPECT_EQ(MessageBox::shown()[0].icon, QMessageBox::Critical);
    EXPECT_EQ(form->Frames(), nullptr);
}

// The window says nothing; one line on the standard error names the macro and the way to
// add it.
TEST_F(StartUp, FailingMacroEndsSilently) {
    StandInProcess office;
    ppt.setProcessId(office.pid());
    ppt.failOn("Application.Run", 1, "Macro not found");
    ppt.registerClass(false);
    {
        ::testing::internal::CaptureStderr();
        auto form = start();
        const std::string said = ::testing::internal::GetCapturedStderr();
        // Other code may write to the standard error as well, so only the program's own line is
        // cut out and examined.
        const auto at = said.find("kavlo-planner: ");
        // Must be fatal: substr throws when it is given npos as its start.
        ASSERT_NE(at, std::string::npos) << said;
        // If the line has no newline, the length becomes larger than what is left, and substr
        // takes the rest of the text.
        EXPECT_THAT(said.substr(at, said.find('\n', at) - at),
                    AllOf(HasSubstr("KavloPresenter!GetProcessId"), HasSubstr("Macro not found"),
                          HasSubstr("KavloPresenter.oxt")));
        EXPECT_TRUE(Application::Terminated());
        EXPECT_FALSE(Application::ShowMainForm());
        EXPECT_TRUE(MessageBox::shown().isEmpty());
        EXPECT_EQ(form->Frames(), nullptr);
        // The process id is the macro's answer, so when the macro fails there is no process to
        // open.
        EXPECT_FALSE(form->PowerPointProcess().isOpen());
    }
    // No handle was held, so the office that was started is not ended.
    EXPECT_TRUE(office.running());
}

TEST_F(StartUp, OfficeProcessThatFailsTheCheckIsNotEnded) {
    StandInProcess office;
    ppt.setProcessId(office.pid());
    ppt.registerClass(false);
    {
        // Built directly instead of through start(), whose check accepts everything. A refused
        // process is not held, so the window has nothing to end when it goes.
        TMainForm form({}, [](const auto&, pid_t) { return false; });
        EXPECT_FALSE(form.PowerPointProcess().isOpen());
    }
    EXPECT_TRUE(office.running());
}

// ---- The office shared with other planners ---------------------------------------------------

// The real share in the test's private runtime folder, joined as the program joins it.
class SharedOffice : public StartUp {
protected:
    static constexpr const char* kShare = "KavloOffice.test";

    // Accepts any process, as the tests here are about the share and not the check. `endWaitMs`
    // limits how long the session waits for the office to end, so a test with an office that does
    // not end can keep it short.
    std::unique_ptr<TMainForm> startSharing(int endWaitMs = 5000) {
        auto session = std::make_unique<TOfficeSession>([](const auto&, pid_t) { return true; },
                                                        std::make_unique<ProcessShare>(kShare), endWaitMs);
        return std::make_unique<TMainForm>(std::vector<std::string>{}, std::move(session));
    }
    // This must match the path that the share writes. With a wrong path recorded() would be empty
    // and the checks for no record would pass for nothing; the tests that compare with RecordOf
    // guard against that.
    std::string record() const { return dir.file(std::string("kavlo/") + kShare + ".process"); }
    // The record's text; empty when there is none.
    std::string recorded() const {
        // A file that cannot be opened yields no characters, so a missing record and an empty one
        // look alike to the tests.
        std::ifstream file(record());
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }
};

TEST_F(SharedOffice, AttachedOfficeIsNeitherRecordedNorEnded) {
    StandInProcess office;
    ppt.setProcessId(office.pid());
    ppt.registerClass(true);
    {
        auto form = startSharing();
        ASSERT_TRUE(form->PowerPointProcess().isOpen());
        // Checked while the planner is still running: a record made now would let the last planner
        // end an office that no planner started.
        EXPECT_EQ(recorded(), "");
    }
    EXPECT_TRUE(office.running()) << "the user's own office";
    EXPECT_EQ(recorded(), "");
}

// Alone, the planner ends the office it started; with another planner on it, it leaves it
// to that one, which ends it as the last.
TEST_F(SharedOffice, StartedOfficeIsEndedByTheLastPlanner) {
    for (const bool alone : {true, false}) {
        SCOPED_TRACE(alone ? "alone" : "with another planner");
        StandInProcess office;
        ppt.setProcessId(office.pid());
        ppt.registerClass(false);
        // Joined before the planner starts and kept until after it has gone, so the planner finds
        // itself not the last one when it leaves.
        std::optional<ProcessShare> other;
        if (!alone)
            other.emplace(kShare);
        {
            auto form = startSharing();
            EXPECT_EQ(recorded(), RecordOf(office.pid()));
        }
        if (!alone) {
            EXPECT_TRUE(office.running()) << "another planner still uses it";
            // The record has to stay, as it tells the last planner which process is to be ended.
            EXPECT_EQ(recorded(), RecordOf(office.pid()));
            // The other planner did not start the office, so it opens the process by its id before
            // it leaves. Being the last on the share, its leaving ends the office, and both rounds
            // then meet the same checks.
            ProcessHandle reached = ProcessHandle::Open(office.pid());
            EXPECT_TRUE(other->Leave(reached, false, 5000));
        }
        EXPECT_TRUE(office.endedByKill());
        EXPECT_EQ(recorded(), "");
    }
}

// A record that an earlier planner left: the last planner ends the office that it names, and
// nothing when it names an earlier process of the same id (whose id the user's office got).
TEST_F(SharedOffice, RecordedOfficeIsEndedOnlyWhenTheRecordNamesIt) {
    // The shift changes the start that the record gives while the process id stays the same. With
    // 0 the record fits the office and it is ended; with -1 it names an earlier process, and the
    // office must survive.
    for (const long startShift : {0L, -1L}) {
        SCOPED_TRACE(startShift == 0 ? "the record names this office"
                                     : "the record names an earlier process");
        StandInProcess office;
        ppt.setProcessId(office.pid());
        // The planner only attaches, so it has no reason of its own to end this office; if it
        // ends, the record was the cause.
        ppt.registerClass(true);
        {
            auto form = startSharing();
            // Written after the planner has joined and before it leaves, so that it is there to be
            // read on leaving. The temporary stream closes at the end of the statement, which puts
            // the text into the file before the window is destroyed.
            std::ofstream(record()) << RecordOf(office.pid(), startShift);
        }
        EXPECT_EQ(office.running(), startShift != 0);
        // The record goes in both rounds: one that names an earlier process is of no use to a
        // later planner either.
        EXPECT_EQ(recorded(), "");
    }
}

TEST_F(SharedOffice, OfficeThatOutlivesTheWaitKeepsItsRecordForTheNextPlanner) {
    StandInProcess office(StandInProcess::HeldAtExit);
    if (!office.ready())
        GTEST_SKIP() << "no process can be held at its exit here (tracing is not allowed)";
    ppt.setProcessId(office.pid());
    ppt.registerClass(false);
    // The window is built and destroyed in this one statement. The wait of 200 ms runs out while
    // the process is held, and keeps the test from taking the default five seconds.
    startSharing(200).reset();
    EXPECT_TRUE(office.running()) << "held at its exit";
    EXPECT_EQ(recorded(), RecordOf(office.pid()));
    office.release();
}

// ---- The window at work ---------------------------------------------------------------------

class MainWindow : public StartUp {
protected:
    // No process stands behind the office in these tests, hence the id 0. The window must be
    // exposed before mouse events are sent through it, and a fatal failure here keeps the test's
    // body from running.
    void SetUp() override {
        StartUp::SetUp();
        ppt.setProcessId(0);
        ppt.registerClass(true);
        form = start();
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }
    // The window goes first because the base class's TearDown runs before any member is destroyed,
    // and would otherwise clean up under a live window.
    void TearDown() override {
        form.reset();
        StartUp::TearDown();
    }

    // Positions count from 1 and the list from 0. The list is fetched on each call, so this
    // follows a change of level.
    TThumbnailFrame& frame(int position) { return *(*form->Frames())[position - 1]; }
    void fill(int position) {
        // The pixels are left unset, since the tests ask only whether a frame has a picture.
        const QImage picture(40, 30, QImage::Format_RGB32);
        frame(position).SetThumbnail(&picture);
    }
    // A click on a filled frame removes its slide and marks the plan modified.
    void modify() {
        // The frame must be filled first, as only a click on a filled frame removes a slide. A
        // failed ASSERT leaves just this helper; the calling test goes on.
        fill(1);
        QTest::mouseClick(frame(1).ThumbnailImage, Qt::LeftButton);
        ASSERT_TRUE(form->Modified());
    }
    bool closeWindow() {
        form->close();
        return !form->isVisible();
    }

    std::unique_ptr<TMainForm> form;
};

// A name typed into the save dialog in a folder that does not exist is refused, and the
// dialog asks again; cancelled then, nothing is written and the plan stays modified.
TEST_F(MainWindow, SaveDialogRefusesAFolderThatDoesNotExist) {
    modify();
    MessageBox::setNextAnswer(QMessageBox::Ok);
    bool askedAgain = false;
    // Registered before the click, because the click returns only after the dialog has closed. The
    // captured locals are therefore still alive when this runs.
    kavlo::widgets::testing::whenModalShown([&](QWidget* window) {
        auto* dialog = qobject_cast<QFileDialog*>(window);
        auto* edit = window->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        // An unexpected window is closed so that its modal loop ends; `askedAgain` then stays
        // false and the test fails instead of hanging.
        if (!dialog || !edit) {
            window->close();
            return;
        }
        dialog->setDirectory(QString::fromStdString(dir.path().string()));
        edit->setText(QStringLiteral("Missing/Show"));
        QTest::keyClick(edit, Qt::Key_Return);
        // Still visible after Return means that the dialog did not accept the name. The message
        // box has been answered by then, within the key click.
        askedAgain = dialog->isVisible();
        dialog->reject();
    });
    QTest::mouseClick(form->SaveImage, Qt::LeftButton);
    EXPECT_TRUE(askedAgain);
    ASSERT_EQ(MessageBox::shown().size(), 1);
    EXPECT_TRUE(MessageBox::shown()[0].text.endsWith(
        QStringLiteral("\nPath does not exist.\nCheck the path and try again.")))
        << MessageBox::shown()[0].text.toStdString();
    EXPECT_EQ(form->PlanFileName(), "");
    EXPECT_TRUE(form->Modified());
}

TEST_F(MainWindow, ButtonsSitInTheBottomRightCorner) {
    EXPECT_EQ(form->ExitImage->size(), QSize(109, 54));
    EXPECT_EQ(form->SaveImage->size(), QSize(90, 54));
    // QRect::right() is x + width - 1, so adding 1 gives the first pixel beyond the button;
    // bottom() works the same way.
    EXPECT_EQ(form->ExitImage->geometry().right() + 1, form->width() - 16);
    EXPECT_EQ(form->ExitImage->geometry().bottom() + 1, form->height() - 16);
    EXPECT_EQ(form->SaveImage->geometry().right() + 1, form->ExitImage->x() - 16);
    EXPECT_EQ(form->SaveImage->y(), form->ExitImage->y());
}

TEST_F(MainWindow, GridGrowsAndShrinksCarryingThumbnails) {
    // Position 4 is left empty on purpose: five of six is enough to grow, and the gap shows that
    // each picture keeps its position instead of moving up.
    for (int p : {1, 2, 3, 5, 6})
        fill(p);
    // The timer's handler is called directly, so each step decides the level once and the test
    // need not wait for the timer.
    form->RedimSelectorTimerTimer();
    ASSERT_EQ(form->Level(), 2);
    ASSERT_EQ(form->Frames()->size(), 12u);
    for (int p = 1; p <= 12; ++p) {
        EXPECT_EQ(frame(p).IsFilled(), p != 4 && p <= 6) << p;
        EXPECT_EQ(frame(p).Tag(), p);
        EXPECT_EQ(frame(p).FrameSize(), 2);
        EXPECT_TRUE(frame(p).AddRemoveMode());
    }
    form->RedimSelectorTimerTimer(); // five of twelve filled: stays
    EXPECT_EQ(form->Level(), 2);
    frame(2).SetThumbnail(nullptr);
    frame(3).SetThumbnail(nullptr);
    fill(7);
    form->RedimSelectorTimerTimer(); // 1, 5, 6, 7: position 7 holds it at level 2
    EXPECT_EQ(form->Level(), 2);
    // Now 1, 5 and 6 are left: the highest fits the six places of level 1, and three are too few
    // to make it grow again.
    frame(7).SetThumbnail(nullptr);
    form->RedimSelectorTimerTimer();
    ASSERT_EQ(form->Level(), 1);
    ASSERT_EQ(form->Frames()->size(), 6u);
    for (int p = 1; p <= 6; ++p)
        EXPECT_EQ(frame(p).IsFilled(), p == 1 || p == 5 || p == 6) << p;
}

TEST_F(MainWindow, SetLevelRefusesLevelsThatDoNotExist) {
    const TFrameList* before = form->Frames();
    // 1 is the level already shown, and the others lie outside the two levels of this resolution.
    // The same list pointer afterwards shows that the grid was left in place.
    for (int level : {1, 0, 3, -1})
        form->SetLevel(level);
    EXPECT_EQ(form->Frames(), before);
    EXPECT_EQ(form->Level(), 1);
}

TEST_F(MainWindow, ClickOnFilledFrameRemovesAtOnce) {
    // The plan's entry is given a file and a slide first, otherwise finding it empty after the
    // click would prove nothing. Position 1 is entry 0 of Slides; the click clears the entry and
    // keeps it in the list, marked as modified.
    SetDesignerParams(form->PlanDesigner(), 1, "/decks/A.pptx", "/decks/A.kavlo", nullptr, 2);
    modify();
    EXPECT_FALSE(frame(1).IsFilled());
    EXPECT_EQ(frame(1).ShownPictureId(), 1117);
    const TDesignerSlide& entry = form->PlanDesigner()->Slides.at(0);
    EXPECT_EQ(entry.PresentationFile, "");
    EXPECT_EQ(entry.SlideIndex, 0);
    EXPECT_TRUE(entry.Modified);
    EXPECT_TRUE(MessageBox::shown().isEmpty());
}

// The user's double click, through the window: the first click empties the frame, the
// second press only shows the pressed look of the emptied frame.
TEST_F(MainWindow, DoubleClickOnFilledFrameOnlyEmptiesIt) {
    fill(1);
    std::vector<int> pressedLooks;
    QObject::connect(frame(1).ThumbnailImage, &kavlo::widgets::ImageControl::MouseDown, form.get(),
                     [&] { pressedLooks.push_back(frame(1).ShownPictureId()); });
    // A selection dialog, should one open, is cancelled so that the test goes on.
    bool dialogShown = false;
    // The double click would not return while a dialog is open. The timer still fires inside the
    // dialog's own loop, finds it as the active modal widget and cancels it.
    QTimer cancel;
    QObject::connect(&cancel, &QTimer::timeout, [&] {
        if (auto* dialog = qobject_cast<TSelectPPTForm*>(QApplication::activeModalWidget())) {
            dialogShown = true;
            dialog->CancelButton->click();
        }
    });
    cancel.start(10);
    // The events go to the window and not to the image, so Qt itself finds the widget under the
    // point; the centre must therefore be in the form's coordinates.
    const QPoint centre =
        frame(1).ThumbnailImage->mapTo(form.get(), frame(1).ThumbnailImage->rect().center());
    QTest::mouseDClick(form->windowHandle(), Qt::LeftButton, {}, centre);
    EXPECT_FALSE(dialogShown);
    EXPECT_FALSE(frame(1).IsFilled());
    EXPECT_TRUE(form->Modified());
    EXPECT_THAT(pressedLooks, ElementsAre(1112, 1118)); // filled pressed, then empty pressed
    EXPECT_EQ(frame(1).ShownPictureId(), 1117);
}

TEST_F(MainWindow, ClosesAtOnceWithoutChanges) {
    EXPECT_TRUE(closeWindow());
    EXPECT_TRUE(MessageBox::shown().isEmpty());
}

TEST_F(MainWindow, CloseQuestionAnswers) {
    struct Case {
        const char* what;
        QMessageBox::StandardButton answer;
        bool chooseFile;
        bool closes;
    } cases[] = {
        {"No closes without saving", QMessageBox::No, false, true},
        {"Cancel keeps it open", QMessageBox::Cancel, false, false},
        {"Yes with the file choice cancelled keeps it open", QMessageBox::Yes, false, false},
        {"Yes with a file saves and closes", QMessageBox::Yes, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The old window is destroyed before the new one is built. Assigning alone would create
        // the new one first, and two would exist at the same time.
        form.reset();
        form = start();
        form->show();
        modify();
        MessageBox::clearShown();
        MessageBox::setNextAnswer(c.answer);
        const std::string plan = dir.file("Show.kvl");
        // A file name is set only when the save dialog will ask for it, so none is left over for a
        // later case. An empty name stands for a cancelled dialog.
        if (c.answer == QMessageBox::Yes)
            FileDialog::setNextFileName(c.chooseFile ? QString::fromStdString(plan) : QString());
        EXPECT_EQ(closeWindow(), c.closes);
        ASSERT_GE(MessageBox::shown().size(), 1);
        const auto& question = MessageBox::shown()[0];
        EXPECT_EQ(question.text, "Kavlo Plan has changed. Save it?");
        EXPECT_EQ(question.caption, "Kavlo Planner");
        EXPECT_EQ(question.icon, QMessageBox::Information);
        EXPECT_EQ(question.buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        EXPECT_EQ(question.defaultButton, QMessageBox::Yes);
        EXPECT_TRUE(form->Modified()); // the question never clears it
        EXPECT_EQ(std::filesystem::exists(plan), c.chooseFile);
        // The next case must start without the file, or its check would see this one's. Removing a
        // file that is not there is no error.
        std::filesystem::remove(plan);
    }
}

TEST_F(MainWindow, ExitWithRightButtonShowsPressedLookAndDoesNotClose) {
    const QImage up = *form->ExitUpImage->picture();
    const QImage down = *form->ExitDownImage->picture();
    // If the two pictures were equal, the checks below could not tell the pressed look from the
    // normal one.
    ASSERT_NE(up, down);
    QTest::mousePress(form->ExitImage, Qt::RightButton);
    EXPECT_EQ(*form->ExitImage->picture(), down);
    QTest::mouseRelease(form->ExitImage, Qt::RightButton);
    EXPECT_EQ(*form->ExitImage->picture(), up);
    EXPECT_TRUE(form->isVisible());
    QTest::mouseClick(form->ExitImage, Qt::LeftButton);
    EXPECT_FALSE(form->isVisible());
}

TEST_F(MainWindow, SaveReleasedOutsideShowsItsNormalLookAndSavesNothing) {
    // With an unmodified plan a save click stops at a message, so the missing file dialog would
    // say nothing about where the button was released.
    modify();
    QTest::mousePress(form->SaveImage, Qt::RightButton);
    EXPECT_EQ(*form->SaveImage->picture(), *form->SaveDownImage->picture());
    QTest::mouseRelease(form->SaveImage, Qt::RightButton);
    QTest::mousePress(form->SaveImage, Qt::LeftButton);
    QTest::mouseRelease(form->SaveImage, Qt::LeftButton, {}, QPoint(-20, -20));
    EXPECT_EQ(*form->SaveImage->picture(), *form->SaveUpImage->picture());
    EXPECT_TRUE(FileDialog::shown().isEmpty());
    EXPECT_TRUE(form->Modified());
}

TEST_F(MainWindow, SaveWithoutChangesOnlySaysSo) {
    MessageBox::setNextAnswer(QMessageBox::Ok);
    QTest::mouseClick(form->SaveImage, Qt::LeftButton);
    ASSERT_EQ(MessageBox::shown().size(), 1);
    EXPECT_EQ(MessageBox::shown()[0].text, "Kavlo Plan has not been modified yet.");
    EXPECT_EQ(MessageBox::shown()[0].icon, QMessageBox::Information);
    EXPECT_TRUE(FileDialog::shown().isEmpty());
}

} // namespace

namespace {

// ---- A request to end during a save ---------------------------------------------------------

// The program's route: a TERM during the save's second task stops the save, the main
// loop ends, and the window's end ends the office that it started.
TEST_F(StartUp, ATermDuringASaveStopsItEndsTheLoopAndTheStartedOffice) {
    // Must come before the signal is raised: without a handler, SIGTERM ends the test program
    // itself.
    kavlo::test::WatchEndRequests();
    StandInProcess office;
    ppt.setProcessId(office.pid());
    ppt.registerClass(false);
    const std::string decks[] = {dir.file("First.pptx"), dir.file("Second.pptx"), dir.file("Third.pptx")};
    for (const std::string& deck : decks) {
        kavlo::test::WriteFile(deck, {1});
        ppt.addFile(kavlo::fake::NumberedDeck(deck, 2));
        kavlo::test::WriteModule(dir, GetDMFileName(deck), 1); // an older module
    }
    std::vector<std::vector<unsigned char>> older;
    // The contents before the save, to tell a replaced module from an untouched one afterwards.
    for (const std::string& deck : decks)
        older.push_back(kavlo::test::ReadFile(GetDMFileName(deck)));
    auto form = start();
    form->show();
    ASSERT_TRUE(form->StartedPowerPoint());
    kavlo::test::PlanToConvert(*form, {decks[0], decks[1], decks[2]});
    bool stagingDuringSecond = false;
    // Each deck has two slides, so exports 1 and 2 belong to the first deck and the third call
    // falls on the second deck's first slide. At that point one module is finished, one is half
    // written and one has not been begun.
    ppt.before(
        "Slide.Export",
        [&] {
            // Proves that a staged file really existed when the request came; otherwise its
            // absence after the save would mean nothing.
            stagingDuringSecond = std::filesystem::exists(GetDMFileName(decks[1]) + ".partial");
            std::raise(SIGTERM);
        },
        3);
    FileDialog::setNextFileName(QString::fromStdString(dir.file("Show.kvl")));

    // The click arrives inside the main loop, as in the program.
    EXPECT_EQ(kavlo::test::ExecWith([&] { QTest::mouseClick(form->SaveImage, Qt::LeftButton); }, 10000), 0)
        << "the loop ends";

    EXPECT_TRUE(Application::Terminated());
    EXPECT_TRUE(MessageBox::shown().isEmpty()) << "an end is no failure to show";
    EXPECT_TRUE(stagingDuringSecond);
    // Finished before the request, so it stays replaced. The second deck keeps its old module
    // because the new content had not yet taken its name.
    EXPECT_NE(kavlo::test::ReadFile(GetDMFileName(decks[0])), older[0]);
    EXPECT_EQ(kavlo::test::ReadFile(GetDMFileName(decks[1])), older[1]);
    EXPECT_FALSE(std::filesystem::exists(GetDMFileName(decks[1]) + ".partial"));
    EXPECT_EQ(kavlo::test::ReadFile(GetDMFileName(decks[2])), older[2]);
    for (const std::string& line : ppt.log()->lines())
        EXPECT_EQ(line.find("Third.pptx"), std::string::npos) << line;
    EXPECT_TRUE(ppt.openPresentations().empty());
    // Destroyed here rather than at the end of the test, so that the office's end can still be
    // checked.
    form.reset();
    EXPECT_TRUE(office.endedByKill()) << "the office it started is ended";
}

} // namespace
