// The save window converting with the real office.
#include "FinalSaveUnit.h"

#include "OfficeEnvironment.h"
#include "TestFiles.h"
#include "kavlo/Kavlo_Server.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

using namespace kavlo::automation;
using kavlo::test::OfficeEnvironment;
using kavlo::test::PrivateOffice;
using ::testing::Contains;
using ::testing::Not;
namespace fs = std::filesystem;

namespace {

// Runs the save window on copies of fixture decks and judges the modules it leaves by reading them
// back, by their bytes or by their file times. Each test fills a designer with positions that name
// a deck and a module, then calls InitTasks and RunTasks in that order. One test brings its own
// office because it stops it halfway; the others use the shared one. The helper here opens a deck
// without a window and closes it again, so that counting leaves no presentation open.
std::int32_t SlideCount(const Variant& ppt, const std::string& path) {
    Variant name = path;
    Variant presentation =
        ppt.get("Presentations").call("Open", Variant::ByRef(name), Named("WithWindow", false));
    const std::int32_t count = presentation.get("Slides").get("Count").toInt();
    presentation.call("Close");
    return count;
}

// The slides a module describes, counted from 1, each checked to give back its picture;
// -1 when the module cannot be read.
int SlidesWithPictures(const std::string& moduleFile, const std::string& scratch) {
    const std::int32_t file = OpenDesignerModuleFile(moduleFile.c_str());
    if (file == 0)
        return -1;
    const std::int32_t module = CreateDesignerModule();
    int slides = -1;
    if (ReadDesignerModuleFromFile(module, file) == 1) {
        const std::string picture = scratch + "/picture.png";
        // The count rises only after a slide's picture has passed: if slide 2 gives an empty
        // picture, the loop stops with 1. Otherwise it ends at the first slide number that the
        // module does not describe.
        for (slides = 0; const TSlideInfo* info = FindSlideInfo(module, slides + 1); ++slides) {
            if (ExtractSlideFromFile(file, picture.c_str(), info->Info2, info->Info3) != 1 ||
                fs::file_size(picture) == 0)
                break;
            // Removed so that the next slide's check cannot pass on this slide's picture.
            fs::remove(picture);
        }
    }
    CloseDesignerModuleFile(file);
    DestroyDesignerModule(module);
    return slides;
}

// Converts every task of the designer; `onStatus` runs as each slide is done.
class ConvertingForm : public TSaveForm {
public:
    void SetStatus(std::int32_t Position) override {
        TSaveForm::SetStatus(Position);
        if (onStatus)
            onStatus(Position);
    }
    std::function<void(std::int32_t)> onStatus;
};

// Gives the position slide 1 of the deck and sets its changed mark. A failed ASSERT leaves just
// this helper, and the calling test goes on. Positions count from 1, Slides from 0.
void MarkPosition(TDesigner* designer, std::int32_t position, const std::string& deck,
                  const std::string& module) {
    ASSERT_EQ(SetDesignerParams(designer, position, deck.c_str(), module.c_str(), "", 1), 1);
    designer->Slides[static_cast<std::size_t>(position - 1)].Modified = true;
}

// An office of its own for this test, reached as "PowerPoint.Application" until the test
// ends; the shared one serves again afterwards.
struct OwnOffice {
    OwnOffice() : office("killed") {
        office.installMacro();
        office.start();
        auto options = office.options();
        // Limits a call to 10 seconds, so that one made to the stopped office does not hold up the
        // test for longer.
        options.callTimeout = std::chrono::milliseconds(10000);
        kavlo::office::RegisterPowerPointClass(options);
    }
    // Runs before the office member is destroyed, so the class name already leads to the shared
    // office when the private one goes.
    ~OwnOffice() { kavlo::office::RegisterPowerPointClass(OfficeEnvironment::office().options()); }
    PrivateOffice office;
};

TEST(SaveFormWithOffice, AKilledOfficeLeavesTheCompleteModuleAsItWas) {
    kavlo::test::TempDir dir;
    setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
    const std::string deck = dir.file("Talk.pptx"), module = dir.file("Talk.kavlo");
    fs::copy_file(OfficeEnvironment::deck("deck", "pptx"), deck);
    TDesigner* designer = CreateDesigner();
    MarkPosition(designer, 1, deck, module);
    // Must come before GetActiveOleObject: otherwise ppt would be the shared office, and stopping
    // this one would not disturb the save.
    OwnOffice own;
    const Variant ppt = GetActiveOleObject("PowerPoint.Application");
    {
        ConvertingForm form;
        form.InitTasks(ppt, designer);
        form.RunTasks();
    }
    const int slides = SlidesWithPictures(module, dir.path());
    // With at least three slides, work is still left when the office stops after the first.
    ASSERT_GT(slides, 2);
    const auto complete = kavlo::test::ReadFile(module);

    // The office dies once the first slide is in the new module.
    {
        ConvertingForm form;
        form.onStatus = [&](std::int32_t slide) {
            if (slide == 1)
                own.office.stop();
        };
        form.InitTasks(ppt, designer);
        // The throw also shows that the same designer yields a task again on the second run;
        // without one the conversion would not reach the office.
        EXPECT_THROW(form.RunTasks(), AutomationError);
    }
    DestroyDesigner(designer);

    EXPECT_EQ(kavlo::test::ReadFile(module), complete);
    EXPECT_FALSE(fs::exists(module + ".partial"));
    EXPECT_EQ(SlidesWithPictures(module, dir.path()), slides);
}

// A plan read back carries no marks of the save that wrote it: the next save converts
// only the deck whose presentation is newer than its module.
TEST(SaveFormWithOffice, AfterAReloadOnlyTheStaleDeckIsConverted) {
    kavlo::test::TempDir dir;
    setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
    const std::string intro = dir.file("Intro.pptx"), other = dir.file("Other.pptx");
    fs::copy_file(OfficeEnvironment::deck("deck", "pptx"), intro);
    fs::copy_file(OfficeEnvironment::deck("plain", "pptx"), other);
    const std::string introModule = dir.file("Intro.kavlo"), otherModule = dir.file("Other.kavlo");
    const Variant ppt = GetActiveOleObject("PowerPoint.Application");
    TDesigner* designer = CreateDesigner();
    MarkPosition(designer, 1, intro, introModule);
    MarkPosition(designer, 2, other, otherModule);
    const std::string planName = dir.file("Show.kvl");
    // The plan is written before the save, while both positions carry their mark, so a mark that
    // came back with the file would show up as a second task after the reload.
    std::int32_t plan = CreateDesignerFile(planName.c_str());
    ASSERT_EQ(WriteDesignerToFile(designer, plan), 1);
    CloseDesignerFile(plan);
    {
        TSaveForm form;
        form.InitTasks(ppt, designer);
        ASSERT_EQ(form.TaskCount(), 2);
        form.RunTasks();
    }
    DestroyDesigner(designer);

    // Both modules a minute old; Other.pptx saved since.
    const timespec old[2] = {{time(nullptr) - 60, 0}, {time(nullptr) - 60, 0}};
    // Intro.pptx and its module get the same time, and an equal time does not count as stale.
    // Other.pptx keeps its recent time, about 60 seconds newer than its module, which makes the
    // single task.
    for (const std::string& file : {intro, introModule, otherModule})
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), old, 0), 0);
    const auto introBefore = fs::last_write_time(introModule);

    TDesigner* loaded = CreateDesigner();
    plan = OpenDesignerFile(planName.c_str());
    ASSERT_EQ(ReadDesignerFromFile(loaded, plan), 1);
    CloseDesignerFile(plan);
    {
        TSaveForm form;
        form.InitTasks(ppt, loaded);
        ASSERT_EQ(form.TaskCount(), 1);
        EXPECT_EQ(form.TaskText(0).toStdString(), "Convert Other.pptx to Kavlo Module");
        form.RunTasks();
    }
    DestroyDesigner(loaded);
    EXPECT_EQ(fs::last_write_time(introModule), introBefore);
    // Both modules had the same time before this save, so introBefore serves for the other one
    // too.
    EXPECT_GT(fs::last_write_time(otherModule), introBefore);
    EXPECT_EQ(SlidesWithPictures(otherModule, dir.path()), 1);
}

