// The slide selection dialog on a deck in the real office.
#include "SelectPPTUnit.h"

#include "Dialogs.h"
#include "OfficeEnvironment.h"
#include "PlannerTestSupport.h"
#include "TestFiles.h"
#include "ThumbnailFrameUnit.h"

#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <utility>
#include <vector>

using namespace kavlo::automation;
using kavlo::test::Items;
using kavlo::test::OfficeEnvironment;
using kavlo::widgets::FileDialog;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;
namespace fs = std::filesystem;

namespace {

// The items of the fixture deck: the pptx format names a slide after its title, or by its
// number.
const std::vector<std::string> kDeckItems = {"Slide 1: Quarterly review", "Slide 2: Figures for Q3",
                                             "Slide 3: page3", "Slide 4: page4"};

// The chosen file and slide index.
std::pair<std::string, int> Selection(const TSelectPPTForm& form) {
    std::pair<std::string, int> selection{"", 0};
    form.GetSelection(selection.first, selection.second);
    return selection;
}

TEST(SelectPPTWithOffice, ListsTheRealTitlesShowsTheSlideAndClosesTheDeck) {
    kavlo::test::TempDir dir;
    setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
    // A name of its own, so that no deck another test left open is taken for it.
    const std::string deck = dir.file("Review.pptx");
    fs::copy_file(OfficeEnvironment::deck("deck", "pptx"), deck);
    const Variant ppt = GetActiveOleObject("PowerPoint.Application");
    {
        TSelectPPTForm form;
        form.InitSelection(ppt, deck, 2);
        EXPECT_EQ(Items(form), kDeckItems);
        ASSERT_EQ(form.SlideListListBox->selectedItems().size(), 1);
        EXPECT_EQ(form.SlideListListBox->row(form.SlideListListBox->selectedItems().front()), 1);
        EXPECT_EQ(Selection(form), std::make_pair(deck, 2));
        EXPECT_EQ(form.FSlide.get("SlideIndex").toInt(), 2);

        ASSERT_TRUE(form.ThumbnailFrame->IsFilled());
        const QImage& picture = *form.ThumbnailFrame->ThumbnailImage->picture();
        EXPECT_GT(picture.width(), picture.height()); // the deck's pages are 28 x 15.75 cm
        EXPECT_GT(picture.height(), 0);
        EXPECT_EQ(form.ThumbnailFrame->ShownPictureId(), 1114);
        EXPECT_TRUE(form.OKButton->isEnabled());
        EXPECT_TRUE(fs::is_empty(dir.path() / "kavlo"));
        EXPECT_THAT(OfficeEnvironment::OpenPresentations(ppt), Contains(deck));
    }
    EXPECT_THAT(OfficeEnvironment::OpenPresentations(ppt), Not(Contains(deck)));
}

// The folder button's handler runs while the dialog lists the first deck, as a click
// that arrives during its message processing would: the listing stays the first deck's.
TEST(SelectPPTWithOffice, AnotherDeckChosenWhileOneListsIsRefused) {
    kavlo::test::TempDir dir;
    setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
    const std::string first = dir.file("First.pptx"), second = dir.file("Second.pptx");
    fs::copy_file(OfficeEnvironment::deck("deck", "pptx"), first);
    fs::copy_file(OfficeEnvironment::deck("deck", "pptx"), second);
    const Variant ppt = GetActiveOleObject("PowerPoint.Application");
    bool buttonEnabled = true;
    {
        TSelectPPTForm form;
        form.InitSelection(ppt, "", 0);
        QTimer::singleShot(0, &form, [&] {
            buttonEnabled = form.OpenPPTFileNameSpeedButton->isEnabled();
            FileDialog::setNextFileName(QString::fromStdString(second));
            form.OpenPPTFileNameSpeedButtonClick();
        });
        FileDialog::setNextFileName(QString::fromStdString(first));
        form.OpenPPTFileNameSpeedButtonClick();
        EXPECT_EQ(FileDialog::shown().size(), 1);
        FileDialog::clearAnswers();
        FileDialog::clearShown();

        EXPECT_FALSE(buttonEnabled);
        EXPECT_TRUE(form.OpenPPTFileNameSpeedButton->isEnabled());
        EXPECT_EQ(Items(form), kDeckItems);
        EXPECT_EQ(Selection(form), std::make_pair(first, 1));
        EXPECT_EQ(form.FSlide.get("SlideIndex").toInt(), 1);
        EXPECT_TRUE(form.ThumbnailFrame->IsFilled());
        EXPECT_TRUE(form.OKButton->isEnabled());
        EXPECT_THAT(OfficeEnvironment::OpenPresentations(ppt), Contains(first));
        EXPECT_THAT(OfficeEnvironment::OpenPresentations(ppt), Not(Contains(second)));
    }
    EXPECT_THAT(OfficeEnvironment::OpenPresentations(ppt), Not(Contains(first)));
}

// Links planted under every picture name of a folder left open to others: the slide is
// shown all the same, and the file they point at stays as it was.
TEST(SelectPPTWithOffice, ShowsTheSlideWithoutWritingThroughPlantedLinks) {
    kavlo::test::TempDir dir;
    setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
    const fs::path folder = dir.path() / "kavlo";
    fs::create_directory(folder);
    const std::string outside = dir.file("outside.txt");
    kavlo::test::WriteFile(outside, {'k', 'e', 'e', 'p'});
    for (int n = 0; n < 1024; ++n)
        fs::create_symlink(outside, folder / ("kavlo" + std::to_string(n) + ".png"));
    fs::permissions(folder, fs::perms::all);
    const std::string deck = dir.file("Planted.pptx");
    fs::copy_file(OfficeEnvironment::deck("deck", "pptx"), deck);
    {
        TSelectPPTForm form;
        form.InitSelection(GetActiveOleObject("PowerPoint.Application"), deck, 1);
        ASSERT_TRUE(form.ThumbnailFrame->IsFilled());
        EXPECT_GT(form.ThumbnailFrame->ThumbnailImage->picture()->width(), 0);
    }
    EXPECT_EQ(kavlo::test::ReadFile(outside), (std::vector<unsigned char>{'k', 'e', 'e', 'p'}));
    EXPECT_TRUE(fs::is_empty(folder));
}

// A title set on several lines, with a line break and a second paragraph, fills one line
// of its item in every format the office reads; the slide keeps its title as it is. The
// binary format adds a paragraph break after the title.
TEST(SelectPPTWithOffice, ATitleOnSeveralLinesIsOneLineOfItsItem) {
    struct Case {
        const char* format;
        std::string title;
        std::string item;
    };
    const Variant ppt = GetActiveOleObject("PowerPoint.Application");
    for (const Case& c :
         {Case{"pptx", "Plans for\nthe new year\nand after", "Slide 1: Plans for the new year and after"},
          Case{"ppt", "Plans for\nthe new year\nand after\n", "Slide 1: Plans for the new year and after "},
          Case{"odp", "Plans for\nthe new year\nand after", "Slide 1: Plans for the new year and after"}}) {
        SCOPED_TRACE(c.format);
        kavlo::test::TempDir dir;
        setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
        const std::string deck = dir.file(std::string("Lines.") + c.format);
        fs::copy_file(OfficeEnvironment::deck("lines", c.format), deck);
        TSelectPPTForm form;
        form.InitSelection(ppt, deck, 1);
        form.show();

        std::string title;
        GetSlideTitle(form.FSlide, nullptr, title);
        EXPECT_EQ(title, c.title);
        EXPECT_THAT(Items(form), ElementsAre(c.item, "Slide 2: One line"));
        const QListWidget* list = form.SlideListListBox;
        for (int row = 0; row < list->count(); ++row) {
            const QRect item = list->visualItemRect(list->item(row));
            EXPECT_EQ(item.top(), row * 13) << row;
            EXPECT_EQ(item.height(), 13) << row;
        }
    }
}

} // namespace
