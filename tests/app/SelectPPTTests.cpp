// The slide selection dialog against the fake "PowerPoint.Application": what it opens
// and closes, which slide it selects, the titles it lists, the pictures it exports and
// deletes, and where it stands after a failure.
#include "Dialogs.h"
#include "FakePowerPoint.h"
#include "PlannerTestSupport.h"
#include "SelectPPTUnit.h"
#include "TestFiles.h"
#include "ThumbnailFrameUnit.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

using kavlo::automation::AutomationError;
using kavlo::automation::Variant;
using kavlo::fake::FakeDeck;
using kavlo::fake::FakePowerPoint;
using kavlo::fake::FakeSlide;
using kavlo::test::Items;
using kavlo::widgets::FileDialog;
using kavlo::widgets::MessageBox;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;
namespace fs = std::filesystem;

namespace {

// Slide n of such a deck carries the title "Title n" and the name "Slide" followed by n, as in
// "Title 2" and "Slide2". The expected strings below rely on both.
FakeDeck Deck(const std::string& fullName, int slideCount) {
    return kavlo::fake::NumberedDeck(fullName, slideCount);
}

// Rows count from 0 while slide indices count from 1, so slide 3 sits in row 2. The list is in
// single-selection mode, so the first selected item is the whole selection, and -1 stands for no
// selection.
int SelectedRow(const TSelectPPTForm& form) {
    const QList<QListWidgetItem*> selected = form.SlideListListBox->selectedItems();
    return selected.isEmpty() ? -1 : form.SlideListListBox->row(selected.first());
}

std::string ChosenFile(const TSelectPPTForm& form) {
    std::string file;
    int index = -1;
    form.GetSelection(file, index);
    return file;
}

// The index starts at -1 so that an output left unwritten would not look like 0, which is a
// genuine answer when no file was handed over.
int ChosenIndex(const TSelectPPTForm& form) {
    std::string file;
    int index = -1;
    form.GetSelection(file, index);
    return index;
}

// "<presentation>#<slide index>" of the picture the frame shows (the fake writes it into the
// first row of every picture it exports); empty for an empty frame.
std::string ShownSlide(const TSelectPPTForm& form) {
    // The frame may hold no picture, and the null test in the loop then ends it before the first
    // pixel.
    const QImage* picture = form.ThumbnailFrame->ThumbnailImage->picture();
    std::string name;
    // One character sits in the red channel of each pixel of row 0, and a red value of 0 ends the
    // name. "/decks/A.pptx#2" takes pixels 0 to 14 and the loop stops at pixel 15. A picture
    // narrower than the name would cut it off at the right edge.
    for (int x = 0; picture && x < picture->width() && qRed(picture->pixel(x, 0)) != 0; ++x)
        name += static_cast<char>(qRed(picture->pixel(x, 0)));
    return name;
}

// What the user does in the dialog.
enum class Input { FolderButton, ListClick, OkButton, Enter, CancelButton, Escape, CloseBox };

// The base of the dialog tests. It gives each test a fresh fake application and a temporary
// directory, and it offers the user's actions as static helpers that take the form.
class SelectPPT : public ::testing::Test {
protected:
    // The dialog's exported pictures end up in a "kavlo" folder below this directory, which lets
    // TemporaryPicturesLeft look for leftovers without meeting files of other programs. The
    // variable must be set before a form exports anything.
    SelectPPT() { setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1); }
    // The queued answers and the records of shown dialogs are static and outlive the test. Without
    // clearing them, an answer that was queued but not used would be handed to the next test, and
    // the counts of shown dialogs would add up.
    ~SelectPPT() override {
        FileDialog::clearAnswers();
        FileDialog::clearShown();
        MessageBox::clearAnswers();
        MessageBox::clearShown();
    }

    // Counts the logged calls that begin with the prefix, since rfind with position 0 tests the
    // start of the line alone. "Slide.Export(" therefore counts exports whatever picture path
    // follows.
    long Count(const std::string& prefix) const {
        const auto& lines = ppt.log()->lines();
        return std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
    }

    // A missing folder counts as nothing left, because it need not exist before the first export.
    // The folder itself may stay behind; just its contents matter.
    bool TemporaryPicturesLeft() const {
        const fs::path folder = dir.path() / "kavlo";
        return fs::exists(folder) && !fs::is_empty(folder);
    }

    // The user picks the file with the speed button's open dialog (empty: cancels it).
    static void ChooseWithSpeedButton(TSelectPPTForm& form, const std::string& file) {
        // The answer has to be queued before the click, because the open dialog runs inside the
        // handling of that click.
        FileDialog::setNextFileName(QString::fromStdString(file));
        QTest::mouseClick(form.OpenPPTFileNameSpeedButton, Qt::LeftButton);
    }

    // visualItemRect gives viewport coordinates, so the click goes to the viewport and not to the
    // list widget around it. The row counts from 0.
    static void ClickItem(TSelectPPTForm& form, int row) {
        QListWidget* list = form.SlideListListBox;
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(row)).center());
    }

    // The folder button chooses /other/B.pptx; the list click is on the fourth item.
    static void Give(TSelectPPTForm& form, Input input) {
        // Enter and Escape are sent to the form and not to a button, so that the dialog's own key
        // handling turns them into an answer.
        switch (input) {
        case Input::FolderButton:
            ChooseWithSpeedButton(form, "/other/B.pptx");
            break;
        case Input::ListClick:
            // Row 3 is slide 4, so the deck listed at that moment needs at least four slides.
            ClickItem(form, 3);
            break;
        case Input::OkButton:
            QTest::mouseClick(form.OKButton, Qt::LeftButton);
            break;
        case Input::Enter:
            QTest::keyClick(&form, Qt::Key_Return);
            break;
        case Input::CancelButton:
            QTest::mouseClick(form.CancelButton, Qt::LeftButton);
            break;
        case Input::Escape:
            QTest::keyClick(&form, Qt::Key_Escape);
            break;
        case Input::CloseBox:
            form.close();
            break;
        }
    }

    // Declared before the fake, so the directory is ready when the constructor body reads its path
    // and is removed after the fake has gone.
    kavlo::test::TempDir dir;
    FakePowerPoint ppt;
};

