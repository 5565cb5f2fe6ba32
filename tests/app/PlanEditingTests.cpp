// Editing, saving and loading plans in the main window, against the fake
// "PowerPoint.Application" and the real designer server library on real files.
#include "Application.h"
#include "Dialogs.h"
#include "FakePowerPoint.h"
#include "FinalSaveUnit.h"
#include "MainUnit.h"
#include "PlannerTestSupport.h"
#include "SelectPPTUnit.h"
#include "ServerImport.h"
#include "SplashUnit.h"
#include "TestFiles.h"
#include "TestPictures.h"
#include "ThumbnailFrameUnit.h"
#include "UtilsUnit.h"

#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

using kavlo::fake::FakeDeck;
using kavlo::fake::FakePowerPoint;
using kavlo::test::DialogChoice;
using kavlo::widgets::Application;
using kavlo::widgets::FileDialog;
using kavlo::widgets::MessageBox;
namespace fs = std::filesystem;

namespace {

FakeDeck Deck(const std::string& fullName, int slideCount) {
    return kavlo::fake::NumberedDeck(fullName, slideCount);
}

// Each test drives a real main window against the fake PowerPoint and real files below dir. Clicks
// go through frame() and click(), file and message dialogs take answers queued beforehand, and
// entry() reads what the plan then holds. An answer must be queued before the action that opens
// its dialog, because the action runs to its end inside the call.
class PlanEditing : public kavlo::test::PlannerTest {
protected:
    // The base class goes first because dir is used right after it. The names Q3 and q3, and plans
    // and Plans, have to be different files and folders, so these tests need a file system that
    // tells letter case apart.
    void SetUp() override {
        PlannerTest::SetUp();
        for (const char* folder : {"talks", "plans", "plans/2008", "Plans"})
            fs::create_directories(dir.file(folder));
        for (const std::string& deck : {talk("Q3"), talk("q3"), talk("Q4"), dir.file("plans/Q3.pptx"),
                                        dir.file("plans/2008/Q3.pptx"), dir.file("Plans/Q3.pptx")}) {
            // A deck exists twice: as a real file, so that it is found on disk, and as five slides
            // in the fake, which answers when it is opened.
            std::ofstream(deck) << "deck";
            ppt.addFile(Deck(deck, 5));
        }
        ppt.registerClass(true);
    }
    // The window goes before the base class cleans up. A save leaves the process in the plan's
    // folder, and the working directory belongs to the whole process, so it is set back here.
    void TearDown() override {
        form.reset();
        fs::current_path(dir.path());
        PlannerTest::TearDown();
    }

    std::string talk(const std::string& name) const { return dir.file("talks/" + name + ".pptx"); }

    void start(std::vector<std::string> args = {}) {
        // The new window is built before the old one in form is destroyed. Tests that load a plan
        // again therefore call form.reset() first, so that the two do not overlap.
        form = std::make_unique<TMainForm>(std::move(args));
        form->show();
    }

    // Positions count from 1, the frame list from 0, and there is no range check. A level change
    // rebuilds the grid and frees its frames, so call this again afterwards instead of keeping the
    // reference.
    TThumbnailFrame& frame(int position) { return *(*form->Frames())[position - 1]; }

    // Clicks a frame; when the dialog opens, `choice` is made in it. Returns whether a
    // dialog was shown.
    bool click(int position, const DialogChoice& choice = {}) {
        // What the dialog showed is kept until the next click overwrites it, so checks on seen
        // belong directly after their click.
        seen = kavlo::test::ClickFrame(frame(position), choice);
        return seen.shown;
    }

    // The plan-file dialogs shown so far (the slide dialog's open dialogs not counted).
    static std::vector<kavlo::widgets::FileDialogOptions> saveDialogs() {
        std::vector<kavlo::widgets::FileDialogOptions> save;
        for (const auto& shown : FileDialog::shown())
            if (shown.filter.startsWith("Kavlo Plans"))
                save.push_back(shown);
        return save;
    }

