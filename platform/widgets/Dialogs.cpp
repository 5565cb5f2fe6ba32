/*
 * Records each request for a message box or file dialog, then answers it with the oldest queued
 * answer, and opens a real window only when that queue is empty. Boxes and file dialogs have
 * separate queues and separate records, which last for the whole process until cleared; clearing
 * the answers leaves the record alone, and the reverse. A file dialog that refuses a path warns
 * through MessageBox::Show, so that warning is recorded and can take a queued box answer too.
 */
#include "Dialogs.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QPushButton>

namespace kavlo::widgets {

namespace {

// A static inside the function is built on first use, so the queue exists however early it is
// asked for; the three accessors below work the same way.
QList<QMessageBox::StandardButton>& messageAnswers() {
    static QList<QMessageBox::StandardButton> answers;
    return answers;
}

QList<MessageBox::Shown>& messagesShown() {
    static QList<MessageBox::Shown> shown;
    return shown;
}

QStringList& fileAnswers() {
    static QStringList answers;
    return answers;
}

QList<FileDialogOptions>& dialogsShown() {
    static QList<FileDialogOptions> shown;
    return shown;
}

// Esc and the close box answer Cancel when it is offered, else the default button.
QMessageBox::StandardButton escapeAnswer(QMessageBox::StandardButtons buttons,
                                         QMessageBox::StandardButton defaultButton) {
    return buttons.testFlag(QMessageBox::Cancel) ? QMessageBox::Cancel : defaultButton;
}

QMessageBox::StandardButton runMessageBox(QWidget* parent, const MessageBox::Shown& box) {
    QMessageBox dialog(box.icon, box.caption, box.text, box.buttons, parent);
    dialog.setDefaultButton(box.defaultButton);
    // button() gives null when the box lacks that button, for example with a default of NoButton;
    // the choice of escape button is then left to Qt.
    if (QAbstractButton* escape = dialog.button(escapeAnswer(box.buttons, box.defaultButton)))
        dialog.setEscapeButton(escape);
    dialog.exec();
    return dialog.standardButton(dialog.clickedButton());
}

// The class library's "*.*" matches every file; Qt's needs a dot in the name.
QString QtMask(const QString& mask) {
    return mask == QLatin1String("*.*") ? QStringLiteral("*") : mask;
}

QString MaskList(const QStringList& masks) {
    return QLatin1Char('(') + masks.join(QLatin1Char(' ')) + QLatin1Char(')');
}

QString withoutLeadingDot(const QString& extension) {
    return extension.startsWith(QLatin1Char('.')) ? extension.mid(1) : extension;
}

// Qt's own dialog takes a typed name whose folder does not exist; the class library's
// dialog refuses it, names it and stays open for another answer.
class TFileDialogWindow : public QFileDialog {
public:
    TFileDialogWindow(QWidget* parent, const FileDialogOptions& options)
        : QFileDialog(parent, options.title), pathMustExist_(options.pathMustExist) {}

