// The planner used as a user uses it, with a real office, on a real display (Xvfb):
// pick slides through the dialog, let the grid grow, save a new plan, watch the save
// window convert, exit, start again with "-ld" and see every thumbnail come back.
#include "Application.h"
#include "Dialogs.h"
#include "MainUnit.h"
#include "OfficeEnvironment.h"
#include "PlannerTestSupport.h"
#include "SelectPPTUnit.h"
#include "ServerImport.h"
#include "SplashUnit.h"
#include "TestFiles.h"
#include "ThumbnailFrameUnit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>

using kavlo::test::OfficeEnvironment;
using kavlo::widgets::Application;
using kavlo::widgets::FileDialog;
using kavlo::widgets::MessageBox;
namespace fs = std::filesystem;

namespace {

class PlannerRoad : public kavlo::test::PlannerTest {
protected:
    void SetUp() override {
        PlannerTest::SetUp();
        fs::create_directory(dir.file("talks"));
        fs::create_directory(dir.file("plans"));
        for (const char* name : {"Q3", "Q4"})
            fs::copy_file(OfficeEnvironment::deck("deck", "pptx"), deck(name));
    }

    std::string deck(const std::string& name) const { return dir.file("talks/" + name + ".pptx"); }

    std::unique_ptr<TMainForm> startPlanner(std::vector<std::string> args = {}) {
        auto form = std::make_unique<TMainForm>(std::move(args));
        EXPECT_FALSE(Application::Terminated());
        form->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        return form;
    }

    // Clicks the empty frame of a position; in the dialog that opens, chooses the file
    // through its open-folder button when it is not the position's own, clicks the slide
    // and OK.
    void pickSlide(TMainForm& form, int position, const std::string& file, int slide) {
        TThumbnailFrame& frame = *(*form.Frames())[position - 1];
        EXPECT_TRUE(kavlo::test::ClickFrame(frame, {.file = file, .slide = slide}).shown);
        EXPECT_TRUE(frame.IsFilled()) << "position " << position;
    }

    // Waits for the grid's own timer to change the level.
    bool waitForLevel(TMainForm& form, int level) {
        return QTest::qWaitFor([&] { return form.Level() == level; }, 3000);
    }

    std::map<int, QImage> thumbnails(const TMainForm& form) {
        std::map<int, QImage> shown;
        for (TThumbnailFrame* frame : *form.Frames())
            if (frame->IsFilled())
                shown[frame->Tag()] = *frame->ThumbnailImage->picture();
        return shown;
    }
};

TEST_F(PlannerRoad, PickSaveExitAndLoadAgain) {
    const std::string plan = dir.file("plans/Show.kvl");
    std::map<int, QImage> before;
    {
        auto form = startPlanner();
        ASSERT_TRUE(form->Frames());
        const int capacity = static_cast<int>(form->Frames()->size());
        // On the 1920 x 1080 display the first grid of 4 x 2 spreads over the client area
        // above the buttons' band, from start-up on.
        ASSERT_EQ(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 1920, 1080));
        EXPECT_EQ(form->ExitImage->pos(), QPoint(1795, 1010));
        EXPECT_EQ(form->SaveImage->pos(), QPoint(1689, 1010));
        ASSERT_EQ(capacity, 8);
        EXPECT_EQ((*form->Frames())[0]->pos(), QPoint(102, 123));
        EXPECT_EQ((*form->Frames())[7]->pos(), QPoint(1464, 566));
        pickSlide(*form, 1, deck("Q3"), 2);
        EXPECT_TRUE(form->Modified());
        const TDesignerSlide& first = form->PlanDesigner()->Slides.at(0);
        EXPECT_EQ(first.PresentationFile, deck("Q3"));
        EXPECT_EQ(first.ModuleFile, dir.file("talks/Q3.kavlo"));
        EXPECT_EQ(first.SlideIndex, 2);
        EXPECT_TRUE(first.Modified);

        // Fill all but one frame: the grid grows on its next tick.
        for (int p = 2; p < capacity; ++p)
            pickSlide(*form, p, deck(p % 2 ? "Q3" : "Q4"), 1 + p % 4);
        ASSERT_TRUE(waitForLevel(*form, 2));
        before = thumbnails(*form);
        ASSERT_EQ(before.size(), static_cast<std::size_t>(capacity - 1));

        FileDialog::setNextFileName(QString::fromStdString(plan));
        QTest::mouseClick(form->SaveImage, Qt::LeftButton);
        EXPECT_FALSE(form->Modified());
        EXPECT_TRUE(fs::exists(plan));
        EXPECT_EQ(fs::current_path(), fs::path(dir.file("plans")));
        EXPECT_EQ(form->PlanDesigner()->Slides.at(0).PresentationFile, "../talks/Q3.pptx");
        for (const char* module : {"talks/Q3.kavlo", "talks/Q4.kavlo"})
            EXPECT_TRUE(fs::is_regular_file(dir.file(module))) << module;

        QTest::mouseClick(form->ExitImage, Qt::LeftButton);
        EXPECT_FALSE(form->isVisible()); // saved: no question
    }
    fs::current_path(dir.path());
    Application::ResetTermination();
    auto form = startPlanner({"-ld", plan});
    EXPECT_FALSE(form->Modified());
    // Loaded into the first level, the nearly full grid grows again on its own.
    EXPECT_TRUE(waitForLevel(*form, 2));
    const std::map<int, QImage> after = thumbnails(*form);
    ASSERT_EQ(after.size(), before.size());
    for (const auto& [position, picture] : before) {
        ASSERT_TRUE(after.count(position)) << position;
        EXPECT_EQ(after.at(position), picture) << "position " << position;
    }
    EXPECT_EQ(form->PlanDesigner()->Slides.at(0).PresentationFile, deck("Q3"));
    // Every temporary picture is gone.
    EXPECT_TRUE(fs::is_empty(dir.file("kavlo"))) << "temporary pictures left";
    MessageBox::setNextAnswer(QMessageBox::Ok);
    QTest::mouseClick(form->SaveImage, Qt::LeftButton);
    ASSERT_FALSE(MessageBox::shown().isEmpty());
    EXPECT_EQ(MessageBox::shown().back().text, "Kavlo Plan has not been modified yet.");
}