    // Counts from 1 like frame(), but at() throws for a position past the end of the plan's list,
    // which can be shorter than the grid.
    const TDesignerSlide& entry(int position) { return form->PlanDesigner()->Slides.at(position - 1); }

    // Gives the frame a picture without an entry in the plan: the frame counts as filled while
    // Slides stays as it was. The pixels are left unset because their content does not matter.
    void fill(int position) {
        const QImage picture(40, 30, QImage::Format_RGB32);
        frame(position).SetThumbnail(&picture);
    }

    // Clicks an empty frame and chooses slide 1 of Q3; `during` runs while the click is
    // handled (the dialog opens the presentation).
    void clickWhileHandled(int position, const std::function<void()>& during) {
        // The hook has to be in place before the click, which returns after the dialog has closed.
        // A failed ASSERT here leaves this helper, not the calling test.
        ppt.before("Presentations.Open", during);
        ASSERT_TRUE(click(position, {.file = talk("Q3"), .slide = 1}));
    }

    // Declared before form and so destroyed after it: the window can still reach the fake while it
    // is being taken down.
    FakePowerPoint ppt;
    std::unique_ptr<TMainForm> form;
    kavlo::test::DialogSeen seen;
};

TEST_F(PlanEditing, EmptyPositionCancelChangesNothing) {
    start();
    EXPECT_TRUE(click(1, {.ok = false}));
    // An empty position opens the dialog without a file, and OK stays disabled until something is
    // chosen.
    EXPECT_EQ(seen.file, "");
    EXPECT_FALSE(seen.okEnabled);
    EXPECT_FALSE(frame(1).IsFilled());
    EXPECT_FALSE(form->Modified());
    EXPECT_TRUE(form->PlanDesigner()->Slides.empty());
}

TEST_F(PlanEditing, ChoosingASlideStoresItAndShowsItsPicture) {
    start();
    EXPECT_TRUE(click(3, {.file = talk("Q3"), .slide = 2}));
    EXPECT_TRUE(frame(3).IsFilled());
    EXPECT_EQ(frame(3).ShownPictureId(), 1111);
    EXPECT_TRUE(form->Modified());
    // Both paths are full until a save rewrites them relative to the plan. The module lies beside
    // its presentation, with the extension .kavlo.
    EXPECT_EQ(entry(3).PresentationFile, talk("Q3"));
    EXPECT_EQ(entry(3).ModuleFile, dir.file("talks/Q3.kavlo"));
    EXPECT_EQ(entry(3).SlideIndex, 2);
    EXPECT_TRUE(entry(3).Modified);
    // is_empty throws when the folder does not exist, so this also requires that the folder itself
    // is still there.
    EXPECT_TRUE(fs::is_empty(dir.file("kavlo"))) << "the temporary picture is deleted";
    EXPECT_FALSE(ppt.openPresentations().size()) << "the dialog closes what it opened";
}

TEST_F(PlanEditing, ChangedIsDecidedAgainstWhatThePositionHeld) {
    // A slide in a choice counts from 1, and 0 leaves the dialog's own selection alone. The row
    // that is seen counts from 0, so stored slide 3 shows as row 2.
    struct Case {
        const char* what;
        DialogChoice choice;
        bool changed;
    } cases[] = {
        {"the same presentation and slide", {.slide = 0}, false},
        {"another slide", {.slide = 4}, true},
        {"a name that differs in letter case", {.file = "", .slide = 0}, true},
    };
    // SetUp made q3.pptx as a deck of its own, so a comparison that ignored letter case would miss
    // a real change.
    cases[2].choice.file = talk("q3");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new window for each case, because the window's Modified flag from the case before
        // would hide a missing change.
        start();
        // A position that holds an entry whose picture is not shown.
        SetDesignerParams(form->PlanDesigner(), 2, talk("Q3").c_str(), dir.file("talks/Q3.kavlo").c_str(),
                          nullptr, 3);
        // Set beforehand so that the first case can tell the two ways apart: assigning false gives
        // false, while an "or" with the old flag would stay true.
        form->PlanDesigner()->Slides[1].Modified = true;
        EXPECT_TRUE(click(2, c.choice));
        EXPECT_EQ(seen.file, "Q3.pptx");
        EXPECT_EQ(seen.row, 2); // slide 3 pre-selected
        EXPECT_TRUE(frame(2).IsFilled());
        EXPECT_EQ(entry(2).Modified, c.changed) << "assigned, not combined with the old flag";
        EXPECT_EQ(form->Modified(), c.changed);
    }
}