// With an empty file name InitSelection makes no automation call at all, not even to look through
// the open presentations. The handed index 0 comes back unchanged.
TEST_F(SelectPPT, WithoutAFileNothingIsOpenedAndOkStaysDisabled) {
    TSelectPPTForm form;
    form.InitSelection(ppt.application(), "", 0);
    EXPECT_THAT(ppt.log()->lines(), IsEmpty());
    EXPECT_EQ(form.SlideListListBox->count(), 0);
    EXPECT_FALSE(form.OKButton->isEnabled());
    EXPECT_FALSE(form.ThumbnailFrame->IsFilled());
    EXPECT_EQ(form.ThumbnailFrame->ShownPictureId(), 1116);
    EXPECT_TRUE(form.FSlide.isEmpty());
    EXPECT_EQ(ChosenFile(form), "");
    EXPECT_EQ(ChosenIndex(form), 0);
}

// The constructor alone has to produce this layout, since InitSelection is not called here.
TEST_F(SelectPPT, TheLayoutIsTheDialogsOwn) {
    TSelectPPTForm form;
    EXPECT_EQ(form.windowTitle(), "Select PowerPoint Presentation");
    EXPECT_EQ(form.size(), QSize(609, 385));
    // Equal minimum and maximum sizes are what keep the user from resizing the window.
    EXPECT_EQ(form.minimumSize(), form.maximumSize());
    EXPECT_EQ(form.OKButton->geometry(), QRect(432, 352, 82, 25));
    EXPECT_TRUE(form.OKButton->isDefault());
    EXPECT_EQ(form.ThumbnailFrame->parentWidget(), form.Panel1);
    // The geometry is relative to Panel1, the parent checked just above, and not to the form.
    EXPECT_EQ(form.ThumbnailFrame->geometry(), QRect(232, 8, 352, 320));
    EXPECT_FALSE(form.ThumbnailFrame->AddRemoveMode());
    EXPECT_EQ(form.ThumbnailFrame->FrameSize(), 1);
    EXPECT_FALSE(form.OpenPPTFileNameSpeedButton->icon().isNull());
    EXPECT_TRUE(form.PPTFileNameLabeledEdit->isReadOnly());
    EXPECT_EQ(form.SlideListListBox->selectionMode(), QAbstractItemView::SingleSelection);
}

// One index handed to the dialog and what must come of it. In each case the row is one less than
// the chosen slide index.
struct PreSelection {
    const char* name;
    int handed;   // slide index handed to InitSelection
    int row;      // the item selected
    int selected; // the slide index chosen
};

// GoogleTest finds this function through the type's namespace and prints the case name in failure
// messages in place of the raw bytes of the struct.
void PrintTo(const PreSelection& c, std::ostream* os) {
    *os << c.name;
}

// The parameter interface is mixed in because SelectPPT already derives from ::testing::Test;
// deriving from TestWithParam as well would bring in that base a second time.
class PreSelect : public SelectPPT, public ::testing::WithParamInterface<PreSelection> {};

// An index that the deck has is selected as it is, and any other falls back to slide 1. With five
// slides, 5 is the last that fits and gives row 4, whereas 9 and 0 both give row 0.
TEST_P(PreSelect, SelectsTheHandedSlideElseTheFirst) {
    ppt.addFile(Deck("/decks/Five.pptx", 5));
    TSelectPPTForm form;
    form.InitSelection(ppt.application(), "/decks/Five.pptx", GetParam().handed);

    EXPECT_THAT(Items(form), ElementsAre("Slide 1: Title 1", "Slide 2: Title 2", "Slide 3: Title 3",
                                         "Slide 4: Title 4", "Slide 5: Title 5"));
    // The item's user data holds the slide index counted from 1, so the item in row 2 carries 3.
    EXPECT_EQ(form.SlideListListBox->item(2)->data(Qt::UserRole).toInt(), 3);
    EXPECT_EQ(SelectedRow(form), GetParam().row);
    EXPECT_EQ(ChosenIndex(form), GetParam().selected);
    // The index is read back through the slide object itself, which shows that FSlide, the
    // selected row and the picture all refer to the same slide.
    EXPECT_EQ(form.FSlide.get("SlideIndex").toInt(), GetParam().selected);
    EXPECT_EQ(ShownSlide(form), "/decks/Five.pptx#" + std::to_string(GetParam().selected));
    EXPECT_EQ(form.ThumbnailFrame->ShownPictureId(), 1114);
    EXPECT_TRUE(form.OKButton->isEnabled());
    EXPECT_EQ(form.PPTFileNameLabeledEdit->text(), "Five.pptx");
    // Filling the list and selecting the row must together cause a single export. A second one
    // would mean that the selection was handled twice.
    EXPECT_EQ(Count("Slide.Export("), 1);
    EXPECT_FALSE(TemporaryPicturesLeft());
}

