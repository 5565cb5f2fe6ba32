// The save window: after the plan has been written, it converts the presentations of the
// positions that need it into designer modules, one task per position, showing which task
// runs and how far the current presentation has come.
#pragma once

#include "Automation.h"
#include "DesignerTypes.h"
#include "FileSystem.h"
#include "ProgressStatusIntfUnit.h"

#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QFrame;
class QLabel;
class QRadioButton;

namespace Ui {
class TSaveForm;
}

namespace kavlo::widgets {
class TProgressBar;
class TRadioGroup;
} // namespace kavlo::widgets

// Time := the file's last-write time, or zero when the file cannot be opened for reading.
void GetFileWriteTime(const std::string& FileName, kavlo::system::FileTime& Time);

// Created hidden and without owner; InitTasks, RunTasks, then freed by its creator. The
// window hands itself to the module export as its progress object, and its life is never
// governed by references to that interface.
class TSaveForm : public QWidget, public TUncountedInterface<IProgressStatus> {
    Q_OBJECT
public:
    explicit TSaveForm(QWidget* parent = nullptr);
    ~TSaveForm() override;

    // Keeps a copy of PowerPoint and borrows Designer (not owned), then builds the tasks.
    void InitTasks(kavlo::automation::Variant PowerPoint, TDesigner* Designer);
    // Without tasks returns at once and never shows the window. Otherwise shows it (not
    // modal) and converts task by task; a failure ends the run and passes out, the later
    // tasks left undone. An entry's paths are read only when its task starts; a task
    // whose entry has meanwhile gone or been emptied is skipped. Once the program is told
    // to end, the conversion stops at its next handling of events (its module left as it
    // was) and kavlo::widgets::EndRequest passes out. The window cannot be closed while
    // this runs.
    void RunTasks();
    // One task per entry whose presentation is set and that is modified, has no module
    // file, or whose presentation was written after its module.
    void BuildTaskList();
    // Writes the module of the presentation, both names taken against the current folder;
    // an older module stays until the new one is complete, and stays as it was when the
    // conversion fails. A presentation open in PowerPoint is converted as it stands there
    // and left open; any other is opened without a window and closed again, also when the
    // export fails.
    void ConvertPresentation(std::string PresentationFile, std::string ModuleFile);

    // IProgressStatus. SetParams and SetStatus update the bar and the percentage without
    // repainting; RefreshStatus repaints at once. ProcessMessages raises EndRequest once
    // the program is to end.
    void SetParams(std::int32_t Position, std::int32_t Min, std::int32_t Max) override;
    void SetStatus(std::int32_t Position) override;
    void ProcessMessages() override;
    void RefreshStatus() override;

    int TaskCount() const;
    // The task's text as listed, and the index of its entry in the designer's Slides.
    QString TaskText(int Task) const;
    int TaskEntry(int Task) const;
    // The task that runs (or ran last); -1 while none is selected.
    int SelectedTask() const;
    QString ProgressText() const;

    QFrame* Panel1;
    kavlo::widgets::TRadioGroup* TaskRadioGroup;
    kavlo::widgets::TProgressBar* PresProgressBar;
    QLabel* PresProgressLabel;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    bool NeedsConversion(const TDesignerSlide& Entry) const;
    void ClearTasks();
    void AddTask(const QString& Text, int Entry);
    void SelectTask(int Task);
    void RunTask(int Task);

    std::unique_ptr<Ui::TSaveForm> ui;
    kavlo::automation::Variant FPowerPoint;
    TDesigner* FPlanDesigner = nullptr;
    // The task list: its buttons, and beside each the index of its entry.
    std::vector<QRadioButton*> FTaskButtons;
    std::vector<int> FTaskEntries;
    bool FRunning = false;
};