// The clicked frame must outlive its click: the grid waits with a level change.
TEST_F(PlanEditing, LevelWaitsWhileAClickHoldsItsFrame) {
    start();
    // The first grid has six frames; with five filled, the click below fills the last one.
    for (int p = 1; p <= 5; ++p)
        fill(p);
    // Checked at once: a grid rebuilt here frees the frame that the click goes on to fill.
    clickWhileHandled(6, [&] {
        // The timer's handler is called directly, so nothing depends on real time. The same call
        // must leave level 1 during the click and give level 2 after it.
        form->RedimSelectorTimerTimer();
        ASSERT_EQ(form->Level(), 1);
    });
    EXPECT_TRUE(frame(6).IsFilled());
    form->RedimSelectorTimerTimer();
    ASSERT_EQ(form->Level(), 2);
    // frame(6) is looked up again here and is a frame of the new grid, not the one that was
    // clicked.
    EXPECT_TRUE(frame(6).IsFilled()) << "the new picture is carried into the larger grid";
}

TEST_F(PlanEditing, SecondClickWhileTheFirstIsHandledIsDropped) {
    start();
    fill(2);
    // A click on a filled frame empties it at once, without a dialog, so a second click that got
    // through would show as frame 2 losing its picture.
    clickWhileHandled(1, [&] { QTest::mouseClick(frame(2).ThumbnailImage, Qt::LeftButton); });
    EXPECT_TRUE(frame(2).IsFilled()) << "the filled frame was not emptied";
    // Only position 1 made an entry; fill(2) touched the frame alone.
    EXPECT_EQ(form->PlanDesigner()->Slides.size(), 1u);
    EXPECT_TRUE(frame(1).IsFilled());
}

TEST_F(PlanEditing, ClosingWhileAClickIsHandledIsRefused) {
    start();
    // Starts as false so that the test also fails if the hook never runs. The state is taken
    // inside the click, where the refusal has to happen.
    bool openDuringClick = false;
    clickWhileHandled(1, [&] {
        form->close();
        openDuringClick = form->isVisible();
    });
    EXPECT_TRUE(openDuringClick);
    EXPECT_FALSE(Application::Terminated());
    EXPECT_TRUE(frame(1).IsFilled());
}