// The user's office holds one Intro.pptx open while the user places a slide of another
// Intro.pptx, from another folder, and saves.
TEST_F(PlannerRoad, AnOpenDeckOfTheSameNameIsNotTakenForTheChosenOne) {
    const std::string openDeck = dir.file("Intro.pptx"), chosenDeck = dir.file("talks/Intro.pptx");
    fs::copy_file(OfficeEnvironment::deck("plain", "pptx"), openDeck); // one slide
    fs::copy_file(OfficeEnvironment::deck("deck", "pptx"), chosenDeck); // four slides
    const kavlo::automation::Variant ppt = kavlo::automation::GetActiveOleObject("PowerPoint.Application");
    kavlo::automation::Variant name = openDeck;
    kavlo::automation::Variant users = ppt.get("Presentations").call(
        "Open", kavlo::automation::Variant::ByRef(name), kavlo::automation::Named("WithWindow", true));

    auto form = startPlanner();
    ASSERT_TRUE(form->Frames());
    pickSlide(*form, 1, chosenDeck, 3);
    EXPECT_EQ(form->PlanDesigner()->Slides.at(0).SlideIndex, 3) << "the dialog listed the one-slide deck";
    FileDialog::setNextFileName(QString::fromStdString(dir.file("plans/Intro.kvl")));
    QTest::mouseClick(form->SaveImage, Qt::LeftButton);
    EXPECT_FALSE(form->Modified());

    const std::int32_t file = OpenDesignerModuleFile(dir.file("talks/Intro.kavlo").c_str());
    ASSERT_NE(file, 0);
    const std::int32_t module = CreateDesignerModule();
    ASSERT_EQ(ReadDesignerModuleFromFile(module, file), 1);
    EXPECT_NE(FindSlideInfo(module, 4), nullptr);
    EXPECT_EQ(FindSlideInfo(module, 5), nullptr);
    DestroyDesignerModule(module);
    CloseDesignerModuleFile(file);
    EXPECT_FALSE(fs::exists(dir.file("Intro.kavlo"))) << "the open deck got a module";
    EXPECT_EQ(users.get("Slides").get("Count").toInt(), 1) << "the user's deck stays open";
    users.call("Close");
}

} // namespace

int main(int argc, char** argv) {
    kavlo::widgets::Application app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new kavlo::test::OfficeEnvironment);
    return RUN_ALL_TESTS();
}