INSTANTIATE_TEST_SUITE_P(Indices, PreSelect,
                         ::testing::Values(PreSelection{"Third", 3, 2, 3}, PreSelection{"Last", 5, 4, 5},
                                           PreSelection{"NoneHanded", 0, 0, 1},
                                           PreSelection{"BeyondTheEnd", 9, 0, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// Pins the complete call sequence for a deck that is already open. For two slides it has 38
// entries: 9 to find the deck and count its slides, 13 for each slide, and 3 to fetch and export
// the chosen one.
TEST_F(SelectPPT, InitSelectionOnAnOpenDeckCallsInThisOrder) {
    ppt.addOpenPresentation(Deck("/decks/Open.pptx", 2));
    TSelectPPTForm form;
    form.InitSelection(ppt.application(), "/decks/Open.pptx", 2);
    // The calls for reading one slide's index and title. Shapes and TextFrame appear twice because
    // they are fetched once for the check and again for the value.
    const std::vector<std::string> title = {"Slide.SlideIndex",    "Slide.Shapes",      "Shapes.HasTitle",
                                            "Slide.Shapes",        "Shapes.Title",      "Shape.HasTextFrame",
                                            "Shape.TextFrame",     "TextFrame.HasText", "Shape.TextFrame",
                                            "TextFrame.TextRange", "TextRange.Text"};
    // Matchers are used in place of plain strings because the export line can be matched by its
    // beginning only. The deck is found by its FullName at position 1, so no Presentations.Open
    // appears.
    std::vector<::testing::Matcher<std::string>> expected = {
        "Application.Presentations", "Presentations.Count",   "Application.Presentations",
        "Presentations.Item(1)",     "Presentation.FullName", "Application.Presentations",
        "Presentations.Item(1)",     "Presentation.Slides",   "Slides.Count"};
    for (int i = 1; i <= 2; ++i) {
        expected.push_back("Presentation.Slides");
        expected.push_back("Slides.Item(" + std::to_string(i) + ")");
        expected.insert(expected.end(), title.begin(), title.end());
    }
    // The chosen slide is fetched anew after the listing and not kept from it, hence one more
    // Slides.Item(2) before the export.
    expected.push_back("Presentation.Slides");
    expected.push_back("Slides.Item(2)");
    // The part of the file name after "kavlo/kavlo" is not fixed by the test, so the start is
    // matched here and the ending in a separate check below.
    expected.push_back(StartsWith("Slide.Export(" + dir.file("kavlo/kavlo")));
    EXPECT_THAT(ppt.log()->lines(), ElementsAreArray(expected));
    EXPECT_THAT(ppt.log()->lines().back(), ::testing::EndsWith(".png,png)"));
}

// ---- Slide titles ---------------------------------------------------------------------

struct TitleCase {
    // One slide, an optional failing call, and the title and index that GetSlideTitle must deliver
    // for them.
    const char* name;
    FakeSlide slide;
    std::string failing; // the call that fails, if any
    std::string title;
    // False means that the caller's index variable must keep the value it had before the call.
    bool indexWritten;
};

void PrintTo(const TitleCase& c, std::ostream* os) {
    *os << c.name;
}

class SlideTitle : public ::testing::TestWithParam<TitleCase> {};

// The title text counts only if there is a title shape with a text frame that holds non-empty
// text. In the other cases, and when a call on the way fails, the slide's name takes its place.
TEST_P(SlideTitle, IsTheTitleTextElseTheName) {
    FakePowerPoint ppt;
    ppt.addOpenPresentation({.fullName = "/decks/T.pptx", .slides = {GetParam().slide}});
    // The slide is fetched before the failure is armed, so the failing call can only be one that
    // GetSlideTitle makes.
    const Variant slide =
        ppt.application().get("Presentations").call("Item", 1).get("Slides").call("Item", 1);
    if (!GetParam().failing.empty())
        ppt.failOn(GetParam().failing, 1, "The object is busy.");
    // Neither start value can be a proper result here. An index still at -7 proves that it was not
    // written, and a title still at "stale" would show that it was not replaced.
    int index = -7;
    std::string title = "stale";
    GetSlideTitle(slide, &index, title);
    EXPECT_EQ(title, GetParam().title);
    EXPECT_EQ(index, GetParam().indexWritten ? 1 : -7);
}

// In IndexUnreadable the title "x" could be read, yet the name "Intro" is expected: a failure
// while reading the index already leads to the name, and the index stays unwritten.
INSTANTIATE_TEST_SUITE_P(
    Slides, SlideTitle,
    ::testing::Values(
        TitleCase{"TitleText", {.name = "Intro", .title = "Quarterly review"}, "", "Quarterly review", true},
        TitleCase{"NoTitleShape", {.name = "Intro", .title = "x", .hasTitle = false}, "", "Intro", true},
        TitleCase{"EmptyTitle", {.name = "Intro", .title = ""}, "", "Intro", true},
        TitleCase{"NoTextFrame", {.name = "Intro", .title = "x", .hasTextFrame = false}, "", "Intro", true},
        TitleCase{"NoText", {.name = "Intro", .title = "x", .hasText = false}, "", "Intro", true},
        TitleCase{"TitleShapeUnreadable", {.name = "Intro", .title = "x"}, "Shapes.Title", "Intro", true},
        TitleCase{"TitleTextUnreadable", {.name = "Intro", .title = "x"}, "TextRange.Text", "Intro", true},
        TitleCase{"IndexUnreadable", {.name = "Intro", .title = "x"}, "Slide.SlideIndex", "Intro", false}),
    [](const auto& info) { return std::string(info.param.name); });

// A list item is one line of 13 pixels: each line break of a title shows as one space in
// its item, and the title itself stays as it is.
struct ItemTextCase {
    const char* name;
    std::string title;
    // The text expected after the "Slide 1: " that the list puts in front.
    std::string item;
};

void PrintTo(const ItemTextCase& c, std::ostream* os) {
    *os << c.name;
}

class ItemText : public SelectPPT, public ::testing::WithParamInterface<ItemTextCase> {};

// The slide with the special title comes first and a plain one follows, so that the position of
// the second item reveals the height the first one really takes.
TEST_P(ItemText, IsOneLineWithEveryLineBreakAsASpace) {
    ppt.addFile(
        {.fullName = "/decks/Lines.pptx",
         .slides = {{.name = "First", .title = GetParam().title}, {.name = "Next", .title = "After"}}});
    TSelectPPTForm form;
    form.InitSelection(ppt.application(), "/decks/Lines.pptx", 1);
    // The items are measured as the visible list lays them out, so the form is shown first.
    form.show();
    QListWidget* list = form.SlideListListBox;
    EXPECT_THAT(Items(form), ElementsAre("Slide 1: " + GetParam().item, "Slide 2: After"));
    EXPECT_EQ(list->visualItemRect(list->item(0)).height(), 13);
    // The second item starts exactly 13 pixels below the first, so the title has not grown to a
    // second line.
    EXPECT_EQ(list->visualItemRect(list->item(1)).top(), list->visualItemRect(list->item(0)).top() + 13);

    // FSlide is the first slide, as index 1 was handed over. Reading its title again shows that
    // the spaces exist only in the list item and that the breaks are still in the title.
    std::string title;
    GetSlideTitle(form.FSlide, nullptr, title);
    EXPECT_EQ(title, GetParam().title);
}

// EveryBreakCounts traces the rule: "\n\r" is two breaks and gives two spaces, "\r\n\r\n" is two
// pairs and also gives two, and the final "\v" leaves one space at the end. OtherTextStays checks
// that a tab, a percent sign and "%1" pass through unchanged.
INSTANTIATE_TEST_SUITE_P(
    Titles, ItemText,
    ::testing::Values(ItemTextCase{"LineFeed", "Two\nlines", "Two lines"},
                      ItemTextCase{"CarriageReturn", "Two\rlines", "Two lines"},
                      ItemTextCase{"CarriageReturnLineFeedIsOneBreak", "Two\r\nlines", "Two lines"},
                      ItemTextCase{"VerticalTab", "Two\vlines", "Two lines"},
                      ItemTextCase{"LineSeparator", "Two\u2028lines", "Two lines"},
                      ItemTextCase{"ParagraphSeparator", "Two\u2029lines", "Two lines"},
                      ItemTextCase{"EveryBreakCounts", "A\n\rB\r\n\r\nC\v", "A  B  C "},
                      ItemTextCase{"OtherTextStays", "Q3 \u2013 100%\tdone %1", "Q3 \u2013 100%\tdone %1"}),
    [](const auto& info) { return std::string(info.param.name); });

// The name is the last resort, so its failure has nothing to fall back on and reaches the caller.
// The loop gets there on two ways: through the missing title shape, and through an index that
// cannot be read.
TEST(SlideTitleFailure, AnUnreadableNamePassesOn) {
    for (const char* earlier : {"", "Slide.SlideIndex"}) {
        FakePowerPoint ppt;
        ppt.addOpenPresentation(
            {.fullName = "/decks/T.pptx", .slides = {{.name = "Intro", .hasTitle = false}}});
        const Variant slide =
            ppt.application().get("Presentations").call("Item", 1).get("Slides").call("Item", 1);
        if (*earlier)
            ppt.failOn(earlier, 1, "The object is busy.");
        // The first and the second read of the name are both made to fail, so that a second
        // attempt inside GetSlideTitle could not hide the error.
        ppt.failOn("Slide.Name", 1, "The object is gone.");
        ppt.failOn("Slide.Name", 2, "The object is gone.");
        int index = 0;
        std::string title;
        EXPECT_THROW(GetSlideTitle(slide, &index, title), AutomationError) << earlier;
    }
}

// A null index pointer is allowed and saves the call: the index is neither read nor able to spoil
// the title by failing.
TEST(SlideTitleFailure, WithoutAnIndexReferenceTheIndexIsNotRead) {
    FakePowerPoint ppt;
    ppt.addOpenPresentation({.fullName = "/decks/T.pptx", .slides = {{.name = "Intro", .title = "Hello"}}});
    const Variant slide =
        ppt.application().get("Presentations").call("Item", 1).get("Slides").call("Item", 1);
    // Drops the calls that fetched the slide, leaving just those of GetSlideTitle in the log.
    ppt.log()->clear();
    std::string title;
    GetSlideTitle(slide, nullptr, title);
    EXPECT_EQ(title, "Hello");
    EXPECT_THAT(ppt.log()->lines(), ::testing::Not(::testing::Contains("Slide.SlideIndex")));
}

TEST_F(SelectPPT, AnItemWhoseIndexCannotBeReadStandsForItsOwnSlide) {
    ppt.addFile(Deck("/decks/Three.pptx", 3));
    // The listing reads one index per slide in order, so the second read belongs to slide 2.
    ppt.failOn("Slide.SlideIndex", 2, "The object is busy.");
    TSelectPPTForm form;
    form.InitSelection(ppt.application(), "/decks/Three.pptx", 3);
    // Slide 2 is shown under its name "Slide2" because the failed index read also gives up the
    // title.
    EXPECT_THAT(Items(form), ElementsAre("Slide 1: Title 1", "Slide 2: Slide2", "Slide 3: Title 3"));
    // The position in the listing stands in for the unreadable index, so choosing this item would
    // still lead to slide 2.
    EXPECT_EQ(form.SlideListListBox->item(1)->data(Qt::UserRole).toInt(), 2);
    EXPECT_EQ(SelectedRow(form), 2);
}

// ---- Opening and closing --------------------------------------------------------------

class Lifetime : public SelectPPT, public ::testing::WithParamInterface<std::tuple<bool, bool>> {
protected:
    // The two flags combine to four cases: the first deck is already open or gets opened by the
    // dialog, and the user then does or does not choose another file.
    bool foundOpen() const { return std::get<0>(GetParam()); }
    bool chooseAnother() const { return std::get<1>(GetParam()); }
};

// A deck that was open beforehand belongs to someone else and must survive the dialog. One that
// the dialog opened is closed when another file is chosen, or at the latest when the form is
// destroyed.
TEST_P(Lifetime, ClosesOnlyWhatItOpened) {
    if (foundOpen())
        ppt.addOpenPresentation(Deck("/decks/A.pptx", 3));
    else
        ppt.addFile(Deck("/decks/A.pptx", 3));
    ppt.addFile(Deck("/other/B.pptx", 2));
    {
        // The form lives in its own block so that its destructor has run before the last check of
        // the open presentations.
        TSelectPPTForm form;
        form.InitSelection(ppt.application(), "/decks/A.pptx", 1);
        EXPECT_EQ(Count("Presentations.Open(/decks/A.pptx,WithWindow:=False)"), foundOpen() ? 0 : 1);
        EXPECT_THAT(ppt.openPresentations(), ElementsAre("/decks/A.pptx"));
        // Choosing B closes A if the dialog had opened it. If A was found open, both stay open
        // until the form goes.
        if (chooseAnother()) {
            ChooseWithSpeedButton(form, "/other/B.pptx");
            EXPECT_EQ(Count("Presentations.Open(/other/B.pptx,WithWindow:=False)"), 1);
            if (foundOpen())
                EXPECT_THAT(ppt.openPresentations(), ElementsAre("/decks/A.pptx", "/other/B.pptx"));
            else
                EXPECT_THAT(ppt.openPresentations(), ElementsAre("/other/B.pptx"));
            EXPECT_EQ(ShownSlide(form), "/other/B.pptx#1");
        }
    }
    if (foundOpen())
        EXPECT_THAT(ppt.openPresentations(), ElementsAre("/decks/A.pptx"));
    else
        EXPECT_THAT(ppt.openPresentations(), IsEmpty());
}

// GoogleTest needs a distinct name for each case, so the name is put together from both flags, as
// in "FoundOpenThenAnother".
INSTANTIATE_TEST_SUITE_P(Decks, Lifetime, ::testing::Combine(::testing::Bool(), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param) ? "FoundOpen" : "OpenedHere") +
                                    (std::get<1>(info.param) ? "ThenAnother" : "");
                         });

// ---- The speed button -----------------------------------------------------------------

struct Another {
    const char* name;
    int slideCount;
    // The slide index expected after the change, counted from 1.
    int selected;
};

void PrintTo(const Another& c, std::ostream* os) {
    *os << c.name;
}

class SpeedButton : public SelectPPT, public ::testing::WithParamInterface<Another> {};

// Slide 7 of A is chosen first. A new deck of nine or of exactly seven slides keeps 7, and one of
// four slides falls back to 1.
TEST_P(SpeedButton, KeepsTheSlideNumberWhenTheNewDeckHasIt) {
    ppt.addFile(Deck("/decks/A.pptx", 8));
    ppt.addFile(Deck("/other/B.pptx", GetParam().slideCount));
    TSelectPPTForm form;
    form.InitSelection(ppt.application(), "/decks/A.pptx", 7);
    ASSERT_EQ(ChosenIndex(form), 7);
    // While the new deck lists (and messages are processed), nothing of A is offered.
    bool okDuringListing = true, slideDuringListing = true, listRepaintsDuringListing = true;
    // Armed after A has been listed, so it runs when B's first slide is about to be fetched. The
    // three flags start as true, so the test also fails if this hook does not run.
    ppt.before("Slides.Item(1)", [&] {
        okDuringListing = form.OKButton->isEnabled();
        slideDuringListing = !form.FSlide.isEmpty();
        listRepaintsDuringListing = form.SlideListListBox->updatesEnabled();
    });

    ChooseWithSpeedButton(form, "/other/B.pptx");
    EXPECT_FALSE(okDuringListing);
    EXPECT_FALSE(slideDuringListing);
    EXPECT_FALSE(listRepaintsDuringListing);
    // Repainting is held back while the list fills and must be back on afterwards, or the list
    // would stay frozen on the screen.
    EXPECT_TRUE(form.SlideListListBox->updatesEnabled());
    EXPECT_EQ(form.SlideListListBox->count(), GetParam().slideCount);
    EXPECT_EQ(SelectedRow(form), GetParam().selected - 1);
    EXPECT_EQ(ChosenIndex(form), GetParam().selected);
    EXPECT_EQ(ChosenFile(form), "/other/B.pptx");
    EXPECT_EQ(form.PPTFileNameLabeledEdit->text(), "B.pptx");
    EXPECT_EQ(ShownSlide(form), "/other/B.pptx#" + std::to_string(GetParam().selected));
    EXPECT_TRUE(form.OKButton->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(Decks, SpeedButton,
                         ::testing::Values(Another{"Longer", 9, 7}, Another{"JustLongEnough", 7, 7},
                                           Another{"Shorter", 4, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// A cancelled file dialog must leave the deck, the list, the selection and the picture alone.
TEST_F(SelectPPT, CancellingTheOpenDialogChangesNothing) {
    ppt.addFile(Deck("/decks/A.pptx", 3));
    TSelectPPTForm form;
    form.InitSelection(ppt.application(), "/decks/A.pptx", 2);
    // The size of the log before the click. An unchanged size afterwards proves that no automation
    // call was made, not even a read.
    const std::size_t calls = ppt.log()->lines().size();

    ChooseWithSpeedButton(form, "");
    ASSERT_EQ(FileDialog::shown().size(), 1);
    const kavlo::widgets::FileDialogOptions& options = FileDialog::shown().front();
    EXPECT_EQ(options.title, "Select Microsoft Office PowerPoint Presentation file");
    EXPECT_EQ(options.filter,
              "Microsoft Office PowerPoint files|*.ppt;*.pptx;*.pptm;*.pps;*.ppsx;*.ppsm|All files|*.*");
    EXPECT_EQ(options.defaultExt, "ppt");
    EXPECT_TRUE(options.pathMustExist);
    EXPECT_TRUE(options.fileMustExist);
    EXPECT_FALSE(options.overwritePrompt);

    EXPECT_EQ(ppt.log()->lines().size(), calls);
    EXPECT_EQ(form.SlideListListBox->count(), 3);
    EXPECT_EQ(ChosenFile(form), "/decks/A.pptx");
    EXPECT_EQ(ShownSlide(form), "/decks/A.pptx#2");
    EXPECT_TRUE(form.OKButton->isEnabled());
}

// The file chosen with the speed button cannot be opened, or its listing breaks off.
struct Failure {
    const char* name;
    // The file that the user picks. One that was not added to the fake cannot be opened.
    std::string file;
    std::string failing; // a call of the new listing that fails
    std::string message;
};

void PrintTo(const Failure& c, std::ostream* os) {
    *os << c.name;
}

class SpeedButtonFailure : public SelectPPT, public ::testing::WithParamInterface<Failure> {};

// After a failure the dialog shows one message and stands empty with OK disabled, but it stays
// usable: a file chosen next is listed as usual.
TEST_P(SpeedButtonFailure, ShowsTheMessageAndOffersNothingToConfirm) {
    ppt.addFile(Deck("/decks/A.pptx", 3));
    ppt.addFile(Deck("/other/B.pptx", 3));
    ppt.addFile(Deck("/other/C.pptx", 2));
    TSelectPPTForm form;
    form.InitSelection(ppt.application(), "/decks/A.pptx", 2);
    // Armed after A was listed, and the count starts from here, so the first matching call is one
    // made for the new file.
    if (!GetParam().failing.empty())
        ppt.failOn(GetParam().failing, 1, "The object is busy.");

    // The answer is queued first because the message box appears while the click is still being
    // handled.
    MessageBox::setNextAnswer(QMessageBox::Ok);
    ChooseWithSpeedButton(form, GetParam().file);
    ASSERT_EQ(MessageBox::shown().size(), 1);
    EXPECT_THAT(MessageBox::shown().front().text.toStdString(), HasSubstr(GetParam().message));
    EXPECT_EQ(MessageBox::shown().front().icon, QMessageBox::Critical);

    EXPECT_EQ(form.SlideListListBox->count(), 0);
    EXPECT_FALSE(form.OKButton->isEnabled());
    EXPECT_TRUE(form.FSlide.isEmpty());
    EXPECT_FALSE(form.ThumbnailFrame->IsFilled());
    // The name of the file that failed is kept as the chosen one. The disabled OK button is what
    // prevents it from being confirmed.
    EXPECT_EQ(ChosenFile(form), GetParam().file);
    // The earlier deck is closed although the new one did not come up, so there is no way back to
    // A except by choosing it again.
    EXPECT_THAT(ppt.openPresentations(), ::testing::Not(::testing::Contains("/decks/A.pptx")));

    // The dialog goes on: another file lists as usual.
    ChooseWithSpeedButton(form, "/other/C.pptx");
    EXPECT_EQ(form.SlideListListBox->count(), 2);
    // The slide number 2 chosen in A survives the failure in between, and C with its two slides
    // has it.
    EXPECT_EQ(ShownSlide(form), "/other/C.pptx#2");
    EXPECT_TRUE(form.OKButton->isEnabled());
    EXPECT_THAT(ppt.openPresentations(), ElementsAre("/other/C.pptx"));
    EXPECT_FALSE(TemporaryPicturesLeft());
}

// PictureFails breaks off after the listing is complete, and the list is expected to be emptied
// all the same.
INSTANTIATE_TEST_SUITE_P(
    Choices, SpeedButtonFailure,
    ::testing::Values(Failure{"CannotOpen", "/other/Missing.pptx", "", "could not open the file"},
                      Failure{"ListingBreaksOff", "/other/B.pptx", "Slides.Item(2)", "The object is busy."},
                      Failure{"PictureFails", "/other/B.pptx", "Slide.Export", "The object is busy."}),
    [](const auto& info) { return std::string(info.param.name); });

// Tried twice: as the first deck, where there is no picture yet, and after a deck that did show
// one.
TEST_F(SelectPPT, ADeckWithoutSlidesListsNothingAndClearsThePicture) {
    ppt.addFile(Deck("/decks/A.pptx", 3));
    ppt.addFile({.fullName = "/decks/Empty.pptx"});
    TSelectPPTForm form;
    form.InitSelection(ppt.application(), "/decks/Empty.pptx", 2);
    EXPECT_EQ(form.SlideListListBox->count(), 0);
    EXPECT_FALSE(form.OKButton->isEnabled());
    EXPECT_EQ(Count("Slide.Export("), 0);
    // The handed index 2 does not exist in an empty deck, so the choice falls back to 1 even
    // though there is no slide 1 either.
    EXPECT_EQ(ChosenIndex(form), 1);

    ChooseWithSpeedButton(form, "/decks/A.pptx");
    // Without a picture in the frame here, the later check that it was cleared would prove
    // nothing.
    ASSERT_TRUE(form.ThumbnailFrame->IsFilled());
    ChooseWithSpeedButton(form, "/decks/Empty.pptx");
    EXPECT_EQ(form.SlideListListBox->count(), 0);
    EXPECT_FALSE(form.OKButton->isEnabled());
    EXPECT_FALSE(form.ThumbnailFrame->IsFilled());
    EXPECT_EQ(form.ThumbnailFrame->ShownPictureId(), 1116);
    EXPECT_TRUE(form.FSlide.isEmpty());
}

// ---- Clicks on the list ---------------------------------------------------------------

TEST_F(SelectPPT, EveryClickExportsThePictureAnew) {
    ppt.addFile(Deck("/decks/A.pptx", 5));
    TSelectPPTForm form;
    form.InitSelection(ppt.application(), "/decks/A.pptx", 1);
    form.show();
    // The clicks are aimed at item positions, so the window has to be on the screen before the
    // first one.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

    ClickItem(form, 1);
    EXPECT_EQ(ShownSlide(form), "/decks/A.pptx#2");
    // The same row again: the selection does not change, yet the picture must be exported once
    // more.
    ClickItem(form, 1);
    // One export came from InitSelection and two from the clicks. The arrow key below adds the
    // fourth, so moving by keyboard counts like a click.
    EXPECT_EQ(Count("Slide.Export("), 3);
    QTest::keyClick(form.SlideListListBox, Qt::Key_Down);
    EXPECT_EQ(Count("Slide.Export("), 4);
    EXPECT_EQ(ShownSlide(form), "/decks/A.pptx#3");
    EXPECT_EQ(ChosenIndex(form), 3);
    EXPECT_EQ(form.FSlide.get("SlideIndex").toInt(), 3);
    EXPECT_FALSE(TemporaryPicturesLeft());
}

// The temporary picture must be removed also when loading it fails, and the error must still come
// out of InitSelection.
TEST_F(SelectPPT, APictureThatCannotBeLoadedIsDeletedToo) {
    ppt.addFile(Deck("/decks/A.pptx", 2));
    // Damages the picture between its export and its loading, while messages are processed.
    ppt.before("Slide.Export", [&] {
        // The hook runs before the export, when there is no file to damage yet. A zero timer puts
        // the damage off until the dialog next processes messages, which it does after the export
        // and before loading.
        QTimer::singleShot(0, [&] {
            for (const auto& picture : fs::directory_iterator(dir.path() / "kavlo"))
                kavlo::test::WriteFile(picture.path().string(), {'n', 'o', ' ', 'p', 'n', 'g'});
        });
    });
    TSelectPPTForm form;
    EXPECT_THROW(form.InitSelection(ppt.application(), "/decks/A.pptx", 1), std::runtime_error);
    // One export means that the dialog does not try again after the failed load.
    EXPECT_EQ(Count("Slide.Export("), 1);
    EXPECT_FALSE(TemporaryPicturesLeft());
    EXPECT_FALSE(form.ThumbnailFrame->IsFilled());
}

// ---- Failures of InitSelection --------------------------------------------------------

struct InitFailure {
    const char* name;
    std::string failing; // "": the file cannot be opened
};

void PrintTo(const InitFailure& c, std::ostream* os) {
    *os << c.name;
}

class InitSelectionFailure : public SelectPPT, public ::testing::WithParamInterface<InitFailure> {};

// InitSelection throws to its caller, unlike the speed button, which reports with a message box.
// Whatever it had opened must be closed once the form is gone.
TEST_P(InitSelectionFailure, PassesOutAndLeavesNothingOpen) {
    ppt.addFile(Deck("/decks/A.pptx", 3));
    const std::string file = GetParam().failing.empty() ? "/decks/Missing.pptx" : "/decks/A.pptx";
    if (!GetParam().failing.empty())
        ppt.failOn(GetParam().failing, 1, "The object is busy.");
    {
        TSelectPPTForm form;
        EXPECT_THROW(form.InitSelection(ppt.application(), file, 1), AutomationError);
        // The list must be repainting again even though the exception cut the listing short.
        EXPECT_TRUE(form.SlideListListBox->updatesEnabled());
    }
    // Checked after the block, because the form may hold its deck until its destructor runs.
    EXPECT_THAT(ppt.openPresentations(), IsEmpty());
    EXPECT_FALSE(TemporaryPicturesLeft());
}

INSTANTIATE_TEST_SUITE_P(Steps, InitSelectionFailure,
                         ::testing::Values(InitFailure{"OpenFails", ""},
                                           InitFailure{"ListingBreaksOff", "Slides.Item(2)"},
                                           InitFailure{"PictureFails", "Slide.Export"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Input while a listing or a picture export runs ----------------------------------

// Deck A (5 slides) is chosen with the speed button, or its second item is clicked; the
// input arrives while that processes messages, and deck B (8 slides) is what a folder
// click would choose.
enum class During { Listing, PictureExport };

// One input, the moment at which it arrives, and the outcome. An input that would start other work
// is refused or carried out later; an answer to the dialog is held until the work has ended.
struct BusyCase {
    const char* name;
    Input input;
    During during;
    const char* postedBefore; // the call before whose message processing the input comes
    int result;               // 0: the dialog stays open
    int shown;                // the slide of A selected and pictured afterwards
};

void PrintTo(const BusyCase& c, std::ostream* os) {
    *os << c.name;
}

class WhileBusy : public SelectPPT, public ::testing::WithParamInterface<BusyCase> {};

// The scenario runs inside the modal loop and copies what it sees into local variables, because
// the form is already destroyed when they are checked.
TEST_P(WhileBusy, InputWaitsForTheEndOrIsRefused) {
    const BusyCase& c = GetParam();
    const bool listing = c.during == During::Listing;
    ppt.addFile(Deck("/decks/A.pptx", 5));
    ppt.addFile(Deck("/other/B.pptx", 8));
    bool given = false, hiddenWhileBusy = false, openWhenDone = false, okEnabled = false;
    std::vector<std::string> items, open;
    std::string shown;
    int chosen = 0, slide = 0;
    qsizetype folderDialogs = 0;
    int result = -1;
    {
        TSelectPPTForm form;
        form.InitSelection(ppt.application(), "", 0);
        // ShowModal blocks, so the steps are posted beforehand and start once its event loop runs.
        QTimer::singleShot(0, &form, [&] {
            // For the picture cases A is listed before the hooks are set, so that they meet just
            // the calls caused by the click on the second item.
            if (!listing)
                ChooseWithSpeedButton(form, "/decks/A.pptx");
            // The input is posted, so that it arrives during the next message processing.
            ppt.before(c.postedBefore, [&] {
                QTimer::singleShot(0, &form, [&] {
                    // Marks the arrival of the input. Before that a hidden form would say nothing
                    // about how the input was handled.
                    given = true;
                    Give(form, c.input);
                });
            });
            // Looks at the form at the calls that follow the input. One sighting of a hidden form
            // is kept by the "or", so later calls cannot cover it up.
            for (const char* call : {"Slides.Item", "Slide.Export"})
                ppt.before(
                    call, [&] { hiddenWhileBusy = hiddenWhileBusy || (given && !form.isVisible()); }, 0);
            if (listing)
                ChooseWithSpeedButton(form, "/decks/A.pptx");
            else
                ClickItem(form, 1);
            // Both actions return after their work is done, so these values show the state right
            // afterwards. An answer that had to wait has closed the form by now.
            openWhenDone = form.isVisible();
            items = Items(form);
            shown = ShownSlide(form);
            chosen = ChosenIndex(form);
            slide = form.FSlide.isEmpty() ? 0 : form.FSlide.get("SlideIndex").toInt();
            okEnabled = form.OKButton->isEnabled();
            open = ppt.openPresentations();
            folderDialogs = FileDialog::shown().size();
            // Where the input does not end the dialog, it has to be closed here, or ShowModal
            // would not return.
            if (form.isVisible())
                form.reject();
        });
        result = form.ShowModal();
    }
    EXPECT_TRUE(given);
    EXPECT_FALSE(hiddenWhileBusy) << "the dialog ended while it was still at work";
    EXPECT_EQ(openWhenDone, c.result == 0);
    // Result 0 marks the cases in which the dialog stayed open, and these end with the reject call
    // above, hence mrCancel.
    EXPECT_EQ(result, c.result == 0 ? TSelectPPTForm::mrCancel : c.result);
    EXPECT_THAT(items, ElementsAre("Slide 1: Title 1", "Slide 2: Title 2", "Slide 3: Title 3",
                                   "Slide 4: Title 4", "Slide 5: Title 5"));
    EXPECT_EQ(shown, "/decks/A.pptx#" + std::to_string(c.shown));
    EXPECT_EQ(chosen, c.shown);
    EXPECT_EQ(slide, c.shown);
    EXPECT_TRUE(okEnabled);
    EXPECT_THAT(open, ElementsAre("/decks/A.pptx"));
    // The one dialog is the choice of A. A folder click during the work must not open a second,
    // and the answer it had queued is cleared by the fixture.
    EXPECT_EQ(folderDialogs, 1);
    EXPECT_THAT(ppt.openPresentations(), IsEmpty());
    EXPECT_FALSE(TemporaryPicturesLeft());
}

// A list click is refused during a listing, so slide 1 stays selected, but during a picture export
// it waits and then leads to slide 4. OK and Enter are tried during the export only, since OK is
// disabled while a deck is being listed.
INSTANTIATE_TEST_SUITE_P(
    Inputs, WhileBusy,
    ::testing::Values(
        BusyCase{"FolderButtonDuringListing", Input::FolderButton, During::Listing, "Slides.Item(3)", 0, 1},
        BusyCase{"ListClickDuringListing", Input::ListClick, During::Listing, "Slides.Item(3)", 0, 1},
        BusyCase{"CancelButtonDuringListing", Input::CancelButton, During::Listing, "Slides.Item(3)",
                 TSelectPPTForm::mrCancel, 1},
        BusyCase{"EscapeDuringListing", Input::Escape, During::Listing, "Slides.Item(3)",
                 TSelectPPTForm::mrCancel, 1},
        BusyCase{"CloseBoxDuringListing", Input::CloseBox, During::Listing, "Slides.Item(3)",
                 TSelectPPTForm::mrCancel, 1},
        BusyCase{"FolderButtonBeforePicture", Input::FolderButton, During::PictureExport, "Slides.Item(2)", 0,
                 2},
        BusyCase{"FolderButtonAfterPicture", Input::FolderButton, During::PictureExport, "Slide.Export", 0,
                 2},
        BusyCase{"ListClickBeforePicture", Input::ListClick, During::PictureExport, "Slides.Item(2)", 0, 4},
        BusyCase{"ListClickAfterPicture", Input::ListClick, During::PictureExport, "Slide.Export", 0, 4},
        BusyCase{"OkButtonBeforePicture", Input::OkButton, During::PictureExport, "Slides.Item(2)",
                 TSelectPPTForm::mrOk, 2},
        BusyCase{"EnterBeforePicture", Input::Enter, During::PictureExport, "Slides.Item(2)",
                 TSelectPPTForm::mrOk, 2},
        BusyCase{"CancelButtonBeforePicture", Input::CancelButton, During::PictureExport, "Slides.Item(2)",
                 TSelectPPTForm::mrCancel, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// Cancel arrives while B is being listed and has to wait. The listing then fails at slide 4, and
// the waiting answer must still take effect after the message instead of being lost with the
// failure.
TEST_F(SelectPPT, AnAnswerThatWaitedForAFailedListingStillEndsTheDialog) {
    ppt.addFile(Deck("/decks/A.pptx", 5));
    ppt.addFile(Deck("/other/B.pptx", 5));
    TSelectPPTForm form;
    form.InitSelection(ppt.application(), "/decks/A.pptx", 1);
    // Set after A was listed, so the click is posted as B's second slide is about to be fetched,
    // before the failing fourth one.
    ppt.before("Slides.Item(2)", [&] {
        QTimer::singleShot(0, &form, [&] { QTest::mouseClick(form.CancelButton, Qt::LeftButton); });
    });
    ppt.failOn("Slides.Item(4)", 1, "The object is busy.");
    MessageBox::setNextAnswer(QMessageBox::Ok);
    QTimer::singleShot(0, &form, [&] { ChooseWithSpeedButton(form, "/other/B.pptx"); });
    EXPECT_EQ(form.ShowModal(), TSelectPPTForm::mrCancel);
    ASSERT_EQ(MessageBox::shown().size(), 1);
    EXPECT_THAT(MessageBox::shown().front().text.toStdString(), HasSubstr("The object is busy."));
    EXPECT_FALSE(form.OKButton->isEnabled());
    // The button must be released after the failure as well, although the dialog is ending.
    EXPECT_TRUE(form.OpenPPTFileNameSpeedButton->isEnabled());
}

// ---- Modal results --------------------------------------------------------------------

struct ModalCase {
    const char* name;
    Input answer;
    int result;
};

void PrintTo(const ModalCase& c, std::ostream* os) {
    *os << c.name;
}

class Modal : public SelectPPT, public ::testing::WithParamInterface<ModalCase> {};

// Each way of answering is tried on an idle dialog, as a counterpart to the tests that give the
// same inputs during work.
TEST_P(Modal, OkGivesOneAndEverythingElseTwo) {
    ppt.addFile(Deck("/decks/A.pptx", 2));
    TSelectPPTForm form;
    form.InitSelection(ppt.application(), "/decks/A.pptx", 2);
    // Posted before ShowModal is entered, since that call returns only when the dialog has been
    // answered.
    QTimer::singleShot(0, &form, [&] { Give(form, GetParam().answer); });
    EXPECT_EQ(form.ShowModal(), GetParam().result);
}

// Enter gives the result of the OK button because that is the form's default button, while Escape
// and the close box count as cancelling.
INSTANTIATE_TEST_SUITE_P(Answers, Modal,
                         ::testing::Values(ModalCase{"OkButton", Input::OkButton, TSelectPPTForm::mrOk},
                                           ModalCase{"Enter", Input::Enter, TSelectPPTForm::mrOk},
                                           ModalCase{"CancelButton", Input::CancelButton,
                                                     TSelectPPTForm::mrCancel},
                                           ModalCase{"Escape", Input::Escape, TSelectPPTForm::mrCancel},
                                           ModalCase{"CloseBox", Input::CloseBox, TSelectPPTForm::mrCancel}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