TEST(SaveFormWithOffice, ConvertsAPresentationUsedTwiceAndClosesIt) {
    kavlo::test::TempDir dir;
    setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
    const std::string deck = dir.file("Talk.pptx"), module = dir.file("Talk.kavlo");
    fs::copy_file(OfficeEnvironment::deck("deck", "pptx"), deck);
    TDesigner* designer = CreateDesigner();
    for (std::int32_t position : {1, 2}) {
        ASSERT_EQ(SetDesignerParams(designer, position, deck.c_str(), module.c_str(), "", position), 1);
        designer->Slides[static_cast<std::size_t>(position - 1)].Modified = true;
    }
    const Variant ppt = GetActiveOleObject("PowerPoint.Application");

    {
        TSaveForm form;
        form.InitTasks(ppt, designer);
        // Tasks go by position, not by deck: two positions on one deck and one module make two.
        ASSERT_EQ(form.TaskCount(), 2);
        EXPECT_EQ(form.TaskText(1).toStdString(), "Convert Talk.pptx to Kavlo Module");
        form.RunTasks();
        EXPECT_EQ(form.ProgressText().toStdString(), "100%");
    }
    DestroyDesigner(designer);

    // Checked before SlideCount, which opens and closes the deck itself and could hide that it was
    // left open.
    EXPECT_THAT(OfficeEnvironment::OpenPresentations(ppt), Not(Contains(deck)));
    const std::int32_t slides = SlideCount(ppt, deck);
    ASSERT_GT(slides, 1);
    const std::int32_t file = OpenDesignerModuleFile(module.c_str());
    ASSERT_NE(file, 0);
    const std::int32_t handle = CreateDesignerModule();
    ASSERT_EQ(ReadDesignerModuleFromFile(handle, file), 1);
    for (std::int32_t slide = 1; slide <= slides; ++slide)
        EXPECT_NE(FindSlideInfo(handle, slide), nullptr) << "slide " << slide;
    // The module ends with the deck's last slide although two tasks named it: for 4 slides there
    // is no slide 5.
    EXPECT_EQ(FindSlideInfo(handle, slides + 1), nullptr);
    CloseDesignerModuleFile(file);
    DestroyDesignerModule(handle);
}

} // namespace
