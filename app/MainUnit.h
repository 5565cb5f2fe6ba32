// The main window: the plan's grid of thumbnail frames over the whole monitor, the Save
// and Exit buttons, and the program's start-up and shut-down around them.
#pragma once

#include "Automation.h"
#include "DesignerTypes.h"
#include "Dialogs.h"
#include "OfficeSession.h"
#include "ProcessHandle.h"
#include "ProcessShare.h"

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QTimer;
class TThumbnailFrame;
struct TLayoutEntry;
namespace kavlo::system {
class NamedMutex;
}
namespace kavlo::widgets {
class ImageControl;
}
namespace Ui {
class TMainForm;
}

using TFrameList = std::vector<TThumbnailFrame*>;

// The resolution entry for a monitor of Width x Height: exact size, then the same width
// and lower, then the same height and narrower, then the last fitting entry that is at
// least as wide and as high as the fitting ones before it, else 0.
std::uint8_t ChooseResolutionIndex(int Width, int Height);

// The top-left corners of a grid's frames, row by row, spread over the area with equal
// gaps (negative when the frames do not fit).
std::vector<QPoint> GridFramePlaces(std::uint8_t FrameSize, int Columns, int Rows, int Width, int Height,
                                    int MarginLeft, int MarginTop, int MarginRight, int MarginBottom);

// The level the grid should have next: one up when at most one frame is free, one down
// when the smaller grid would leave two frames free and hold every filled position.
int NextGridLevel(int Level, int LevelCount, int Capacity, int LowerCapacity, int Filled, int LastFilled);

// The plan file named on the command line (the arguments after the program's name):
// the argument after the last "-ld", in any letter case; empty without one.
std::string FindPlanArgument(const std::vector<std::string>& Arguments);

class TMainForm : public QWidget {
    Q_OBJECT
public:
    using TProcessCheck = TOfficeSession::TProcessCheck;

    // Runs the whole start-up. When it fails, the application is told to terminate and
    // not to show this window. Office is the office's life: reached at start-up, ended at
    // exit (see TOfficeSession).
    TMainForm(std::vector<std::string> Arguments, std::unique_ptr<TOfficeSession> Office);
    // The same with a session of the check and share given.
    explicit TMainForm(std::vector<std::string> Arguments, TProcessCheck ProcessCheck = {},
                       std::unique_ptr<kavlo::system::ProcessShare> OfficeShare = {});
    ~TMainForm() override;

    // The plan's state, for the program's callers and tests.
    bool Modified() const { return FModified; }
    int Level() const { return FLevel; }
    std::uint8_t ResolutionIndex() const { return FResolutionIndex; }
    const TFrameList* Frames() const { return FFrames.get(); }
    TDesigner* PlanDesigner() const { return FPlanDesigner; }
    const std::string& PlanFileName() const { return FPlanFileName; }
    bool StartedPowerPoint() const { return FOffice->Started(); }
    const kavlo::system::ProcessHandle& PowerPointProcess() const { return FOffice->Process(); }
    const kavlo::automation::Variant& PowerPoint() const { return FPowerPoint; }

    // Ends the office as at exit (TOfficeSession::End), once: FormDestroy calls it, and so
    // may a shut-down that cannot wait for the window to close.
    void EndPowerPoint();

    kavlo::widgets::ImageControl* BackgroundImage;
    kavlo::widgets::ImageControl* ExitUpImage;
    kavlo::widgets::ImageControl* ExitDownImage;
    kavlo::widgets::ImageControl* ExitImage;
    kavlo::widgets::ImageControl* SaveDownImage;
    kavlo::widgets::ImageControl* SaveUpImage;
    kavlo::widgets::ImageControl* SaveImage;
    kavlo::widgets::FileDialogOptions SaveDialog;
    QTimer* RedimSelectorTimer;

    // Event handlers.
    void FormCloseQuery(bool& CanClose);
    void RedimSelectorTimerTimer();
    void ExitImageMouseDown(Qt::MouseButton Button);
    void ExitImageMouseUp(Qt::MouseButton Button);
    void SaveImageMouseDown(Qt::MouseButton Button);
    void SaveImageMouseUp(Qt::MouseButton Button);
    void ExitImageClick();
    void SaveImageClick();
    void FormResize();
    void ThumbnailClick(QObject* Sender);

    // The grid.
    void InitLayout();
    std::unique_ptr<TFrameList> CreateThumbnailFrames(std::uint8_t FrameSize, bool AddRemoveMode, int Columns,
                                                      int Rows, int Width, int Height, int MarginLeft,
                                                      int MarginTop, int MarginRight, int MarginBottom);
    void FreeThumbnailFrames(std::unique_ptr<TFrameList> Frames);
    int CountFilledFrames() const;
    int GetLastFilledPosition() const;
    void RedimSelector();
    void SetLevel(int Level);

    // Plans.
    bool SavePlan();
    void LoadPlan();
    void LoadSlideThumbnail(int Position, const std::string& ModuleFile, int SlideIndex);

protected:
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void FormCreate();
    void FormDestroy();
    bool AttachPowerPoint();
    void StartPowerPoint();
    bool OpenPowerPointProcess();
    void SetBounds(const QRect& Outer);
    void FitFrame();
    void FitBounds();
    void ClientResized();
    int ButtonBand() const;
    std::unique_ptr<TFrameList> CreateLevelFrames(const TLayoutEntry& Entry);
    void PlaceThumbnailFrames();
    void ScanCommandLine();
    void ThumbnailFrameClicked();
    void RemoveSlide(TThumbnailFrame& Frame, int Position);
    void AddSlide(TThumbnailFrame& Frame, int Position);
    void MakePathsRelative(const std::string& PlanFile);
    void MakeEntryPathsFull(std::size_t Index);
    int LevelForPosition(int Position) const;
    int Capacity(int Level) const;
    void ConnectImage(kavlo::widgets::ImageControl* Image, void (TMainForm::*Click)(),
                      void (TMainForm::*Down)(Qt::MouseButton), void (TMainForm::*Up)(Qt::MouseButton));
    void Terminate();

    std::unique_ptr<Ui::TMainForm> ui;
    std::vector<std::string> FArguments;
    QRect FMonitor;         // the monitor the window is on
    QRect FBounds;          // the window's outer frame: the monitor, less what panels take
    QMargins FFrameMargins; // the window manager's frame that the client size allows for

    // The office goes last, with its automation reference, after its process may have
    // ended.
    std::unique_ptr<TOfficeSession> FOffice;
    const kavlo::automation::Variant& FPowerPoint; // the session's
    std::unique_ptr<TFrameList> FFrames;
    bool FAddRemoveMode = false;
    std::uint8_t FFrameSize = 0;
    std::int32_t FLevel = 0;
    std::uint8_t FResolutionIndex = 0;
    bool FModified = false;
    TDesigner* FPlanDesigner = nullptr;
    std::int32_t FDesignerFile = 0;
    std::string FPlanFileName;

    // Re-entrance: a click or a save that handles events must not meet a freed frame, a
    // second save, or a closed window.
    int FClickDepth = 0;
    int FSaveDepth = 0;
    // Changes counted so that a change made while a save ran keeps the plan modified.
    std::uint64_t FChangeCount = 0;
};

// The main window of the running program.
extern TMainForm* MainForm;
// Exists while the program runs.
extern std::unique_ptr<kavlo::system::NamedMutex> PlannerMutex;
