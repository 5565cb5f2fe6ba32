// The progress window through its exports, as code outside the program drives it.
#include "ProgressStatusUnit.h"

#include "Application.h"
#include "ProgressBar.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using kavlo::widgets::EInvalidOperation;

// The exports hand out the window as a void pointer. The cast back adjusts nothing, so Object must
// be the address of the TProgressForm itself and not that of its IProgressStatus part, which may
// differ.
TProgressForm* FormOf(void* Object) {
    return static_cast<TProgressForm*>(Object);
}

// The order is minimum, maximum, position, unlike SetProgressParams, which takes the position
// first.
struct BarState {
    int min, max, position;
    bool operator==(const BarState&) const = default;
};

// Prints a state as "0..100 at 30" in failure messages.
void PrintTo(const BarState& state, std::ostream* out) {
    *out << state.min << ".." << state.max << " at " << state.position;
}

BarState BarOf(const TProgressForm& Form) {
    return {Form.ProgressBar->Min(), Form.ProgressBar->Max(), Form.ProgressBar->Position()};
}

QString CaptionOf(const TProgressForm& Form) {
    return Form.StatusLabel->text();
}

// Every test starts and ends without a current window and frees what it made.
class ProgressExportsTest : public ::testing::Test {
protected:
    void TearDown() override {
        // Frees the current window first. If that one is also in made, its QPointer turns null and
        // the loop below deletes nothing a second time.
        DestroyProgressForm();
        for (const QPointer<TProgressForm>& form : made)
            delete form.data();
    }
    // Registers a window for deletion in TearDown, so that it is freed even when an ASSERT ends
    // the test early.
    TProgressForm* keep(void* object) {
        made.emplace_back(FormOf(object));
        return FormOf(object);
    }
    // QPointer becomes null when its window is deleted elsewhere, for example by
    // DestroyProgressObject, so a test may free a window it has kept.
    std::vector<QPointer<TProgressForm>> made;
};

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    // Returning false lets the event go on to the widget, which therefore still paints as usual.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

TEST_F(ProgressExportsTest, WindowLayout) {
    TProgressForm* form = keep(CreateProgressObject());
    EXPECT_STREQ(form->metaObject()->className(), "TProgressForm");
    EXPECT_TRUE(form->isWindow());
    EXPECT_EQ(form->parentWidget(), nullptr);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Status"));
    // Size, minimum and maximum agree, so the user cannot resize the window.
    EXPECT_EQ(form->size(), QSize(482, 90));
    EXPECT_EQ(form->minimumSize(), QSize(482, 90));
    EXPECT_EQ(form->maximumSize(), QSize(482, 90));
    const Qt::WindowFlags flags = form->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowSystemMenuHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_EQ(form->font().pointSize(), 8);
    EXPECT_EQ(form->backgroundRole(), QPalette::Button);

    // The bevel covers the whole client area of 482 by 90.
    EXPECT_EQ(form->Bevel1->geometry(), QRect(0, 0, 482, 90));
    EXPECT_EQ(form->Bevel1->frameShape(), QFrame::Panel);
    EXPECT_EQ(form->Bevel1->frameShadow(), QFrame::Raised);

    EXPECT_EQ(form->StatusLabel->geometry(), QRect(16, 16, 449, 36));
    EXPECT_EQ(CaptionOf(*form), QStringLiteral("Status:"));
    EXPECT_TRUE(form->StatusLabel->wordWrap());
    // The masks leave out the other alignment flags, so only the two directions are compared.
    EXPECT_EQ(form->StatusLabel->alignment() & (Qt::AlignHorizontal_Mask | Qt::AlignVertical_Mask),
              Qt::AlignLeft | Qt::AlignTop);
    // Outside code hands plain text; markup in it is shown as it is.
    EXPECT_EQ(form->StatusLabel->textFormat(), Qt::PlainText);

    // The bar starts 6 pixels below the label, which ends at 16 + 36 = 52, and shares its left
    // edge and width. It ends at 58 + 17 = 75, leaving 15 below.
    EXPECT_EQ(form->ProgressBar->geometry(), QRect(16, 58, 449, 17));
    EXPECT_EQ(BarOf(*form), (BarState{0, 100, 0}));
    EXPECT_FALSE(form->ProgressBar->isTextVisible());
}

