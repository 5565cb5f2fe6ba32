// Two decks of one file name in two folders, one of them open in the real office: the
// slide dialog and the save window each work on the deck they were given.
#include "FinalSaveUnit.h"
#include "SelectPPTUnit.h"

#include "OfficeEnvironment.h"
#include "PlannerTestSupport.h"
#include "TestFiles.h"
#include "kavlo/Kavlo_Server.h"

#include <QListWidget>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>

using namespace kavlo::automation;
using kavlo::test::Items;
using kavlo::test::OfficeEnvironment;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;
namespace fs = std::filesystem;

namespace {

// Keeps a one-slide deck and a four-slide deck of the same file name in two folders and tells by
// slide titles and counts which one was used. One dialog holds the first deck open for the whole
// test, while a second dialog and then a save window work on the other. The module that the save
// writes is read back in two ways, straight from its database table and through the module
// functions, and both results are gathered here.
struct ModuleDescription {
    std::string presentationPath;
    int slideCount = -1;
    int describedSlides = 0;
};

// What the module file says of its presentation, as it stores it.
ModuleDescription Describe(const std::string& moduleFile) {
    // The defaults stay when a read fails: no row in the table leaves a slide count of -1, an
    // unreadable module leaves 0 described slides.
    ModuleDescription description;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(moduleFile.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, "SELECT presentation_path, slide_count FROM module", -1, &s, nullptr);
        if (sqlite3_step(s) == SQLITE_ROW) {
            description.presentationPath = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
            description.slideCount = sqlite3_column_int(s, 1);
        }
        sqlite3_finalize(s);
    }
    // SQLite can hand out a connection even when opening fails, so the close stands outside the
    // check.
    sqlite3_close(db);
    // Slides are looked up from 1 until one is missing, so a gap ends the count: with slides 1, 2
    // and 4 the result is 2.
    const std::int32_t file = OpenDesignerModuleFile(moduleFile.c_str());
    const std::int32_t module = CreateDesignerModule();
    if (file != 0 && ReadDesignerModuleFromFile(module, file) == 1)
        while (FindSlideInfo(module, description.describedSlides + 1) != nullptr)
            ++description.describedSlides;
    DestroyDesignerModule(module);
    CloseDesignerModuleFile(file);
    return description;
}

class SameNameDecks : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
        fs::create_directory(dir.file("other"));
        fs::copy_file(OfficeEnvironment::deck("plain", "pptx"), openDeck);  // one slide
        fs::copy_file(OfficeEnvironment::deck("deck", "pptx"), chosenDeck); // four slides
    }

    // Declared first because the deck paths are built from it; it is also destroyed last.
    kavlo::test::TempDir dir;
    const std::string openDeck = dir.file("Intro.pptx");
    const std::string chosenDeck = dir.file("other/Intro.pptx");
    const Variant ppt = GetActiveOleObject("PowerPoint.Application");
};

TEST_F(SameNameDecks, TheDialogAndTheSaveWorkOnTheChosenDeck) {
    // One dialog holds the one-slide deck open, as it does while its user picks a slide.
    TSelectPPTForm holder;
    holder.InitSelection(ppt, openDeck, 1);
    ASSERT_THAT(Items(holder), ElementsAre("Slide 1: A single slide"));

    {
        TSelectPPTForm form;
        form.InitSelection(ppt, chosenDeck, 3);
        EXPECT_THAT(Items(form), ElementsAre("Slide 1: Quarterly review", "Slide 2: Figures for Q3",
                                             "Slide 3: page3", "Slide 4: page4"));
        EXPECT_EQ(form.FSlide.get("SlideIndex").toInt(), 3);
        EXPECT_THAT(OfficeEnvironment::OpenPresentations(ppt), Contains(chosenDeck));
    }
    // The end of the dialog closed its deck, so the save has to open the chosen deck itself while
    // its namesake is still open.
    EXPECT_THAT(OfficeEnvironment::OpenPresentations(ppt), Not(Contains(chosenDeck)));

    TDesigner* designer = CreateDesigner();
    const std::string module = dir.file("other/Intro.kavlo");
    ASSERT_EQ(SetDesignerParams(designer, 1, chosenDeck.c_str(), module.c_str(), "", 3), 1);
    designer->Slides[0].Modified = true;
    {
        TSaveForm form;
        form.InitTasks(ppt, designer);
        ASSERT_EQ(form.TaskCount(), 1);
        form.RunTasks();
    }
    DestroyDesigner(designer);

    const ModuleDescription written = Describe(module);
    // The stored path has no folder, so it would read the same for both decks. The two counts of 4
    // tell them apart, since the open deck would give 1.
    EXPECT_EQ(written.presentationPath, "Intro.pptx");
    EXPECT_EQ(written.slideCount, 4);
    EXPECT_EQ(written.describedSlides, 4);
    EXPECT_FALSE(fs::exists(dir.file("Intro.kavlo"))) << "the open deck got a module";
    EXPECT_THAT(OfficeEnvironment::OpenPresentations(ppt), Contains(openDeck));
    EXPECT_THAT(OfficeEnvironment::OpenPresentations(ppt), Not(Contains(chosenDeck)));
}

} // namespace
