#include "FinalSaveUnit.h"

#include "Application.h"
#include "ExportPPTToDMUnit.h"
#include "PPTUtils.h"
#include "ProgressBar.h"
#include "RadioGroup.h"
#include "UtilsUnit.h"
#include "ui_FinalSaveUnit.h"

#include <QCloseEvent>
#include <QRadioButton>
#include <QScopedValueRollback>

#include <stdexcept>
#include <string>
#include <utility>

using kavlo::automation::Named;
using kavlo::automation::Variant;
namespace sys = kavlo::system;

namespace {

// A presentation that the save window opened for one conversion. It is closed on the
// normal way out, where a failure to close passes on, and also when a failure passes
// through the conversion: a hidden document must not stay behind in the office.
class TOpenedPresentation {
public:
    TOpenedPresentation() = default;
    TOpenedPresentation(const TOpenedPresentation&) = delete;
    TOpenedPresentation& operator=(const TOpenedPresentation&) = delete;
    ~TOpenedPresentation() {
        try {
            Close();
        } catch (...) {
            // The failure that is passing out matters more than this one.
        }
    }

    void Hold(Variant Presentation) { FPresentation = std::move(Presentation); }
    void Close() {
        if (!FPresentation.isEmpty())
            std::exchange(FPresentation, Variant()).call("Close");
    }

private:
    Variant FPresentation;
};

// A button shows '&' as a shortcut mark; a file name is shown as it is.
QString ButtonText(const QString& Text) {
    return QString(Text).replace(QLatin1Char('&'), QStringLiteral("&&"));
}
QString PlainText(const QString& ButtonText) {
    return QString(ButtonText).replace(QStringLiteral("&&"), QStringLiteral("&"));
}

} // namespace

void GetFileWriteTime(const std::string& FileName, sys::FileTime& Time) {
    Time = {};
    sys::ReadFileWriteTime(FileName, Time);
}

TSaveForm::TSaveForm(QWidget* parent) : QWidget(parent), ui(std::make_unique<Ui::TSaveForm>()) {
    ui->setupUi(this);
    Panel1 = ui->Panel1;
    TaskRadioGroup = ui->TaskRadioGroup;
    PresProgressBar = ui->PresProgressBar;
    PresProgressLabel = ui->PresProgressLabel;
    // A caption without buttons: the save cannot be closed while it runs.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(526, 281);
    setFont(kavlo::widgets::FormFont());
    // The panel takes no input, so the user cannot pick a task; unlike a disabled widget
    // it keeps its normal look, and the bar stays readable.
    Panel1->setAttribute(Qt::WA_TransparentForMouseEvents);
    PresProgressLabel->adjustSize();
}

TSaveForm::~TSaveForm() = default;

void TSaveForm::InitTasks(Variant PowerPoint, TDesigner* Designer) {
    FPowerPoint = std::move(PowerPoint);
    FPlanDesigner = Designer;
    BuildTaskList();
}

void TSaveForm::BuildTaskList() {
    ClearTasks();
    if (!FPlanDesigner)
        return;
    const auto& slides = FPlanDesigner->Slides;
    for (std::size_t k = 0; k < slides.size(); ++k) {
        if (!NeedsConversion(slides[k]))
            continue;
        const std::string name = ExtractFileName(slides[k].PresentationFile);
        AddTask(QString::asprintf("Convert %s to Kavlo Module", name.c_str()), static_cast<int>(k));
    }
    TaskRadioGroup->ArrangeButtons();
}

bool TSaveForm::NeedsConversion(const TDesignerSlide& Entry) const {
    if (Entry.PresentationFile.empty())
        return false;
    if (Entry.Modified || !sys::FileExists(Entry.ModuleFile))
        return true;
    sys::FileTime presentationTime, moduleTime;
    GetFileWriteTime(Entry.PresentationFile, presentationTime);
    GetFileWriteTime(Entry.ModuleFile, moduleTime);
    return sys::CompareFileTime(presentationTime, moduleTime) > 0;
}

void TSaveForm::RunTasks() {
    if (FTaskButtons.empty())
        return;
    SelectTask(0);
    kavlo::widgets::CenterOnScreen(this);
    show();
    const QScopedValueRollback<bool> running(FRunning, true);
    const int count = TaskCount();
    for (int task = 0; task < count; ++task) {
        ProcessMessages();
        SetParams(0, 0, 1);
        SelectTask(task);
        RunTask(task);
    }
}