TEST_F(ProgressExportsTest, HiddenUntilShownThenShownWithoutBlocking) {
    TProgressForm* form = keep(CreateProgressObject());
    // Setting a text must not show the window.
    SetProgressObjectText(form, "Preparing");
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(CaptionOf(*form), QStringLiteral("Preparing"));

    ShowProgressObject(form);
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(form->isModal());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // The frame's size is known only once the window is on screen, so the geometry is read after
    // this.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    // Centred as placed before the window manager adds its frame.
    const QPoint offset = form->frameGeometry().center() - form->screen()->geometry().center();
    // What the window manager adds around the window may shift the centre by half its size. With a
    // frame 30 pixels taller than the window, up to 30 / 2 + 1 = 16 pixels are allowed vertically.
    const QSize frame = form->frameGeometry().size() - form->size();
    EXPECT_LE(std::abs(offset.x()), frame.width() / 2 + 1);
    EXPECT_LE(std::abs(offset.y()), frame.height() / 2 + 1);
}

TEST_F(ProgressExportsTest, StatusBeforeAnyParamsMovesWithinTheDefaultRange) {
    CreateProgressForm();
    ASSERT_NE(ProgressForm, nullptr);
    SetProgressStatus(40);
    EXPECT_EQ(BarOf(*ProgressForm), (BarState{0, 100, 40}));
    // A position beyond the range is not refused but stops at the maximum: 140 becomes 100.
    SetProgressStatus(140);
    EXPECT_EQ(BarOf(*ProgressForm), (BarState{0, 100, 100}));
}

TEST_F(ProgressExportsTest, TextsAreUtf8AndNullIsEmpty) {
    CreateProgressForm();
    TProgressForm* object = keep(CreateProgressObject());
    // The first text has characters that take two bytes in UTF-8, so reading it in another
    // encoding would show.
    const std::string cases[] = {"Größe der Folien", ""};
    for (const std::string& text : cases) {
        SetProgressText(text.c_str());
        EXPECT_EQ(CaptionOf(*ProgressForm), QString::fromStdString(text));
        SetProgressObjectText(object, text.c_str());
        EXPECT_EQ(CaptionOf(*object), QString::fromStdString(text));
    }
    // The "x" makes sure that the empty caption afterwards comes from the null pointer and not
    // from an earlier call.
    SetProgressText("x");
    SetProgressText(nullptr);
    EXPECT_EQ(CaptionOf(*ProgressForm), QString());
    SetProgressObjectText(object, "x");
    SetProgressObjectText(object, nullptr);
    EXPECT_EQ(CaptionOf(*object), QString());
    SetProgressParams(1, 0, 2, nullptr);
    EXPECT_EQ(CaptionOf(*ProgressForm), QString());
    EXPECT_EQ(BarOf(*ProgressForm), (BarState{0, 2, 1}));
}

// SetProgressParams: the caption, then the minimum, the maximum and the position.
struct ParamsCase {
    const char* name;
    BarState start;
    // In the order in which SetProgressParams takes them.
    int position, min, max;
    bool refused;
    // The state expected afterwards, also when the call was refused; changes made before the
    // refusal stay.
    BarState after;
};

void PrintTo(const ParamsCase& c, std::ostream* out) {
    *out << c.name;
}

class ProgressParamsTest : public ProgressExportsTest, public ::testing::WithParamInterface<ParamsCase> {};

TEST_P(ProgressParamsTest, RangeRuleThroughTheExport) {
    const ParamsCase& c = GetParam();
    CreateProgressForm();
    // Opens a wide range first. The minimum is set before the maximum and must not exceed the
    // current one, so the start state of a case might otherwise be refused on its way in.
    SetProgressParams(0, -1000, 1000, "start");
    SetProgressParams(c.start.position, c.start.min, c.start.max, "start");
    // A case means nothing from a wrong start, so the test ends here if the state was not reached.
    ASSERT_EQ(BarOf(*ProgressForm), c.start);
    bool refused = false;
    // Caught by hand rather than with EXPECT_THROW, so that refused and accepted cases run through
    // the same checks below.
    try {
        SetProgressParams(c.position, c.min, c.max, "Converting slide 3");
    } catch (const EInvalidOperation& failure) {
        refused = true;
        EXPECT_STREQ(failure.what(), "TProgressBar property out of range");
    }
    EXPECT_EQ(refused, c.refused);
    EXPECT_EQ(BarOf(*ProgressForm), c.after);
    // The caption is set before the range, so it changes even when the range is refused.
    EXPECT_EQ(CaptionOf(*ProgressForm), QStringLiteral("Converting slide 3"));
}