TEST_F(PlanEditing, FirstSaveAsksForThePlanAndWritesRelativePaths) {
    start();
    // Position p takes placed[p - 1]. The relative path starts at plans, the folder the plan will
    // be saved in: talks is its neighbour, hence one step up, while 2008 lies below it and needs
    // none.
    struct Placed {
        std::string file;
        std::string relative;
    } placed[] = {
        {dir.file("plans/Q3.pptx"), "Q3.pptx"},
        {talk("Q3"), "../talks/Q3.pptx"},
        {dir.file("plans/2008/Q3.pptx"), "2008/Q3.pptx"},
        {dir.file("Plans/Q3.pptx"), "../Plans/Q3.pptx"}, // letter case counts in folder names
    };
    for (int p = 1; p <= 4; ++p)
        ASSERT_TRUE(click(p, {.file = placed[p - 1].file, .slide = 1}));
    ASSERT_TRUE(form->Modified());

    // An empty name stands for a cancelled dialog. The plan must stay modified and without a name,
    // or the next save would not ask.
    FileDialog::setNextFileName({}); // cancelled
    QTest::mouseClick(form->SaveImage, Qt::LeftButton);
    EXPECT_TRUE(form->Modified());
    EXPECT_TRUE(form->PlanFileName().empty());
    ASSERT_EQ(saveDialogs().size(), 1u);
    EXPECT_EQ(saveDialogs()[0].filter, "Kavlo Plans (*.kvl)|*.kvl");
    EXPECT_EQ(saveDialogs()[0].defaultExt, ".kvl");
    EXPECT_TRUE(saveDialogs()[0].overwritePrompt);

    const std::string plan = dir.file("plans/Show.kvl");
    FileDialog::setNextFileName(QString::fromStdString(plan));
    QTest::mouseClick(form->SaveImage, Qt::LeftButton);
    EXPECT_FALSE(form->Modified());
    EXPECT_EQ(form->PlanFileName(), plan);
    EXPECT_TRUE(fs::is_regular_file(plan));
    // After the save the entries in memory hold relative paths, which resolve because the process
    // now stands in the plan's folder.
    EXPECT_EQ(fs::current_path(), fs::path(dir.file("plans")));
    for (int p = 1; p <= 4; ++p) {
        // The entry itself was rewritten, so the module is looked for by the full path kept in
        // placed.
        EXPECT_EQ(entry(p).PresentationFile, placed[p - 1].relative) << p;
        EXPECT_TRUE(fs::is_regular_file(GetDMFileName(placed[p - 1].file))) << "module of position " << p;
    }

    // A second save asks nothing; only the newly set position's paths change.
    ASSERT_TRUE(click(5, {.file = talk("Q4"), .slide = 2}));
    EXPECT_EQ(entry(5).PresentationFile, talk("Q4"));
    QTest::mouseClick(form->SaveImage, Qt::LeftButton);
    // Two in total: the cancelled dialog and the one that was answered. The third save uses the
    // known name.
    EXPECT_EQ(saveDialogs().size(), 2u);
    // This path was already relative when the save ran, and must not be made relative a second
    // time.
    EXPECT_EQ(entry(1).PresentationFile, "Q3.pptx");
    EXPECT_EQ(entry(5).PresentationFile, "../talks/Q4.pptx");
    EXPECT_EQ(entry(5).ModuleFile, "../talks/Q4.kavlo");

    // Loading it again brings the paths back full and shows every picture.
    form.reset();
    // Away from the plan's folder, so that loading has to resolve the paths from the plan's own
    // place and not from the working directory.
    fs::current_path(dir.path());
    start({"-ld", plan});
    for (int p = 1; p <= 5; ++p)
        EXPECT_TRUE(frame(p).IsFilled()) << p;
    EXPECT_EQ(entry(2).PresentationFile, talk("Q3"));
    EXPECT_EQ(entry(5).ModuleFile, dir.file("talks/Q4.kavlo"));
    EXPECT_FALSE(form->Modified());
    EXPECT_TRUE(fs::is_empty(dir.file("kavlo")));
}

