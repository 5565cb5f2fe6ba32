/*
 * Checks the message box and file dialog wrappers in two ways. With an answer queued, a call
 * returns it without waiting for a user; with none, the real Qt window opens and the callback
 * given to whenModalShown reads its settings and presses keys. That callback runs while the call
 * is blocked, so it is registered before the call and has to end the dialog on every path. The
 * answers and records are static, so the fixture clears them around each test. The filter
 * conversion is checked separately, text against text.
 */
#include "Dialogs.h"

#include "ModalHelper.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <tuple>

namespace {

using kavlo::widgets::FileDialog;
using kavlo::widgets::FileDialogOptions;
using kavlo::widgets::MessageBox;
using kavlo::widgets::testing::whenModalShown;

// The real file dialog and its child of that name; when either is missing, the window is
// closed and both are null.
template <typename Child> std::pair<QFileDialog*, Child*> FileDialogAnd(QWidget* window, const char* child) {
    auto* dialog = qobject_cast<QFileDialog*>(window);
    // Found by the object name that Qt's own dialog gives the child, so this works only with the
    // non-native dialog.
    auto* found = window->findChild<Child*>(QString::fromUtf8(child));
    if (!dialog || !found) {
        // Closing the window lets the blocked call return, so the test fails instead of hanging.
        window->close();
        return {nullptr, nullptr};
    }
    return {dialog, found};
}

class DialogsTest : public ::testing::Test {
protected:
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
    // A leftover answer would be taken by the next test in place of the real window it wants to
    // see.
    static void clear() {
        MessageBox::clearAnswers();
        MessageBox::clearShown();
        FileDialog::clearAnswers();
        FileDialog::clearShown();
    }
};

TEST_F(DialogsTest, QueuedMessageAnswersComeInOrderAndBoxesAreRecorded) {
    // Answers are used first in, first out: Yes goes to the first box and Cancel to the second.
    MessageBox::setNextAnswer(QMessageBox::Yes);
    MessageBox::setNextAnswer(QMessageBox::Cancel);
    EXPECT_EQ(MessageBox::Show(nullptr, QStringLiteral("Save changes?"), QStringLiteral("Kavlo Planner"),
                               QMessageBox::Question,
                               QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes),
              QMessageBox::Yes);
    EXPECT_EQ(MessageBox::Show(nullptr, QStringLiteral("Again?"), QStringLiteral("Other"),
                               QMessageBox::Warning, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok),
              QMessageBox::Cancel);

    const auto& shown = MessageBox::shown();
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[0].text, QStringLiteral("Save changes?"));
    EXPECT_EQ(shown[0].caption, QStringLiteral("Kavlo Planner"));
    EXPECT_EQ(shown[0].icon, QMessageBox::Question);
    EXPECT_EQ(shown[0].buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    EXPECT_EQ(shown[0].defaultButton, QMessageBox::Yes);
    EXPECT_EQ(shown[1].text, QStringLiteral("Again?"));
    EXPECT_EQ(shown[1].icon, QMessageBox::Warning);
}

// With no answer queued the real box comes up; a key decides it.
struct KeyCase {
    // Becomes part of the test's name, so it has to be unique and made of letters and digits.
    const char* name;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton;
    Qt::Key key;
    QMessageBox::StandardButton answer;
};

// Without this, GoogleTest would print the bytes of the structure when a case fails.
void PrintTo(const KeyCase& c, std::ostream* out) {
    *out << c.name;
}

class MessageBoxKeyTest : public DialogsTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(MessageBoxKeyTest, RealBoxAnswersTheKey) {
    const KeyCase& c = GetParam();
    QString title, text;
    // The captured locals stay valid because Show returns only after this callback has closed the
    // box.
    whenModalShown([&](QWidget* box) {
        title = box->windowTitle();
        // With any other kind of window the text stays empty and the comparison below fails.
        if (auto* message = qobject_cast<QMessageBox*>(box))
            text = message->text();
        QTest::keyClick(box, c.key);
    });
    EXPECT_EQ(MessageBox::Show(nullptr, QStringLiteral("Replace it?"), QStringLiteral("Kavlo Planner"),
                               QMessageBox::Question, c.buttons, c.defaultButton),
              c.answer);
    EXPECT_EQ(title, QStringLiteral("Kavlo Planner"));
    EXPECT_EQ(text, QStringLiteral("Replace it?"));
    // A real box is recorded just like one answered from the queue.
    EXPECT_EQ(MessageBox::shown().size(), 1);
}

// Escape gives Cancel where there is such a button, even with Yes as the default; with only Yes
// and No it gives the default, No. The Enter case makes No the default although Yes is listed
// first, so the answer cannot simply be the first button.
INSTANTIATE_TEST_SUITE_P(
    Keys, MessageBoxKeyTest,
    ::testing::Values(KeyCase{"EscapeAnswersCancel", QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                              QMessageBox::Yes, Qt::Key_Escape, QMessageBox::Cancel},
                      KeyCase{"EscapeOnOkAloneAnswersOk", QMessageBox::Ok, QMessageBox::Ok, Qt::Key_Escape,
                              QMessageBox::Ok},
                      KeyCase{"EscapeWithoutCancelAnswersTheDefault", QMessageBox::Yes | QMessageBox::No,
                              QMessageBox::No, Qt::Key_Escape, QMessageBox::No},
                      KeyCase{"EnterAnswersTheDefault",
                              QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::No,
                              Qt::Key_Return, QMessageBox::No}),
    [](const ::testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

TEST_F(DialogsTest, QueuedFileNamesComeInOrderAndDialogsAreRecorded) {
    FileDialog::setNextFileName(QStringLiteral("/plans/Show.kvl"));
    // An empty name stands for a cancelled dialog, and it takes its place in the queue like any
    // other answer.
    FileDialog::setNextFileName({});
    const FileDialogOptions save{QStringLiteral("Save Plan"), QStringLiteral("Kavlo Plans (*.kvl)|*.kvl"),
                                 QStringLiteral("kvl"), true};
    // The fourth value is overwritePrompt, true for saving above and false here. The extension may
    // be given with or without its dot.
    const FileDialogOptions open{QStringLiteral("Open Plan"),
                                 QStringLiteral("Kavlo Plans (*.kvl)|*.kvl"),
                                 QStringLiteral(".kvl"),
                                 false,
                                 true,
                                 true};
    EXPECT_EQ(FileDialog::GetSaveFileName(nullptr, save), QStringLiteral("/plans/Show.kvl"));
    EXPECT_EQ(FileDialog::GetOpenFileName(nullptr, open), QString());

    // Open and save dialogs share one list, in the order of the calls.
    const auto& shown = FileDialog::shown();
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[0].title, QStringLiteral("Save Plan"));
    EXPECT_TRUE(shown[0].overwritePrompt);
    EXPECT_EQ(shown[1].title, QStringLiteral("Open Plan"));
    EXPECT_TRUE(shown[1].fileMustExist);
}

// The real dialog: its settings, and the default extension added to a bare name.
TEST_F(DialogsTest, RealSaveDialogTakesTheOptions) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // After the call this is only compared with null, to tell whether the dialog came up. The
    // dialog may be gone by then, so its settings are copied out inside the callback.
    QFileDialog* seen = nullptr;
    QStringList filters;
    QString title, suffix;
    bool confirmsOverwrite = false;
    whenModalShown([&](QWidget* window) {
        seen = qobject_cast<QFileDialog*>(window);
        if (!seen) {
            window->close();
            return;
        }
        filters = seen->nameFilters();
        title = seen->windowTitle();
        suffix = seen->defaultSuffix();
        // Qt's option is the negative one: asking before overwriting means that
        // DontConfirmOverwrite is off.
        confirmsOverwrite = !seen->testOption(QFileDialog::DontConfirmOverwrite);
        EXPECT_EQ(seen->acceptMode(), QFileDialog::AcceptSave);
        EXPECT_EQ(seen->fileMode(), QFileDialog::AnyFile);
        EXPECT_TRUE(seen->testOption(QFileDialog::DontUseNativeDialog));
        // The folder is set first, because the bare name selected next is taken relative to it.
        seen->setDirectory(folder.path());
        seen->selectFile(QStringLiteral("Show"));
        // QFileDialog makes accept() protected; through QDialog it is public and still reaches the
        // file dialog's own version.
        static_cast<QDialog*>(seen)->accept();
    });
    // The two pairs become two Qt filters, with "*.*" turned into "*". The extension ".kvl" loses
    // its dot, and Qt adds it to "Show" to give "Show.kvl".
    const FileDialogOptions options{QStringLiteral("Save Plan"), QStringLiteral("Plans|*.kvl|All files|*.*"),
                                    QStringLiteral(".kvl"), true};
    const QString chosen = FileDialog::GetSaveFileName(nullptr, options);
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(title, QStringLiteral("Save Plan"));
    EXPECT_EQ(filters, (QStringList{QStringLiteral("Plans (*.kvl)"), QStringLiteral("All files (*)")}));
    EXPECT_EQ(suffix, QStringLiteral("kvl"));
    EXPECT_TRUE(confirmsOverwrite);
    EXPECT_EQ(chosen, QDir(folder.path()).filePath(QStringLiteral("Show.kvl")));
}

TEST_F(DialogsTest, RealOpenDialogCancelledGivesNothing) {
    // Starts with a value other than the expected one, so a dialog that never came up fails the
    // test.
    QFileDialog::FileMode mode = QFileDialog::AnyFile;
    whenModalShown([&](QWidget* window) {
        if (auto* dialog = qobject_cast<QFileDialog*>(window))
            mode = dialog->fileMode();
        // Sent to whatever window came up, so the blocked call returns even if it is not a file
        // dialog.
        QTest::keyClick(window, Qt::Key_Escape);
    });
    EXPECT_EQ(
        FileDialog::GetOpenFileName(nullptr, {QStringLiteral("Open Plan"), QStringLiteral("Plans|*.kvl")}),
        QString());
    EXPECT_EQ(mode, QFileDialog::ExistingFile);
}

// The real open dialog lists a file without an extension under "All files" only, and
// takes it when the user picks it there.
TEST_F(DialogsTest, RealOpenDialogOffersAFileWithoutExtensionUnderAllFiles) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QDir root(folder.path());
    // Only the names matter, so the files stay empty.
    for (const char* name : {"Talk.pptx", "Notes"}) {
        QFile file(root.filePath(QString::fromUtf8(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QStringList listedFirst, listedUnderAll;
    whenModalShown([&](QWidget* window) {
        // Plain variables: the listing below captures the view, and clang before 16 cannot
        // capture a structured binding.
        QFileDialog* dialog = nullptr;
        QListView* view = nullptr;
        std::tie(dialog, view) = FileDialogAnd<QListView>(window, "listView");
        if (!dialog)
            return;
        // Reads the names that the view shows at this moment. The root index is fetched on each
        // call because it changes with the folder, and sorting makes the result independent of the
        // view's order.
        const auto listed = [&] {
            QStringList names;
            const QModelIndex root = view->rootIndex();
            for (int row = 0; row < view->model()->rowCount(root); ++row)
                names.append(view->model()->index(row, 0, root).data().toString());
            names.sort();
            return names;
        };
        dialog->setDirectory(folder.path());
        // Qt reads the folder in the background, so the list fills some time after setDirectory
        // returns.
        EXPECT_TRUE(QTest::qWaitFor([&] { return listed().contains(QStringLiteral("Talk.pptx")); }));
        listedFirst = listed();
        // The last filter is "All files (*)". Switching to it should bring in "Notes", which
        // "*.pptx" hides, and so raise the count from one to two.
        dialog->selectNameFilter(dialog->nameFilters().constLast());
        EXPECT_TRUE(QTest::qWaitFor([&] { return listed().size() == 2; }));
        listedUnderAll = listed();
        const QModelIndex root = view->rootIndex();
        // Rows may be in any order, so the file is looked up by name before it is made current.
        for (int row = 0; row < view->model()->rowCount(root); ++row)
            if (const QModelIndex item = view->model()->index(row, 0, root);
                item.data() == QStringLiteral("Notes"))
                view->setCurrentIndex(item);
        QTest::keyClick(view, Qt::Key_Return);
        // If Enter did not take the file, the dialog is still open and would block the call for
        // good.
        if (dialog->isVisible())
            dialog->reject();
    });
    const QString chosen = FileDialog::GetOpenFileName(
        nullptr,
        {QStringLiteral("Open"), QStringLiteral("Decks|*.pptx|All files|*.*"), QStringLiteral("pptx")});
    EXPECT_EQ(listedFirst, QStringList{QStringLiteral("Talk.pptx")});
    EXPECT_EQ(listedUnderAll, (QStringList{QStringLiteral("Notes"), QStringLiteral("Talk.pptx")}));
    EXPECT_EQ(chosen, root.filePath(QStringLiteral("Notes")));
}

// A name typed into the real save dialog, answered with Enter. A refused name leaves the
// dialog open; the user then types "Show", which is taken.
struct TypedNameCase {
    // Also serves as the name of the test, so letters and digits only.
    const char* name;
    bool pathMustExist;
    // Relative to the test's folder and without an extension, which the dialog adds.
    const char* typed;
    bool refused;
};

void PrintTo(const TypedNameCase& c, std::ostream* out) {
    *out << c.name;
}

class TypedNameTest : public DialogsTest, public ::testing::WithParamInterface<TypedNameCase> {};

TEST_P(TypedNameTest, AFolderThatMustExistIsChecked) {
    const TypedNameCase& c = GetParam();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QDir root(folder.path());
    // The cases rely on these two entries: a folder that exists, and a plain file that stands
    // where a folder is expected.
    ASSERT_TRUE(root.mkdir(QStringLiteral("Talks")));
    QFile plain(root.filePath(QStringLiteral("Notes.txt")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();

    // A refusal shows its warning through MessageBox while the file dialog is open. The queued
    // answer keeps a second real window from blocking the callback; if the name is taken, the
    // answer stays unused until TearDown clears it.
    MessageBox::setNextAnswer(QMessageBox::Ok);
    bool openAfterFirstName = false;
    whenModalShown([&](QWidget* window) {
        const auto [dialog, edit] = FileDialogAnd<QLineEdit>(window, "fileNameEdit");
        if (!dialog)
            return;
        dialog->setDirectory(folder.path());
        edit->setText(QString::fromUtf8(c.typed));
        QTest::keyClick(edit, Qt::Key_Return);
        // The key is handled before keyClick returns, so a dialog still visible here means that
        // the name was refused.
        openAfterFirstName = dialog->isVisible();
        if (openAfterFirstName) {
            edit->setText(QStringLiteral("Show"));
            QTest::keyClick(edit, Qt::Key_Return);
        }
        // A way out if even the second name was not taken: the call then returns an empty name and
        // the comparison fails.
        if (dialog->isVisible())
            dialog->reject();
    });
    FileDialogOptions options{QStringLiteral("Save Plan"), QStringLiteral("Plans|*.kvl"),
                              QStringLiteral("kvl"), false};
    options.pathMustExist = c.pathMustExist;
    const QString chosen = FileDialog::GetSaveFileName(nullptr, options);

    // The extension is added before the folder is checked, so the warning names the full file:
    // "Missing/Show" appears as "Missing/Show.kvl" under the test's folder.
    const QString typedFile = root.filePath(QString::fromUtf8(c.typed) + QStringLiteral(".kvl"));
    EXPECT_EQ(openAfterFirstName, c.refused);
    // After a refusal the result comes from the second name, "Show". Otherwise the first name
    // comes back, even with a missing folder if none is required.
    EXPECT_EQ(chosen, c.refused ? root.filePath(QStringLiteral("Show.kvl")) : typedFile);
    if (c.refused) {
        ASSERT_EQ(MessageBox::shown().size(), 1);
        const MessageBox::Shown& box = MessageBox::shown().front();
        EXPECT_EQ(box.text,
                  typedFile + QStringLiteral("\nPath does not exist.\nCheck the path and try again."));
        EXPECT_EQ(box.caption, QStringLiteral("Save Plan"));
        EXPECT_EQ(box.icon, QMessageBox::Warning);
        EXPECT_EQ(box.buttons, QMessageBox::Ok);
    } else {
        EXPECT_TRUE(MessageBox::shown().isEmpty());
    }
}

// "Talks/Missing/Show" shows that an existing first folder is not enough. "Notes.txt/Show" shows
// that the parent has to be a folder and not merely exist. The last case types the same name as
// the first with the check switched off, so only the option makes the difference.
INSTANTIATE_TEST_SUITE_P(
    Names, TypedNameTest,
    ::testing::Values(TypedNameCase{"MissingFolderRefused", true, "Missing/Show", true},
                      TypedNameCase{"MissingNestedFolderRefused", true, "Talks/Missing/Show", true},
                      TypedNameCase{"FileInPlaceOfTheFolderRefused", true, "Notes.txt/Show", true},
                      TypedNameCase{"ExistingSubfolderTaken", true, "Talks/Show", false},
                      TypedNameCase{"MissingFolderTakenWhenNotRequired", false, "Missing/Show", false}),
    [](const ::testing::TestParamInfo<TypedNameCase>& info) { return std::string(info.param.name); });

struct FilterCase {
    const char* name;
    // Labels and masks alternate between bars, and semicolons separate the masks of one label.
    const char* filter;
    // The form Qt expects: masks in parentheses, separated by spaces, with ";;" between filters.
    const char* qt;
};

void PrintTo(const FilterCase& c, std::ostream* out) {
    *out << c.name;
}

// Needs no clearing of answers or records, since the conversion opens no dialog.
class ToQtFilterTest : public ::testing::TestWithParam<FilterCase> {};

TEST_P(ToQtFilterTest, ConvertsTheClassLibraryForm) {
    EXPECT_EQ(FileDialog::ToQtFilter(QString::fromUtf8(GetParam().filter)), QString::fromUtf8(GetParam().qt));
}

// A label that already shows its masks in Qt's form is not given them twice. In "Any|*.*;*.kvl;*"
// the first mask becomes "*" and the last one repeats it, so "Any (* *.kvl)" is left. In "Decks|
// *.ppt ; *.pptx;" the spaces are trimmed and the empty mask after the last semicolon is dropped.
// An empty filter stays empty.
INSTANTIATE_TEST_SUITE_P(
    Filters, ToQtFilterTest,
    ::testing::Values(
        FilterCase{"MasksAlreadyShown", "Kavlo Plans (*.kvl)|*.kvl", "Kavlo Plans (*.kvl)"},
        FilterCase{"MasksAdded", "Decks|*.ppt;*.pptx", "Decks (*.ppt *.pptx)"},
        FilterCase{"SeveralMasksAlreadyShown", "Decks (*.ppt *.pptx)|*.ppt;*.pptx", "Decks (*.ppt *.pptx)"},
        // Qt reads the last parentheses, so the patterns stay right.
        FilterCase{"MasksShownWithSemicolons", "Decks (*.ppt;*.pptx)|*.ppt;*.pptx",
                   "Decks (*.ppt;*.pptx) (*.ppt *.pptx)"},
        FilterCase{"SeveralPairs", "Plans|*.kvl|Old plans|*.kpl", "Plans (*.kvl);;Old plans (*.kpl)"},
        // "*.*" and "*" match every file; Qt's "*.*" would need a dot in the name.
        FilterCase{"EveryFile", "All files|*.*", "All files (*)"},
        FilterCase{"EveryFileShownAsWritten", "All files (*.*)|*.*", "All files (*)"},
        FilterCase{"EveryFileShownAsQtHasIt", "All files (*)|*.*", "All files (*)"},
        FilterCase{"StarAlone", "All files|*", "All files (*)"},
        FilterCase{"EveryFileOnceAmongOthers", "Any|*.*;*.kvl;*", "Any (* *.kvl)"},
        FilterCase{"DotsElsewhereStay", "Decks|*.ppt*;x.*", "Decks (*.ppt* x.*)"},
        FilterCase{
            "TheOpenDialogsFilter",
            "Microsoft Office PowerPoint files|*.ppt;*.pptx;*.pptm;*.pps;*.ppsx;*.ppsm|All files|*.*",
            "Microsoft Office PowerPoint files (*.ppt *.pptx *.pptm *.pps *.ppsx *.ppsm);;All files (*)"},
        FilterCase{"SpacesAroundMasks", "Decks| *.ppt ; *.pptx;", "Decks (*.ppt *.pptx)"},
        FilterCase{"Empty", "", ""}),
    [](const ::testing::TestParamInfo<FilterCase>& info) { return std::string(info.param.name); });

} // namespace
