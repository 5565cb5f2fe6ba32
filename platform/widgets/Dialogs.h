// Message boxes and file dialogs through one seam, so that tests answer them instead of
// a person and never block.
//
//     MessageBox::setNextAnswer(QMessageBox::Yes);       // the next box answers Yes
//     FileDialog::setNextFileName("/plans/Show.kvl");    // the next dialog picks this file
//     FileDialog::setNextFileName({});                   // ... or is cancelled
//
// Answers queue up and are used in order; with none queued the real window is shown.
#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>

namespace kavlo::widgets {

class MessageBox {
public:
    // A modal box with the text, caption, icon and buttons given, `defaultButton` being
    // the one Enter presses and Esc (or the close box) answering Cancel when it is one of
    // the buttons, else the default. Returns the button pressed.
    static QMessageBox::StandardButton Show(QWidget* parent, const QString& text, const QString& caption,
                                            QMessageBox::Icon icon, QMessageBox::StandardButtons buttons,
                                            QMessageBox::StandardButton defaultButton);

    static void setNextAnswer(QMessageBox::StandardButton answer);
    static void clearAnswers();

    struct Shown {
        QString text;
        QString caption;
        QMessageBox::Icon icon;
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton defaultButton;
    };
    // Every box shown (or answered from the queue) since the last clear, in order.
    static const QList<Shown>& shown();
    static void clearShown();
};

struct FileDialogOptions {
    QString title;
    QString filter;     // the class library's form: "Text|*.a;*.b|All files|*.*"
    QString defaultExt; // with or without its leading dot: "kvl", ".kvl"
    bool overwritePrompt = false;
    bool pathMustExist = false; // a name in a missing folder is refused; the dialog asks again
    bool fileMustExist = false;
};

class FileDialog {
public:
    // The chosen file, or an empty string when cancelled.
    static QString GetOpenFileName(QWidget* parent, const FileDialogOptions& options);
    static QString GetSaveFileName(QWidget* parent, const FileDialogOptions& options);

    static void setNextFileName(const QString& fileName); // empty: cancel
    static void clearAnswers();
    // The options of every dialog shown (or answered from the queue), in order.
    static const QList<FileDialogOptions>& shown();
    static void clearShown();

    // "Kavlo Plans (*.kvl)|*.kvl" -> "Kavlo Plans (*.kvl)"; "Decks|*.ppt;*.pptx" ->
    // "Decks (*.ppt *.pptx)"; "All files|*.*" -> "All files (*)", every file. Pairs joined
    // by ";;", as QFileDialog takes them.
    static QString ToQtFilter(const QString& filter);
};

} // namespace kavlo::widgets