// The pictures of a loaded plan pass through the temporary folder: links planted there
// never receive one, and a picture that cannot be read leaves nothing behind.
TEST_F(PlanEditing, LoadedPicturesNeverGoThroughPlantedLinksAndLeaveNothingBehind) {
    start();
    ASSERT_TRUE(click(1, {.file = talk("Q3"), .slide = 1}));
    ASSERT_TRUE(click(2, {.file = talk("Q4"), .slide = 2}));
    const std::string plan = dir.file("plans/Show.kvl");
    FileDialog::setNextFileName(QString::fromStdString(plan));
    QTest::mouseClick(form->SaveImage, Qt::LeftButton);
    ASSERT_EQ(form->PlanFileName(), plan);
    form.reset();
    fs::current_path(dir.path());

    // Q4's module describes slide 2 with a check that its stored picture fails.
    const std::string q4 = dir.file("talks/Q4.kavlo");
    // The save above wrote a proper module for Q4; it is replaced by one built by hand through the
    // library.
    fs::remove(q4);
    const std::string png = dir.file("slide.png");
    kavlo::test::WriteFile(png, kavlo::test::MakePng(16, 8, 1));
    const std::int32_t module = CreateDesignerModule();
    SetDesignerModuleParams(module, 2147483647, "Q4.pptx", 2, 1);
    SetSlideShowInfoParams(module, 1, 2147483647, "All slides", 2, 1);
    const std::int32_t moduleFile = CreateDesignerModuleFile(q4.c_str());
    WriteDesignerModuleToFile(module, moduleFile);
    std::int32_t a = 0, b = 0, c = 0;
    ASSERT_EQ(WriteSlideToFile(moduleFile, png.c_str(), &a, &b, &c), 1);
    // WriteSlideToFile returns the values that describe the stored picture. Flipping the lowest
    // bit of c makes it differ from the right value whatever that is. The module is then written a
    // second time, because these values did not exist at the first write.
    SetSlideInfoParams(module, 2, 2, a, b, c ^ 1);
    WriteDesignerModuleToFile(module, moduleFile);
    CloseDesignerModuleFile(moduleFile);
    DestroyDesignerModule(module);

    const fs::path folder = dir.path() / "kavlo";
    const std::string outside = dir.file("outside.txt");
    kavlo::test::WriteFile(outside, {'k'});
    // A write through one of the names kavlo0.png to kavlo1023.png would end up in outside.txt,
    // whose single byte is compared after the load.
    for (int n = 0; n < 1024; ++n)
        fs::create_symlink(outside, folder / ("kavlo" + std::to_string(n) + ".png"));
    fs::permissions(folder, fs::perms::all);

    // Queued before start(), because the plan is loaded in there and the message about Q4 appears
    // before start() returns.
    MessageBox::setNextAnswer(QMessageBox::Ok);
    start({"-ld", plan});
    EXPECT_TRUE(frame(1).IsFilled());
    EXPECT_FALSE(frame(2).IsFilled());
    ASSERT_EQ(MessageBox::shown().size(), 1);
    EXPECT_THAT(MessageBox::shown()[0].text.toStdString(), ::testing::HasSubstr(q4));
    EXPECT_EQ(kavlo::test::ReadFile(outside), std::vector<unsigned char>{'k'});
    // The links put there by this test must be gone as well, not just the pictures of the load.
    EXPECT_TRUE(fs::is_empty(folder));
}

TEST_F(PlanEditing, LoadedPlanOpensOnTheLevelThatHoldsItsPositions) {
    start();
    // This click also marks the window as modified. Setting an entry directly, as below, does not,
    // and Save on an unmodified plan writes nothing.
    ASSERT_TRUE(click(1, {.file = talk("Q3"), .slide = 1}));
    // Position 7 lies beyond the first grid of six.
    SetDesignerParams(form->PlanDesigner(), 7, talk("Q4").c_str(), dir.file("talks/Q4.kavlo").c_str(),
                      nullptr, 2);
    // A click would set this flag; here it is set by hand so that the save converts Q4 and the
    // load finds a picture for position 7.
    form->PlanDesigner()->Slides[6].Modified = true;
    const std::string plan = dir.file("plans/Show.kvl");
    FileDialog::setNextFileName(QString::fromStdString(plan));
    QTest::mouseClick(form->SaveImage, Qt::LeftButton);
    ASSERT_TRUE(fs::is_regular_file(dir.file("talks/Q4.kavlo")));

    form.reset();
    fs::current_path(dir.path());
    start({"-ld", plan});
    EXPECT_EQ(form->Level(), 2);
    // Six frames cannot show position 7, so the window opens with twelve. Positions 2 to 6 have no
    // picture and must stay empty.
    ASSERT_EQ(form->Frames()->size(), 12u);
    for (int p = 1; p <= 12; ++p)
        EXPECT_EQ(frame(p).IsFilled(), p == 1 || p == 7) << p;
    EXPECT_FALSE(form->Modified());
}