// In MinimumAboveMaximum the new minimum 200 is above the old maximum 100 and is refused before
// anything in the bar changes, although 200 to 300 is a proper range. In MaximumBelowNewMinimum
// the minimum 60 is taken, then the maximum 40 is refused, which leaves 60 to 100 with the
// position still at 70. In BelowTheOldRange the position 0 is raised to the new minimum 10.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProgressParamsTest,
    ::testing::Values(ParamsCase{"MinimumAboveMaximum", {0, 100, 30}, 250, 200, 300, true, {0, 100, 30}},
                      ParamsCase{"Widening", {0, 100, 30}, 0, 0, 300, false, {0, 300, 0}},
                      ParamsCase{"ThenNarrowing", {0, 300, 0}, 250, 200, 300, false, {200, 300, 250}},
                      ParamsCase{"BelowTheOldRange", {50, 100, 50}, 0, 10, 20, false, {10, 20, 10}},
                      ParamsCase{"MaximumBelowNewMinimum", {0, 100, 70}, 0, 60, 40, true, {60, 100, 70}},
                      ParamsCase{"AllZero", {0, 100, 50}, 0, 0, 0, false, {0, 0, 0}}),
    [](const ::testing::TestParamInfo<ParamsCase>& info) { return std::string(info.param.name); });

TEST_F(ProgressExportsTest, TwoObjectsAreIndependent) {
    void* first = CreateProgressObject();
    void* second = CreateProgressObject();
    // These pointers also tell whether a window still exists, which the void pointers could not.
    QPointer<TProgressForm> firstForm = keep(first);
    QPointer<TProgressForm> secondForm = keep(second);
    ASSERT_NE(first, second);
    SetProgressObjectText(first, "first");
    ShowProgressObject(first);
    SetProgressObjectText(second, "second");
    EXPECT_FALSE(secondForm->isVisible());

    DestroyProgressObject(second);
    EXPECT_TRUE(secondForm.isNull());
    ASSERT_FALSE(firstForm.isNull());
    EXPECT_EQ(CaptionOf(*firstForm), QStringLiteral("first"));
    EXPECT_TRUE(firstForm->isVisible());
    DestroyProgressObject(first);
    EXPECT_TRUE(firstForm.isNull());
}

TEST_F(ProgressExportsTest, NullDestroyAndDestroyBeforeCreateDoNothing) {
    // The number of top-level windows shows that the calls neither made nor freed one.
    const auto windows = QApplication::topLevelWidgets().size();
    DestroyProgressObject(nullptr);
    DestroyProgressForm();
    EXPECT_EQ(ProgressForm, nullptr);
    EXPECT_EQ(QApplication::topLevelWidgets().size(), windows);

    CreateProgressForm();
    QPointer<TProgressForm> form = ProgressForm;
    DestroyProgressForm();
    EXPECT_TRUE(form.isNull());
    // The global is set back to null, which is what makes the repeated destroy below harmless.
    EXPECT_EQ(ProgressForm, nullptr);
    DestroyProgressForm();
}

// With no current window these touch none, and a refused range has nothing to refuse.
TEST_F(ProgressExportsTest, SingleWindowExportsWithoutAWindowDoNothing) {
    // A window that is not the current one; the single-window exports must not reach it by
    // mistake.
    TProgressForm* other = keep(CreateProgressObject());
    const auto windows = QApplication::topLevelWidgets().size();
    EXPECT_NO_THROW({
        ShowProgressForm();
        SetProgressParams(250, 200, 300, "ignored");
        SetProgressStatus(50);
        SetProgressText("ignored");
    });
    EXPECT_EQ(ProgressForm, nullptr);
    EXPECT_EQ(QApplication::topLevelWidgets().size(), windows);
    EXPECT_FALSE(other->isVisible());
    EXPECT_EQ(CaptionOf(*other), QStringLiteral("Status:"));
    EXPECT_EQ(BarOf(*other), (BarState{0, 100, 0}));
}

