// Plans that others made, in the main window with the real office: a plan cannot name
// the files that a save writes, and a position whose deck is gone can be found and
// removed.
#include "Application.h"
#include "Dialogs.h"
#include "MainUnit.h"
#include "OfficeEnvironment.h"
#include "PlannerTestSupport.h"
#include "ServerImport.h"
#include "TestFiles.h"
#include "TestModules.h"
#include "ThumbnailFrameUnit.h"
#include "UtilsUnit.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <QTest>

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>

using kavlo::test::DescribedSlides;
using kavlo::test::OfficeEnvironment;
using kavlo::widgets::Application;
using kavlo::widgets::FileDialog;
using kavlo::widgets::MessageBox;
namespace fs = std::filesystem;

namespace {

class PlanFilesWithOffice : public kavlo::test::PlannerTest {
protected:
    void SetUp() override {
        PlannerTest::SetUp();
        for (const char* folder : {"talks", "plans", "plans/~", "victim"})
            fs::create_directories(dir.file(folder));
        fs::copy_file(OfficeEnvironment::deck("deck", "pptx"), deck("Q3"));
        fs::copy_file(OfficeEnvironment::deck("plain", "pptx"), deck("Q4"));
    }
    void TearDown() override {
        form.reset();
        fs::current_path(dir.path());
        PlannerTest::TearDown();
    }

    std::string deck(const std::string& name) const { return dir.file("talks/" + name + ".pptx"); }

    void start(std::vector<std::string> args = {}) {
        form = std::make_unique<TMainForm>(std::move(args));
        ASSERT_FALSE(Application::Terminated());
        form->show();
    }

    TThumbnailFrame& frame(int position) { return *(*form->Frames())[position - 1]; }
    const TDesignerSlide& entry(int position) { return form->PlanDesigner()->Slides.at(position - 1); }

    void pick(int position, const std::string& file, int slide) {
        ASSERT_TRUE(kavlo::test::ClickFrame(frame(position), {.file = file, .slide = slide}).shown);
        ASSERT_TRUE(frame(position).IsFilled()) << position;
    }

    void save() { QTest::mouseClick(form->SaveImage, Qt::LeftButton); }

    std::unique_ptr<TMainForm> form;
};

// A plan that names the user's own files as modules: loaded, one slide added, saved
// through the save window. The modules land beside their decks, and the named files are
// neither replaced nor made.
TEST_F(PlanFilesWithOffice, APlanCannotNameTheFilesThatASaveWrites) {
    const std::vector<unsigned char> notes{'n', 'o', 't', 'e', 's'};
    const std::string victim = dir.file("victim/notes.txt"), home = dir.file("plans/~/notes.txt"),
                      made = dir.file("victim/newfile.conf");
    // Older than the decks, as a user's files mostly are: a save takes them for stale modules.
    const timespec old[2] = {{std::time(nullptr) - 3600, 0}, {std::time(nullptr) - 3600, 0}};
    for (const std::string& file : {victim, home}) {
        kavlo::test::WriteFile(file, notes);
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), old, 0), 0);
    }
    const std::string plan = dir.file("plans/Shared.kvl");
    {
        TDesigner* crafted = CreateDesigner();
        SetDesignerParams(crafted, 1, "../talks/Q3.pptx", "../victim/notes.txt", nullptr, 1);
        SetDesignerParams(crafted, 2, "../talks/Q4.pptx", "../victim/newfile.conf", nullptr, 1);
        SetDesignerParams(crafted, 3, "../talks/Q3.pptx", "~/notes.txt", nullptr, 2);
        SetDesignerParams(crafted, 4, nullptr, "../victim/notes.txt", nullptr, 0);
        const std::int32_t file = CreateDesignerFile(plan.c_str());
        ASSERT_EQ(WriteDesignerToFile(crafted, file), 1);
        CloseDesignerFile(file);
        DestroyDesigner(crafted);
    }

    start({"-ld", plan});
    EXPECT_EQ(entry(1).ModuleFile, dir.file("talks/Q3.kavlo"));
    EXPECT_EQ(entry(2).ModuleFile, dir.file("talks/Q4.kavlo"));
    EXPECT_EQ(entry(3).ModuleFile, dir.file("talks/Q3.kavlo"));
    EXPECT_EQ(entry(4).ModuleFile, "") << "a position without presentation has no module";
    pick(5, deck("Q4"), 1);
    save();
    EXPECT_TRUE(MessageBox::shown().isEmpty());
    EXPECT_FALSE(form->Modified());

    EXPECT_EQ(kavlo::test::ReadFile(victim), notes);
    EXPECT_EQ(kavlo::test::ReadFile(home), notes);
    EXPECT_FALSE(fs::exists(made));
    EXPECT_EQ(DescribedSlides(dir.file("talks/Q3.kavlo")), 4);
    EXPECT_EQ(DescribedSlides(dir.file("talks/Q4.kavlo")), 1);
}

// A plan whose deck and module were deleted since it was saved: the position is shown,
// one click removes it, and the save converts the rest.
TEST_F(PlanFilesWithOffice, APositionWhoseDeckIsGoneIsShownAndOneClickRemovesIt) {
    const std::string plan = dir.file("plans/Show.kvl");
    fs::copy_file(deck("Q4"), deck("Gone"));
    start();
    pick(1, deck("Q3"), 2);
    pick(2, deck("Gone"), 1);
    FileDialog::setNextFileName(QString::fromStdString(plan));
    save();
    ASSERT_FALSE(form->Modified());
    form.reset();
    fs::current_path(dir.path());
    fs::remove(deck("Gone"));
    fs::remove(dir.file("talks/Gone.kavlo"));
    // Q3's module is a minute older than its deck: the next save converts it again.
    const std::string q3Module = dir.file("talks/Q3.kavlo");
    const timespec old[2] = {{std::time(nullptr) - 60, 0}, {std::time(nullptr) - 60, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, q3Module.c_str(), old, 0), 0);
    const auto before = fs::last_write_time(q3Module);

    start({"-ld", plan});
    EXPECT_TRUE(MessageBox::shown().isEmpty());
    ASSERT_TRUE(frame(1).IsFilled());
    EXPECT_GT(frame(1).ThumbnailImage->picture()->width(), 100);
    ASSERT_TRUE(frame(2).IsFilled()) << "the position can be found";
    EXPECT_EQ(frame(2).ShownPictureId(), 1111) << "the remove look";

    QTest::mouseClick(frame(2).ThumbnailImage, Qt::LeftButton);
    EXPECT_FALSE(frame(2).IsFilled());
    EXPECT_TRUE(form->Modified());
    save();
    EXPECT_TRUE(MessageBox::shown().isEmpty());
    EXPECT_FALSE(form->Modified());
    EXPECT_GT(fs::last_write_time(q3Module), before);
    EXPECT_EQ(DescribedSlides(q3Module), 4);
    EXPECT_FALSE(fs::exists(dir.file("talks/Gone.kavlo")));
}

} // namespace