TEST_F(PlanEditing, PlanThatCannotBeWrittenIsReportedAndKeepsTheChanges) {
    start();
    ASSERT_TRUE(click(1, {.file = talk("Q3"), .slide = 1}));
    // A folder where the plan file should be: the library cannot create it.
    const std::string plan = dir.file("plans/Blocked.kvl");
    fs::create_directory(plan);
    FileDialog::setNextFileName(QString::fromStdString(plan));
    MessageBox::setNextAnswer(QMessageBox::Ok);
    QTest::mouseClick(form->SaveImage, Qt::LeftButton);
    ASSERT_EQ(MessageBox::shown().size(), 1);
    EXPECT_THAT(MessageBox::shown()[0].text.toStdString(), ::testing::HasSubstr(plan));
    EXPECT_EQ(MessageBox::shown()[0].icon, QMessageBox::Critical);
    EXPECT_TRUE(form->Modified());
    EXPECT_TRUE(form->PlanFileName().empty()) << "the next save asks again";
    EXPECT_TRUE(fs::is_regular_file(dir.file("talks/Q3.kavlo"))) << "the presentations are still converted";

    // Closing with Yes runs the same failing save: the window stays open.
    MessageBox::setNextAnswer(QMessageBox::Yes);
    MessageBox::setNextAnswer(QMessageBox::Ok);
    FileDialog::setNextFileName(QString::fromStdString(plan));
    form->close();
    EXPECT_TRUE(form->isVisible());
    // The failed save did not keep the plan's name, so the save on closing asked for a file again.
    EXPECT_EQ(saveDialogs().size(), 2u);
}

TEST_F(PlanEditing, UnreadablePlanIsReportedAndNeverOverwritten) {
    const std::string plan = dir.file("plans/Broken.kvl");
    std::ofstream(plan) << "not a plan";
    MessageBox::setNextAnswer(QMessageBox::Ok);
    start({"-ld", plan});
    ASSERT_EQ(MessageBox::shown().size(), 1);
    EXPECT_THAT(MessageBox::shown()[0].text.toStdString(), ::testing::HasSubstr(plan));
    EXPECT_TRUE(form->PlanFileName().empty());
    EXPECT_TRUE(form->PlanDesigner()->Slides.empty());
    ASSERT_TRUE(click(1, {.file = talk("Q3"), .slide = 1}));
    // Cancelled, so that nothing is written. Had the name of the unreadable file been kept, Save
    // would have written over it without asking.
    FileDialog::setNextFileName({});
    QTest::mouseClick(form->SaveImage, Qt::LeftButton);
    EXPECT_EQ(saveDialogs().size(), 1u) << "the first save asks for a file";
    std::ifstream in(plan);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "not a plan");
}

TEST_F(PlanEditing, InputDuringASaveStartsNoSecondSaveAndKeepsLaterChanges) {
    start();
    ASSERT_TRUE(click(1, {.file = talk("Q3"), .slide = 1}));
    ASSERT_TRUE(click(2, {.file = talk("Q4"), .slide = 1}));
    int dialogs = 0;
    bool closed = false;
    bool pressedDuringSave = false;
    // Inside the conversion of the first task, as the save window handles events: Save,
    // Exit and a removal arrive.
    ppt.before(
        "Slide.Export",
        [&] {
            // Counted inside the running save, whose own dialog has been shown by then; an equal
            // count afterwards means that the second Save opened none.
            dialogs = static_cast<int>(saveDialogs().size());
            pressedDuringSave = *form->SaveImage->picture() == *form->SaveDownImage->picture();
            QTest::mouseClick(form->SaveImage, Qt::LeftButton);
            form->close();
            closed = !form->isVisible();
            // Unlike Save and Exit, the removal is carried out. The plan is already on disk with
            // position 2 in it, so the end of this save must not clear the flags that the removal
            // sets.
            QTest::mouseClick(frame(2).ThumbnailImage, Qt::LeftButton); // removes position 2
        },
        1);
    FileDialog::setNextFileName(QString::fromStdString(dir.file("plans/Show.kvl")));
    QTest::mouseClick(form->SaveImage, Qt::LeftButton);
    EXPECT_EQ(saveDialogs().size(), static_cast<std::size_t>(dialogs)) << "no second save";
    EXPECT_FALSE(closed);
    EXPECT_TRUE(pressedDuringSave) << "the Save button looks pressed while the save runs";
    EXPECT_EQ(*form->SaveImage->picture(), *form->SaveUpImage->picture());
    EXPECT_FALSE(frame(2).IsFilled());
    EXPECT_TRUE(form->Modified()) << "the removal came after the plan was written";
    EXPECT_TRUE(entry(2).Modified);
}

} // namespace

