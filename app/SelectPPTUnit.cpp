#include "SelectPPTUnit.h"

#include "Application.h"
#include "Dialogs.h"
#include "PPTUtils.h"
#include "ThumbnailFrameUnit.h"
#include "UtilsUnit.h"
#include "ui_SelectPPTUnit.h"

#include <QEvent>
#include <QListWidget>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QToolButton>

#include <utility>

using kavlo::automation::Named;
using kavlo::automation::Variant;
using kavlo::widgets::Application;
using kavlo::widgets::FileDialog;
using kavlo::widgets::FileDialogOptions;

namespace {

FileDialogOptions OpenDialogOptions() {
    FileDialogOptions options;
    options.title = QStringLiteral("Select Microsoft Office PowerPoint Presentation file");
    options.filter = QStringLiteral(
        "Microsoft Office PowerPoint files|*.ppt;*.pptx;*.pptm;*.pps;*.ppsx;*.ppsm|All files|*.*");
    options.defaultExt = QStringLiteral("ppt");
    options.pathMustExist = true;
    options.fileMustExist = true;
    return options;
}

// The list neither repaints nor reports selection changes while it is refilled, on every
// way out; its click is run by the code that fills it.
class ListUpdate {
public:
    explicit ListUpdate(QListWidget& list) : list_(list), signals_(&list) { list_.setUpdatesEnabled(false); }
    ~ListUpdate() { list_.setUpdatesEnabled(true); }
    ListUpdate(const ListUpdate&) = delete;
    ListUpdate& operator=(const ListUpdate&) = delete;

private:
    QListWidget& list_;
    QSignalBlocker signals_;
};

// Keeps a widget disabled for a while, on every way out.
class Disabled {
public:
    explicit Disabled(QWidget& widget) : widget_(widget) { widget_.setEnabled(false); }
    ~Disabled() { widget_.setEnabled(true); }
    Disabled(const Disabled&) = delete;
    Disabled& operator=(const Disabled&) = delete;

private:
    QWidget& widget_;
};

// The class library's list box draws every item as one line of the list's item height.
constexpr int SlideListItemHeight = 13;

class OneLineItems : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return {QStyledItemDelegate::sizeHint(option, index).width(), SlideListItemHeight};
    }
};

// Titles set on several lines (PowerPoint's soft break is a vertical tab) would spread an
// item over several lines; each break, CR LF being one, shows as a space instead.
QString OneLine(const std::string& text) {
    QString line = QString::fromStdString(text);
    line.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    for (QChar& c : line)
        if (c == u'\n' || c == u'\r' || c == u'\v' || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            c = u' ';
    return line;
}

} // namespace

TSelectPPTForm::TSelectPPTForm(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TSelectPPTForm>()) {
    ui->setupUi(this);
    setFont(kavlo::widgets::FormFont());
    Panel1 = ui->Panel1;
    OKButton = ui->OKButton;
    CancelButton = ui->CancelButton;
    ThumbnailFrame = ui->ThumbnailFrame;
    OpenPPTFileNameSpeedButton = ui->OpenPPTFileNameSpeedButton;
    PPTFileNameLabeledEdit = ui->PPTFileNameLabeledEdit;
    Label1 = ui->Label1;
    SlideListListBox = ui->SlideListListBox;
    SlideListListBox->setItemDelegate(new OneLineItems(SlideListListBox));

    connect(OpenPPTFileNameSpeedButton, &QToolButton::clicked, this,
            [this] { kavlo::widgets::Guarded([this] { OpenPPTFileNameSpeedButtonClick(); }); });
    connect(SlideListListBox, &QListWidget::currentRowChanged, this,
            [this] { kavlo::widgets::Guarded([this] { SlideListListBoxCurrentRowChanged(); }); });
    SlideListListBox->viewport()->installEventFilter(this);
}