TEST_F(ProgressExportsTest, SecondCreateProgressFormLeavesTheFirstAsItWas) {
    CreateProgressForm();
    QPointer<TProgressForm> first = ProgressForm;
    // The second CreateProgressForm replaces the current window without freeing the first, so the
    // test has to free it.
    keep(first);
    SetProgressText("first");
    CreateProgressForm();
    ASSERT_NE(ProgressForm, first.data());

    ShowProgressForm();
    SetProgressParams(5, 0, 10, "second");
    SetProgressStatus(7);
    EXPECT_TRUE(ProgressForm->isVisible());
    EXPECT_EQ(CaptionOf(*ProgressForm), QStringLiteral("second"));
    EXPECT_EQ(BarOf(*ProgressForm), (BarState{0, 10, 7}));

    // Destroys the current, second window only; the first keeps its caption and range and was
    // never shown.
    DestroyProgressForm();
    ASSERT_FALSE(first.isNull());
    EXPECT_FALSE(first->isVisible());
    EXPECT_EQ(CaptionOf(*first), QStringLiteral("first"));
    EXPECT_EQ(BarOf(*first), (BarState{0, 100, 0}));
}

// Each change is on screen before the export returns, while the caller's pending events
// stay pending: the exports never run the message loop.
struct RepaintCase {
    const char* name;
    std::function<void()> call;
};

void PrintTo(const RepaintCase& c, std::ostream* out) {
    *out << c.name;
}

class ProgressRepaintTest : public ProgressExportsTest, public ::testing::WithParamInterface<RepaintCase> {};

TEST_P(ProgressRepaintTest, RepaintsBeforeReturning) {
    CreateProgressForm();
    ShowProgressForm();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(ProgressForm));
    // Handles what showing the window left in the queue, so the paints counted below come from the
    // call under test.
    kavlo::widgets::Application::ProcessMessages();
    // The label changes only through the window's own repaint.
    PaintCounter label(ProgressForm->StatusLabel);
    // A queued call runs only when the message loop does. It must still be waiting when the export
    // returns, and the later ProcessMessages proves that it was really in the queue.
    bool pendingHandled = false;
    QMetaObject::invokeMethod(
        qApp, [&] { pendingHandled = true; }, Qt::QueuedConnection);

    GetParam().call();
    // At least one, because an export may repaint more than once.
    EXPECT_GE(label.paints, 1);
    EXPECT_FALSE(pendingHandled);
    kavlo::widgets::Application::ProcessMessages();
    EXPECT_TRUE(pendingHandled);
}

// Some cases change little or nothing, such as SetProgressStatus(0) on a bar already at 0; the
// window is repainted all the same. The last calls RefreshStatus on the window itself.
INSTANTIATE_TEST_SUITE_P(
    Exports, ProgressRepaintTest,
    ::testing::Values(RepaintCase{"SetProgressParams", [] { SetProgressParams(3, 0, 10, "Converting"); }},
                      RepaintCase{"SetProgressParamsAllZero", [] { SetProgressParams(0, 0, 0, nullptr); }},
                      RepaintCase{"SetProgressStatus", [] { SetProgressStatus(60); }},
                      RepaintCase{"SetProgressStatusUnchanged", [] { SetProgressStatus(0); }},
                      RepaintCase{"SetProgressText", [] { SetProgressText("Saving"); }},
                      RepaintCase{"SetProgressObjectText",
                                  [] { SetProgressObjectText(ProgressForm, "Saving"); }},
                      RepaintCase{"RefreshStatus", [] { ProgressForm->RefreshStatus(); }}),
    [](const ::testing::TestParamInfo<RepaintCase>& info) { return std::string(info.param.name); });

// A driver that takes the window as its progress interface neither keeps it alive nor
// frees it.
TEST_F(ProgressExportsTest, AsAProgressInterface) {
    TProgressForm* form = keep(CreateProgressObject());
    ShowProgressObject(form);
    // The plain conversion to the base finds the interface part of the window, as a driver would
    // receive it.
    IProgressStatus* progress = form;
    EXPECT_EQ(progress->AddRef(), -1);
    progress->SetParams(0, 0, 4);
    progress->SetStatus(3);
    progress->RefreshStatus();
    EXPECT_EQ(progress->Release(), -1);
    // Reading the bar after Release also shows that the window outlived it.
    EXPECT_EQ(BarOf(*form), (BarState{0, 4, 3}));
    EXPECT_TRUE(form->isVisible());

    bool pendingHandled = false;
    QMetaObject::invokeMethod(
        qApp, [&] { pendingHandled = true; }, Qt::QueuedConnection);
    // Unlike the exports, this operation does run the message loop, so the queued call is handled
    // before it returns.
    progress->ProcessMessages();
    EXPECT_TRUE(pendingHandled);
}

} // namespace