namespace {

TEST_F(PlanEditing, FailingConversionIsShownAfterTheSaveWindowAndKeepsTheWindowOpen) {
    start();
    ASSERT_TRUE(click(1, {.file = talk("Q3"), .slide = 1}));
    // Closing asks first, Yes starts the save, the plan is written, and then the export of the
    // first task fails. The answers below follow that order.
    ppt.failOn("Slide.Export", 1, "The slide cannot be exported.");
    MessageBox::clearShown();
    MessageBox::setNextAnswer(QMessageBox::Yes); // the close question
    MessageBox::setNextAnswer(QMessageBox::Ok);  // the failure
    FileDialog::setNextFileName(QString::fromStdString(dir.file("plans/Show.kvl")));
    form->close();
    EXPECT_TRUE(form->isVisible());
    ASSERT_EQ(MessageBox::shown().size(), 2);
    // Index 0 is the question on closing. The report names the full path of the presentation, not
    // the relative one written to the plan.
    EXPECT_EQ(MessageBox::shown()[1].text.toStdString(),
              "Position 1 (" + talk("Q3") + ") could not be converted: The slide cannot be exported.");
    EXPECT_EQ(MessageBox::shown()[1].caption, "Kavlo Planner");
    EXPECT_TRUE(fs::is_regular_file(dir.file("plans/Show.kvl"))) << "the plan was written before";
    // Still modified although the plan file exists, so that another save tries the conversion
    // again.
    EXPECT_TRUE(form->Modified());
    for (QWidget* window : QApplication::topLevelWidgets())
        EXPECT_EQ(qobject_cast<TSaveForm*>(window), nullptr) << "the save window is freed";
}

} // namespace