TSelectPPTForm::~TSelectPPTForm() {
    try {
        FormDestroy();
    } catch (const std::exception& failure) {
        Application::ShowException(failure);
    } catch (...) {
        Application::ShowException();
    }
}

void TSelectPPTForm::InitSelection(Variant PowerPoint, const std::string& FileName, int SlideIndex) {
    FPowerPoint = std::move(PowerPoint);
    FPresentationFile = FileName;
    ShowFileName();
    FSlideIndex = SlideIndex;
    FPresentation = Variant();
    FOpenedHere = false;
    if (!FileName.empty())
        RunExclusive([this] { OpenPresentation(); });
}

void TSelectPPTForm::GetSelection(std::string& FileName, int& SlideIndex) const {
    FileName = FPresentationFile;
    SlideIndex = FSlideIndex;
}

int TSelectPPTForm::ShowModal() {
    return exec() == QDialog::Accepted ? mrOk : mrCancel;
}

void TSelectPPTForm::done(int result) {
    // Ended now, the dialog would vanish while its work went on with the main window open
    // to input again; the first answer given waits instead.
    if (FBusy) {
        if (!FHeldResult)
            FHeldResult = result;
        return;
    }
    QDialog::done(result);
}

// Runs a listing or a picture export, which process messages, as the only one: another
// listing is refused meanwhile, list clicks and the dialog's end wait until it is over.
// A failure drops the clicks that waited, but not the answer: the user wanted to leave.
template <typename Work> void TSelectPPTForm::RunExclusive(Work&& work) {
    FBusy = true;
    try {
        work();
        while (std::exchange(FClickHeld, false))
            ShowSelectedSlide();
    } catch (...) {
        EndExclusive();
        throw;
    }
    EndExclusive();
}

void TSelectPPTForm::EndExclusive() {
    FBusy = false;
    FClickHeld = false;
    if (const std::optional<int> result = std::exchange(FHeldResult, std::nullopt))
        QDialog::done(*result);
}

void TSelectPPTForm::OpenPresentation() {
    // Shown unavailable while the presentation lists, which can take a while.
    const Disabled folderButton(*OpenPPTFileNameSpeedButton);
    FOpenedHere = false;
    FindOpenPresentation(FPowerPoint, FPresentationFile, FPresentation);
    if (FPresentation.isEmpty()) {
        Variant fileName(FPresentationFile);
        FPresentation = FPowerPoint.get("Presentations")
                            .call("Open", Variant::ByRef(fileName), Named("WithWindow", false));
        FOpenedHere = true;
    }
    FillSlideList();
}

void TSelectPPTForm::FillSlideList() {
    {
        ListUpdate update(*SlideListListBox);
        SlideListListBox->clear();
        int Sel = 0;
        const int N = FPresentation.get("Slides").get("Count").toInt();
        for (int i = 1; i <= N; ++i) {
            Application::ProcessMessages();
            const Variant S = FPresentation.get("Slides").call("Item", i);
            // A slide whose index cannot be read keeps its place in the collection, so that
            // its item never stands for another slide.
            int Index = i;
            std::string Title;
            GetSlideTitle(S, &Index, Title);
            auto* item = new QListWidgetItem(
                QStringLiteral("Slide %1: %2").arg(QString::number(Index), OneLine(Title)));
            item->setData(Qt::UserRole, Index);
            SlideListListBox->addItem(item);
            if (Index == FSlideIndex)
                Sel = i - 1;
        }
        if (SlideListListBox->count() < FSlideIndex)
            FSlideIndex = 1;
        if (SlideListListBox->count() > 0) {
            // This selection replaces any made while the list was filled.
            FClickHeld = false;
            SlideListListBox->setCurrentRow(Sel);
            ShowSelectedSlide();
        } else {
            // Nothing of the previous presentation may stay on show.
            FSlide = Variant();
            ThumbnailFrame->SetThumbnail(nullptr);
        }
    }
    OKButton->setEnabled(SlideListListBox->count() > 0);
}