    void accept() override {
        // The folder of the first selected name is tested: for "/plans/new/Show.kvl" that is
        // "/plans/new". Returning before QFileDialog::accept() is what keeps the dialog open.
        if (pathMustExist_ && !selectedFiles().isEmpty()) {
            const QString file = selectedFiles().constFirst();
            if (!QFileInfo(QFileInfo(file).absolutePath()).isDir()) {
                MessageBox::Show(
                    this, file + QStringLiteral("\nPath does not exist.\nCheck the path and try again."),
                    windowTitle(), QMessageBox::Warning, QMessageBox::Ok, QMessageBox::Ok);
                return;
            }
        }
        QFileDialog::accept();
    }

private:
    bool pathMustExist_;
};

QString runFileDialog(QWidget* parent, const FileDialogOptions& options, QFileDialog::AcceptMode mode) {
    TFileDialogWindow dialog(parent, options);
    // The refusal in accept() depends on Qt's own window staying open, which a native dialog would
    // not promise.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(mode);
    if (mode == QFileDialog::AcceptSave) {
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setOption(QFileDialog::DontConfirmOverwrite, !options.overwritePrompt);
    } else {
        dialog.setFileMode(QFileDialog::ExistingFile);
    }
    // Splits at the separator that ToQtFilter joins with. An empty filter sets nothing, so Qt's
    // default stays.
    if (const QString filter = FileDialog::ToQtFilter(options.filter); !filter.isEmpty())
        dialog.setNameFilters(filter.split(QStringLiteral(";;")));
    dialog.setDefaultSuffix(withoutLeadingDot(options.defaultExt));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

QString chooseFile(QWidget* parent, const FileDialogOptions& options, QFileDialog::AcceptMode mode) {
    dialogsShown().append(options);
    // The test is on the queue, not on the name in it: a queued empty name is taken as an answer
    // and reads as a cancelled dialog.
    if (!fileAnswers().isEmpty())
        return fileAnswers().takeFirst();
    return runFileDialog(parent, options, mode);
}

} // namespace

QMessageBox::StandardButton MessageBox::Show(QWidget* parent, const QString& text, const QString& caption,
                                             QMessageBox::Icon icon, QMessageBox::StandardButtons buttons,
                                             QMessageBox::StandardButton defaultButton) {
    const Shown box{text, caption, icon, buttons, defaultButton};
    // Recorded before the box runs, so it comes ahead of boxes that are shown while it is open.
    messagesShown().append(box);
    if (!messageAnswers().isEmpty())
        return messageAnswers().takeFirst();
    return runMessageBox(parent, box);
}

void MessageBox::setNextAnswer(QMessageBox::StandardButton answer) {
    messageAnswers().append(answer);
}

void MessageBox::clearAnswers() {
    messageAnswers().clear();
}

// The reference is to the live list: later boxes appear in it and clearShown() empties it, so copy
// it to keep a state.
const QList<MessageBox::Shown>& MessageBox::shown() {
    return messagesShown();
}

void MessageBox::clearShown() {
    messagesShown().clear();
}

QString FileDialog::GetOpenFileName(QWidget* parent, const FileDialogOptions& options) {
    return chooseFile(parent, options, QFileDialog::AcceptOpen);
}

QString FileDialog::GetSaveFileName(QWidget* parent, const FileDialogOptions& options) {
    return chooseFile(parent, options, QFileDialog::AcceptSave);
}

void FileDialog::setNextFileName(const QString& fileName) {
    fileAnswers().append(fileName);
}

void FileDialog::clearAnswers() {
    fileAnswers().clear();
}

const QList<FileDialogOptions>& FileDialog::shown() {
    return dialogsShown();
}

void FileDialog::clearShown() {
    dialogsShown().clear();
}

QString FileDialog::ToQtFilter(const QString& filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList pairs;
    // Parts are taken in twos, and a last description without masks is dropped: "Text|*.a|Rest"
    // gives one pair. An empty filter splits into one part and gives an empty result.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList masks = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString& mask : masks)
            mask = mask.trimmed();
        // SkipEmptyParts keeps a part of blanks, as in "*.a; ;*.b", which is empty only after
        // trimming.
        masks.removeAll(QString());
        QStringList qtMasks;
        // Compared after conversion, so "*.*;*" gives a single "*".
        for (const QString& mask : masks)
            if (const QString qtMask = QtMask(mask); !qtMasks.contains(qtMask))
                qtMasks.append(qtMask);
        const QString written = MaskList(masks), shown = MaskList(qtMasks);
        // Qt takes the patterns from the last parentheses, so masks that the description
        // shows give way to Qt's.
        QString description = parts[i];
        // "All files (*.*)|*.*" has "(*.*)" cut off and becomes "All files (*)". The match is
        // exact: "Text (*.a;*.b)" does not end in "(*.a *.b)", so it keeps its own list and gets
        // Qt's after it.
        if (description.endsWith(written))
            description.chop(written.size());
        else if (description.endsWith(shown))
            description.chop(shown.size());
        else
            description += QLatin1Char(' ');
        pairs.append(description + shown);
    }
    return pairs.join(QStringLiteral(";;"));
}

} // namespace kavlo::widgets