namespace {

// A plan saved onto a link lies where the link leads: its paths are written from there,
// and that file loaded itself shows every position.
TEST_F(PlanEditing, APlanSavedThroughALinkIsRightWhereItLies) {
    fs::create_directories(dir.file("elsewhere/deep"));
    const std::string target = dir.file("elsewhere/deep/T.kvl"), link = dir.file("plans/L.kvl");
    // A relative link is resolved from the folder it lies in, here plans, and not from the working
    // directory.
    fs::create_symlink("../elsewhere/deep/T.kvl", link); // the plan is new: the link dangles
    start();
    ASSERT_TRUE(click(1, {.file = talk("Q3"), .slide = 1}));
    ASSERT_TRUE(click(2, {.file = talk("Q4"), .slide = 2}));
    FileDialog::setNextFileName(QString::fromStdString(link));
    QTest::mouseClick(form->SaveImage, Qt::LeftButton);
    ASSERT_FALSE(form->Modified());
    // The save has to write through the link; replacing it with a regular file would leave the
    // target missing.
    EXPECT_TRUE(fs::is_symlink(link));
    // symlink_status does not follow links, so the target itself must be the regular file.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
    EXPECT_EQ(fs::current_path(), fs::path(dir.file("elsewhere/deep")));
    // Counted from elsewhere/deep, two steps up. Counted from plans it would be ../talks/Q3.pptx,
    // which from the target would lead to elsewhere/talks, a folder that does not exist.
    EXPECT_EQ(entry(1).PresentationFile, "../../talks/Q3.pptx");
    EXPECT_EQ(entry(2).ModuleFile, "../../talks/Q4.kavlo");

    form.reset();
    fs::current_path(dir.path());
    start({"-ld", target});
    EXPECT_TRUE(frame(1).IsFilled());
    EXPECT_TRUE(frame(2).IsFilled());
    EXPECT_EQ(entry(1).PresentationFile, talk("Q3"));
    EXPECT_EQ(entry(2).ModuleFile, dir.file("talks/Q4.kavlo"));
    // A later save there writes the plan and converts only what changed.
    ASSERT_TRUE(click(3, {.file = talk("Q3"), .slide = 3}));
    // No file name is queued, because the loaded plan already has one.
    QTest::mouseClick(form->SaveImage, Qt::LeftButton);
    EXPECT_FALSE(form->Modified());
    EXPECT_TRUE(MessageBox::shown().isEmpty());
    EXPECT_EQ(entry(3).PresentationFile, "../../talks/Q3.pptx");
}

TEST_F(PlanEditing, AnEntryWhoseDeckAndModuleAreGoneShowsFilledAndOneClickEmptiesIt) {
    const std::string plan = dir.file("plans/Show.kvl");
    start();
    ASSERT_TRUE(click(1, {.file = talk("Q3"), .slide = 1}));
    FileDialog::setNextFileName(QString::fromStdString(plan));
    QTest::mouseClick(form->SaveImage, Qt::LeftButton);
    ASSERT_FALSE(form->Modified());
    // Neither file exists, on disk or in the fake. The paths are relative, as a saved plan holds
    // them.
    SetDesignerParams(form->PlanDesigner(), 2, "../talks/Gone.pptx", "../talks/Gone.kavlo", nullptr, 1);
    // Written through the library and not through the window, so that no conversion runs on the
    // entry that has no deck.
    const std::int32_t planFile = OpenDesignerFile(plan.c_str());
    ASSERT_EQ(WriteDesignerToFile(form->PlanDesigner(), planFile), 1);
    CloseDesignerFile(planFile);
    form.reset();
    fs::current_path(dir.path());

    start({"-ld", plan});
    // Missing files are not reported on loading, unlike a module whose picture fails its check,
    // which brings a message and leaves its frame empty.
    EXPECT_TRUE(MessageBox::shown().isEmpty());
    EXPECT_TRUE(frame(1).IsFilled());
    ASSERT_TRUE(frame(2).IsFilled()) << "the position can be seen";
    EXPECT_EQ(frame(2).ShownPictureId(), 1111) << "the remove look";
    EXPECT_FALSE(frame(3).IsFilled());

    // While the entry stays, every save fails on it, and says where.
    ASSERT_TRUE(click(3, {.file = talk("Q4"), .slide = 1}));
    MessageBox::setNextAnswer(QMessageBox::Ok);
    QTest::mouseClick(form->SaveImage, Qt::LeftButton);
    ASSERT_EQ(MessageBox::shown().size(), 1);
    EXPECT_THAT(MessageBox::shown()[0].text.toStdString(),
                ::testing::StartsWith("Position 2 (" + talk("Gone") + ") could not be converted: "));
    EXPECT_TRUE(form->Modified());
    EXPECT_FALSE(fs::exists(dir.file("talks/Q4.kavlo"))) << "a failed task ends the save";

    // One click empties it; the next save converts the rest.
    QTest::mouseClick(frame(2).ThumbnailImage, Qt::LeftButton);
    EXPECT_FALSE(frame(2).IsFilled());
    // The entry is emptied, not taken out of the list, so position 3 keeps its number.
    EXPECT_TRUE(entry(2).PresentationFile.empty());
    QTest::mouseClick(form->SaveImage, Qt::LeftButton);
    // Still the one message from the failed save: this one went through without a report.
    EXPECT_EQ(MessageBox::shown().size(), 1);
    EXPECT_FALSE(form->Modified());
    EXPECT_TRUE(fs::is_regular_file(dir.file("talks/Q4.kavlo")));
}

} // namespace