void TSelectPPTForm::SlideListListBoxClick() {
    if (FBusy) {
        FClickHeld = true;
        return;
    }
    RunExclusive([this] { ShowSelectedSlide(); });
}

void TSelectPPTForm::ShowSelectedSlide() {
    const QList<QListWidgetItem*> selected = SlideListListBox->selectedItems();
    if (!selected.isEmpty()) {
        FSlideIndex = selected.first()->data(Qt::UserRole).toInt();
        FSlide = FPresentation.get("Slides").call("Item", FSlideIndex);
    }
    if (!FSlide.isEmpty())
        ShowSlidePicture();
}

void TSelectPPTForm::ShowSlidePicture() {
    Application::ProcessMessages();
    std::string pictureFile;
    ExportSlideImage(FSlide, pictureFile);
    Application::ProcessMessages();
    LoadTemporaryThumbnail(*ThumbnailFrame, pictureFile);
}

void TSelectPPTForm::OpenPPTFileNameSpeedButtonClick() {
    // Another listing now would close or replace the presentation being read.
    if (FBusy)
        return;
    const QString chosen = FileDialog::GetOpenFileName(this, OpenDialogOptions());
    if (chosen.isEmpty())
        return;
    RunExclusive([&] {
        // The list, the slide and OK would belong to a presentation let go here: nothing
        // is offered until the new file is listed, neither while it lists nor after it
        // failed to.
        ClearSelection();
        if (FOpenedHere) {
            FPresentation.call("Close");
            FPresentation = Variant();
            FOpenedHere = false;
        }
        FPresentationFile = chosen.toStdString();
        ShowFileName();
        try {
            OpenPresentation();
        } catch (...) {
            ClearSelection();
            throw;
        }
    });
    SlideListListBox->setFocus();
}

void TSelectPPTForm::FormDestroy() {
    if (FOpenedHere && !FPresentation.isEmpty())
        FPresentation.call("Close");
    FOpenedHere = false;
}

void TSelectPPTForm::ShowFileName() {
    PPTFileNameLabeledEdit->setText(QString::fromStdString(ExtractFileName(FPresentationFile)));
}

void TSelectPPTForm::ClearSelection() {
    {
        const QSignalBlocker blocker(SlideListListBox);
        SlideListListBox->clear();
    }
    FSlide = Variant();
    ThumbnailFrame->SetThumbnail(nullptr);
    OKButton->setEnabled(false);
}

void TSelectPPTForm::SlideListListBoxCurrentRowChanged() {
    // A change made by a mouse press is followed by its release, which runs the click.
    if (!FListButtonDown)
        SlideListListBoxClick();
}

bool TSelectPPTForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == SlideListListBox->viewport()) {
        if (event->type() == QEvent::MouseButtonPress) {
            FListButtonDown = true;
        } else if (event->type() == QEvent::MouseButtonRelease && FListButtonDown) {
            // Any button: the list selects with any of them.
            FListButtonDown = false;
            kavlo::widgets::Guarded([this] { SlideListListBoxClick(); });
        }
    }
    return QDialog::eventFilter(watched, event);
}

void GetSlideTitle(const Variant& Slide, int* SlideIndex, std::string& Title) {
    Title.clear();
    try {
        if (SlideIndex)
            *SlideIndex = Slide.get("SlideIndex").toInt();
        if (Slide.get("Shapes").get("HasTitle").toInt() != 0) {
            const Variant T = Slide.get("Shapes").get("Title");
            if (T.get("HasTextFrame").toInt() != 0 && T.get("TextFrame").get("HasText").toInt() != 0)
                Title = T.get("TextFrame").get("TextRange").get("Text").toString();
        }
        if (Title.empty())
            Title = Slide.get("Name").toString();
    } catch (...) {
        Title = Slide.get("Name").toString();
    }
}
