// The modal dialog in which the user picks a presentation file and one of its slides for a
// grid position. It lists the slides of the presentation open in PowerPoint for that file,
// or of one it opens itself without a window, and shows the selected slide's picture.
// It closes only a presentation that it opened.
//
//     TSelectPPTForm form;
//     form.InitSelection(powerPoint, oldFile, oldSlide); // lists before it is shown
//     if (form.ShowModal() == TSelectPPTForm::mrOk) {
//         form.GetSelection(newFile, newSlide);
//         ... export form.FSlide while the dialog lives ...
//     }
#pragma once

#include "Automation.h"

#include <QDialog>

#include <memory>
#include <optional>
#include <string>

class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QToolButton;
class TThumbnailFrame;

namespace Ui {
class TSelectPPTForm;
}

class TSelectPPTForm : public QDialog {
    Q_OBJECT
public:
    // The class library's modal results.
    static constexpr int mrOk = 1;
    static constexpr int mrCancel = 2;

    explicit TSelectPPTForm(QWidget* parent = nullptr);
    // Runs FormDestroy; a failure there is shown by the application, since it cannot pass.
    ~TSelectPPTForm() override;

    // Stores the three and, for a file name, opens and lists its presentation, selecting
    // slide SlideIndex (0: none handed over). Raises when the file cannot be opened or
    // listed.
    void InitSelection(kavlo::automation::Variant PowerPoint, const std::string& FileName, int SlideIndex);
    // The chosen file (as handed over, or the full path picked with the open dialog) and
    // slide index.
    void GetSelection(std::string& FileName, int& SlideIndex) const;
    // mrOk for OK; mrCancel for Cancel, Esc and the close box.
    int ShowModal();
    // While a listing or a picture export runs, the dialog ends only once it is over.
    void done(int result) override;

    QFrame* Panel1;
    QPushButton* OKButton;
    QPushButton* CancelButton;
    TThumbnailFrame* ThumbnailFrame;
    QToolButton* OpenPPTFileNameSpeedButton;
    QLineEdit* PPTFileNameLabeledEdit;
    QLabel* Label1;
    QListWidget* SlideListListBox;

    // Refused while a listing or a picture export runs.
    void OpenPPTFileNameSpeedButtonClick();
    // The list's click: a mouse button released over it, or a selection change by key.
    // While a listing or a picture export runs, it is held back until that is over.
    void SlideListListBoxClick();
    void FormDestroy();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OpenPresentation();
    void FillSlideList();
    template <typename Work> void RunExclusive(Work&& work);
    void EndExclusive();
    void ShowSelectedSlide();
    void ShowSlidePicture();
    void ShowFileName();
    void ClearSelection();
    void SlideListListBoxCurrentRowChanged();

    std::unique_ptr<Ui::TSelectPPTForm> ui;
    bool FListButtonDown = false;
    // A listing or a picture export is under way; what came meanwhile waits for its end.
    bool FBusy = false;
    bool FClickHeld = false;
    std::optional<int> FHeldResult;

    kavlo::automation::Variant FPowerPoint;
    std::string FPresentationFile;
    int FSlideIndex = 0;
    kavlo::automation::Variant FPresentation;

public:
    // The slide of the selected item; empty until one is selected. Valid while the dialog
    // lives.
    kavlo::automation::Variant FSlide;

private:
    bool FOpenedHere = false;
};

// Title := the text of the slide's title shape, or the slide's name when it has none, it
// is empty or it cannot be read; *SlideIndex := the slide's index, when given and readable.
// Only a failure to read the name passes on.
void GetSlideTitle(const kavlo::automation::Variant& Slide, int* SlideIndex, std::string& Title);