void TSaveForm::RunTask(int Task) {
    // Messages were handled since the list was built, and the designer may have changed
    // meanwhile: the entry is looked up now, and one that has gone or was emptied has
    // nothing left to convert.
    const auto k = static_cast<std::size_t>(FTaskEntries[static_cast<std::size_t>(Task)]);
    if (!FPlanDesigner || k >= FPlanDesigner->Slides.size())
        return;
    const TDesignerSlide& entry = FPlanDesigner->Slides[k];
    if (entry.PresentationFile.empty())
        return;
    // The failure ends the save; its message says which position failed, so that the user
    // can find it in the grid.
    const std::string presentationFile = sys::GetFullPathName(entry.PresentationFile);
    const auto failure = [&](const char* reason) {
        return "Position " + std::to_string(k + 1) + " (" + presentationFile +
               ") could not be converted: " + reason;
    };
    try {
        ConvertPresentation(entry.PresentationFile, entry.ModuleFile);
    } catch (const kavlo::widgets::EndRequest&) {
        throw; // the program is ending: no failure of this position
    } catch (const kavlo::automation::AutomationError& error) {
        throw kavlo::automation::AutomationError(failure(error.what()));
    } catch (const std::exception& error) {
        throw std::runtime_error(failure(error.what()));
    }
}

void TSaveForm::ConvertPresentation(std::string PresentationFile, std::string ModuleFile) {
    PresentationFile = sys::GetFullPathName(PresentationFile);
    ModuleFile = sys::GetFullPathName(ModuleFile);
    Variant presentation;
    FindOpenPresentation(FPowerPoint, PresentationFile, presentation);
    TOpenedPresentation opened;
    if (presentation.isEmpty()) {
        Variant fileName(PresentationFile);
        presentation = FPowerPoint.get("Presentations")
                           .call("Open", Variant::ByRef(fileName), Named("WithWindow", false));
        opened.Hold(presentation);
    }
    // No deletion first: the module that stands is replaced only by a complete new one,
    // so a conversion that fails leaves it as it was.
    ExportPresToDesignerModule(presentation, ModuleFile, this);
    opened.Close();
}

void TSaveForm::SetParams(std::int32_t Position, std::int32_t Min, std::int32_t Max) {
    PresProgressBar->SetMin(Min);
    PresProgressBar->SetMax(Max);
    SetStatus(Position);
}

void TSaveForm::SetStatus(std::int32_t Position) {
    PresProgressBar->SetPosition(Position);
    // From what the bar holds now, which may differ from the argument. An empty range has
    // no percentage; it reads as the start.
    const std::int64_t p = PresProgressBar->Position(), mn = PresProgressBar->Min(),
                       mx = PresProgressBar->Max();
    const std::int64_t percent = mx == mn ? 0 : (p - mn) * 100 / (mx - mn);
    PresProgressLabel->setText(QString::asprintf("%d%%", static_cast<int>(percent)));
    PresProgressLabel->adjustSize();
}

void TSaveForm::ProcessMessages() {
    kavlo::widgets::Application::ProcessMessages();
    // A request to end (a signal) stops the save here: the export unwinds, its unfinished
    // module is discarded, and no later task starts.
    kavlo::widgets::Application::ThrowIfEnding();
}

void TSaveForm::closeEvent(QCloseEvent* event) {
    // Closed from the window manager, the conversions would go on unseen.
    if (FRunning)
        event->ignore();
    else
        QWidget::closeEvent(event);
}

void TSaveForm::RefreshStatus() {
    // Only the bar and its percentage change between tasks; redrawing them is redrawing
    // the window, at a fraction of the cost per slide.
    kavlo::widgets::Repaint(PresProgressBar);
    kavlo::widgets::Repaint(PresProgressLabel);
}

int TSaveForm::TaskCount() const {
    return static_cast<int>(FTaskButtons.size());
}

QString TSaveForm::TaskText(int Task) const {
    return PlainText(FTaskButtons.at(static_cast<std::size_t>(Task))->text());
}

int TSaveForm::TaskEntry(int Task) const {
    return FTaskEntries.at(static_cast<std::size_t>(Task));
}

int TSaveForm::SelectedTask() const {
    for (std::size_t task = 0; task < FTaskButtons.size(); ++task)
        if (FTaskButtons[task]->isChecked())
            return static_cast<int>(task);
    return -1;
}

QString TSaveForm::ProgressText() const {
    return PresProgressLabel->text();
}

void TSaveForm::ClearTasks() {
    for (QRadioButton* button : FTaskButtons)
        delete button;
    FTaskButtons.clear();
    FTaskEntries.clear();
}

void TSaveForm::AddTask(const QString& Text, int Entry) {
    auto* button = new QRadioButton(ButtonText(Text), TaskRadioGroup);
    button->setFocusPolicy(Qt::NoFocus);
    FTaskButtons.push_back(button);
    FTaskEntries.push_back(Entry);
}

void TSaveForm::SelectTask(int Task) {
    FTaskButtons[static_cast<std::size_t>(Task)]->setChecked(true);
}
