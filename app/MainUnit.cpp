#include "MainUnit.h"

#include "Application.h"
#include "FileSystem.h"
#include "FinalSaveUnit.h"
#include "ImageControl.h"
#include "InitUnit.h"
#include "NamedMutex.h"
#include "PPTUtils.h"
#include "SelectPPTUnit.h"
#include "ServerImport.h"
#include "SplashUnit.h"
#include "ThumbnailFrameUnit.h"
#include "UtilsUnit.h"
#include "WindowFrame.h"
#include "ui_MainUnit.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMoveEvent>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <stdexcept>

using kavlo::automation::Variant;
using kavlo::widgets::Application;
using kavlo::widgets::ImageControl;
using kavlo::widgets::MessageBox;

TMainForm* MainForm = nullptr;
std::unique_ptr<kavlo::system::NamedMutex> PlannerMutex;

namespace {

const QString kTitle = QStringLiteral("Kavlo Planner");
constexpr int kButtonSpacing = 16;
// A window manager answers a frame request at once; one that does not is waited for no
// longer than this, and the window is fitted once it is framed.
constexpr int kFrameRequestWaitMs = 2000;
constexpr int kTextBufferSize = 1024;

void SetLayoutPicture(ImageControl* Image, const char* Name) {
    if (QImage picture(QStringLiteral(":/layout/") + QLatin1String(Name)); !picture.isNull())
        Image->setPicture(picture);
}

// The button shows a copy of the source's picture (none when the source has none).
void ShowPictureOf(ImageControl* Button, const ImageControl* Source) {
    if (const QImage* picture = Source->picture())
        Button->setPicture(*picture);
    else
        Button->clearPicture();
}

// Holds a count up for as long as it lives.
class TDepthGuard {
public:
    explicit TDepthGuard(int& depth) : FDepth(depth) { ++FDepth; }
    ~TDepthGuard() { --FDepth; }
    TDepthGuard(const TDepthGuard&) = delete;
    TDepthGuard& operator=(const TDepthGuard&) = delete;

private:
    int& FDepth;
};

void ShowPlanMessage(QWidget* Owner, const QString& Text, QMessageBox::Icon Icon) {
    MessageBox::Show(Owner, Text, kTitle, Icon, QMessageBox::Ok, QMessageBox::Ok);
}

// What a filled frame shows for a slide whose picture is missing: nothing at all.
const QImage& MissingSlidePicture() {
    static const QImage picture = [] {
        QImage blank(4, 3, QImage::Format_ARGB32_Premultiplied);
        blank.fill(Qt::transparent);
        return blank;
    }();
    return picture;
}

// The library's reason follows the text of a plan that could not be read or written.
QString PlanFailure(const std::string& FileName, const char* What) {
    return QString::fromStdString(ServerFailureText("The Kavlo Plan " + FileName + " could not be " + What));
}

} // namespace

// ---- Rules of the grid, free of widgets --------------------------------------------

std::uint8_t ChooseResolutionIndex(int Width, int Height) {
    const auto& table = ResolutionTable;
    for (std::size_t i = 0; i < table.size(); ++i)
        if (table[i].Width == Width && table[i].Height == Height)
            return static_cast<std::uint8_t>(i);
    // The greatest one matching in one dimension and smaller in the other; the earlier of
    // equals.
    auto bestMatching = [&](bool sameWidth) -> int {
        int best = -1;
        for (std::size_t i = 0; i < table.size(); ++i) {
            const auto& r = table[i];
            const bool matches =
                sameWidth ? (r.Width == Width && r.Height < Height) : (r.Height == Height && r.Width < Width);
            const int size = sameWidth ? r.Height : r.Width;
            const int bestSize = best < 0 ? 0 : (sameWidth ? table[best].Height : table[best].Width);
            if (matches && (best < 0 || size > bestSize))
                best = static_cast<int>(i);
        }
        return best;
    };
    if (const int i = bestMatching(true); i >= 0)
        return static_cast<std::uint8_t>(i);
    if (const int i = bestMatching(false); i >= 0)
        return static_cast<std::uint8_t>(i);
    int picked = -1;
    TScreenResolution best{0, 0};
    for (std::size_t i = 0; i < table.size(); ++i) {
        const auto& r = table[i];
        if (r.Height <= Height && r.Width <= Width && r.Height >= best.Height && r.Width >= best.Width) {
            best = r;
            picked = static_cast<int>(i);
        }
    }
    return picked >= 0 ? static_cast<std::uint8_t>(picked) : 0;
}

std::vector<QPoint> GridFramePlaces(std::uint8_t FrameSize, int Columns, int Rows, int Width, int Height,
                                    int MarginLeft, int MarginTop, int MarginRight, int MarginBottom) {
    std::vector<QPoint> places;
    if (Columns <= 0 || Rows <= 0)
        return places;
    const QSize frame = TThumbnailFrame::Dimensions(FrameSize);
    // C++ division truncates toward zero, as the layout rule wants for negative gaps.
    const int gapX = (Width - MarginLeft - MarginRight - frame.width() * Columns) / (Columns + 1);
    const int gapY = (Height - MarginTop - MarginBottom - frame.height() * Rows) / (Rows + 1);
    for (int r = 0; r < Rows; ++r)
        for (int c = 0; c < Columns; ++c)
            places.emplace_back(MarginLeft + gapX + c * (frame.width() + gapX),
                                MarginTop + gapY + r * (frame.height() + gapY));
    return places;
}

int NextGridLevel(int Level, int LevelCount, int Capacity, int LowerCapacity, int Filled, int LastFilled) {
    if (Capacity - Filled <= 1)
        return Level < LevelCount ? Level + 1 : Level;
    if (Level > 1 && LowerCapacity - Filled > 1 && LowerCapacity >= LastFilled)
        return Level - 1;
    return Level;
}

std::string FindPlanArgument(const std::vector<std::string>& Arguments) {
    std::string planFile;
    // Only letters A to Z are folded, as the switch is plain ASCII.
    auto isSwitch = [](std::string text) {
        for (char& c : text)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        return text == "-ld";
    };
    for (std::size_t i = 0; i + 1 < Arguments.size(); ++i)
        if (isSwitch(Arguments[i]))
            planFile = Arguments[++i];
    return planFile;
}

// ---- Start-up and shut-down ----------------------------------------------------------

TMainForm::TMainForm(std::vector<std::string> Arguments, TProcessCheck ProcessCheck,
                     std::unique_ptr<kavlo::system::ProcessShare> OfficeShare)
    : TMainForm(std::move(Arguments),
                std::make_unique<TOfficeSession>(std::move(ProcessCheck), std::move(OfficeShare))) {}

TMainForm::TMainForm(std::vector<std::string> Arguments, std::unique_ptr<TOfficeSession> Office)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      ui(std::make_unique<Ui::TMainForm>()), FArguments(std::move(Arguments)),
      FOffice(Office ? std::move(Office) : std::make_unique<TOfficeSession>()),
      FPowerPoint(FOffice->PowerPoint()) {
    ui->setupUi(this);
    setFont(kavlo::widgets::FormFont());
    BackgroundImage = ui->BackgroundImage;
    ExitUpImage = ui->ExitUpImage;
    ExitDownImage = ui->ExitDownImage;
    ExitImage = ui->ExitImage;
    SaveDownImage = ui->SaveDownImage;
    SaveUpImage = ui->SaveUpImage;
    SaveImage = ui->SaveImage;
    BackgroundImage->setDrawing(ImageControl::Stretch);
    SetLayoutPicture(BackgroundImage, "MainBackground.jpg");
    SetLayoutPicture(ExitUpImage, "ExitUp.jpg");
    SetLayoutPicture(ExitDownImage, "ExitDown.jpg");
    SetLayoutPicture(SaveDownImage, "SaveDown.jpg");
    SetLayoutPicture(SaveUpImage, "SaveUp.jpg");
    for (ImageControl* image : {ExitUpImage, ExitDownImage, ExitImage, SaveDownImage, SaveUpImage, SaveImage})
        image->setAutoSize(true);
    ConnectImage(ExitImage, &TMainForm::ExitImageClick, &TMainForm::ExitImageMouseDown,
                 &TMainForm::ExitImageMouseUp);
    ConnectImage(SaveImage, &TMainForm::SaveImageClick, &TMainForm::SaveImageMouseDown,
                 &TMainForm::SaveImageMouseUp);
    SaveDialog.filter = QStringLiteral("Kavlo Plans (*.kvl)|*.kvl");
    SaveDialog.defaultExt = QStringLiteral(".kvl");
    SaveDialog.overwritePrompt = true;
    SaveDialog.pathMustExist = true;
    RedimSelectorTimer = new QTimer(this);
    RedimSelectorTimer->setInterval(1000);
    connect(RedimSelectorTimer, &QTimer::timeout, this,
            [this] { kavlo::widgets::Guarded([this] { RedimSelectorTimerTimer(); }); });
    // Fitted once Qt has handled the window system's events of the change.
    connect(new kavlo::widgets::FrameWatcher(this), &kavlo::widgets::FrameWatcher::FrameChanged, this,
            &TMainForm::FitFrame, Qt::QueuedConnection);
    MainForm = this;
    // A failure that escapes start-up is shown, and the window is still made.
    kavlo::widgets::Guarded([this] { FormCreate(); });
}

TMainForm::~TMainForm() {
    FormDestroy();
    if (MainForm == this)
        MainForm = nullptr;
}

void TMainForm::ConnectImage(ImageControl* Image, void (TMainForm::*Click)(),
                             void (TMainForm::*Down)(Qt::MouseButton),
                             void (TMainForm::*Up)(Qt::MouseButton)) {
    connect(Image, &ImageControl::Click, this,
            [this, Click] { kavlo::widgets::Guarded([&] { (this->*Click)(); }); });
    connect(Image, &ImageControl::MouseDown, this, Down);
    connect(Image, &ImageControl::MouseUp, this, Up);
}

void TMainForm::FormCreate() {
    Application::SetTitle(kTitle);
    FModified = false;
    ShowPictureOf(ExitImage, ExitUpImage);
    ShowPictureOf(SaveImage, SaveUpImage);
    FAddRemoveMode = true;
    FFrameSize = 1;
    FLevel = 1;
    SplashForm = new TSplashForm();
    SplashForm->ShowSplash();
    QScreen* monitor = screen() ? screen() : QGuiApplication::primaryScreen();
    FMonitor = monitor->geometry();
    // Save and Exit under a panel could not be reached: the window keeps clear of panels.
    const QRect workArea = monitor->availableGeometry() & FMonitor;
    SetBounds(workArea.isEmpty() ? FMonitor : workArea);
    FPlanDesigner = CreateDesigner();
    if (!AttachPowerPoint())
        StartPowerPoint();
    SplashForm->WaitUntilClosed();
    if (FPowerPoint.isEmpty()) {
        ShowPlanMessage(nullptr, QStringLiteral("Unable to start Microsoft Office PowerPoint."),
                        QMessageBox::Critical);
        Terminate();
        return;
    }
    if (!OpenPowerPointProcess()) {
        Terminate();
        return;
    }
    InitLayout();
    ScanCommandLine();
    if (!FPlanFileName.empty())
        LoadPlan();
}

bool TMainForm::AttachPowerPoint() {
    return FOffice->Attach();
}

void TMainForm::StartPowerPoint() {
    SplashForm->SetParams(0, 0, 1);
    SplashForm->SetStatusText("Status: Starting Microsoft Office PowerPoint...");
    // Starting the office blocks the thread for seconds: show the line before it.
    SplashForm->RefreshStatus();
    if (FOffice->Start())
        SplashForm->SetStatus(1);
}

bool TMainForm::OpenPowerPointProcess() {
    return FOffice->OpenProcess();
}

void TMainForm::Terminate() {
    Application::SetShowMainForm(false);
    Application::Terminate();
}

// The outer frame, title bar and borders included, covers Outer; the client area is what
// the frame leaves of it.
void TMainForm::SetBounds(const QRect& Outer) {
    FBounds = Outer;
    FFrameMargins = kavlo::widgets::RequestFrameMargins(windowFlags(), Outer.size(), kFrameRequestWaitMs)
                        .value_or(kavlo::widgets::FrameMargins(*this));
    FitBounds();
}

void TMainForm::FitBounds() {
    // Placed by its client area: Qt turns a frame's place into the client's with the frame
    // it knows, which is none until the window manager has framed the window.
    const QRect client = FBounds.marginsRemoved(FFrameMargins);
    setFixedSize(client.size());
    setGeometry(client);
    // Qt holds the resize event of a hidden window back until it is shown; the first
    // grid and a plan loaded at start-up need the buttons placed for this size now.
    ClientResized();
}

// The window manager frames the window once it is shown. A frame other than the one the
// size allowed for fits the window again; the grid moves with it.
void TMainForm::FitFrame() {
    if (FBounds.isNull() || !isVisible())
        return;
    const QMargins frame = kavlo::widgets::FrameMargins(*this);
    if (frame == FFrameMargins)
        return;
    FFrameMargins = frame;
    FitBounds();
}

void TMainForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    FitFrame();
}

void TMainForm::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    FitFrame();
}

void TMainForm::ScanCommandLine() {
    FPlanFileName = FindPlanArgument(FArguments);
}

void TMainForm::FormDestroy() {
    RedimSelectorTimer->stop();
    EndPowerPoint();
    if (FDesignerFile != 0)
        CloseDesignerFile(FDesignerFile);
    FDesignerFile = 0;
    DestroyDesigner(FPlanDesigner);
    FPlanDesigner = nullptr;
    if (FFrames)
        FreeThumbnailFrames(std::move(FFrames));
    delete SplashForm;
    SplashForm = nullptr;
}

void TMainForm::EndPowerPoint() {
    FOffice->End();
}

void TMainForm::closeEvent(QCloseEvent* event) {
    // A failure in the question's save keeps the window open, and is shown.
    bool CanClose = true;
    bool failed = true;
    kavlo::widgets::Guarded([&] {
        FormCloseQuery(CanClose);
        failed = false;
    });
    if (failed || !CanClose) {
        event->ignore();
        return;
    }
    event->accept();
    Application::Terminate();
}

void TMainForm::FormCloseQuery(bool& CanClose) {
    CanClose = true;
    // Closing inside a click or a save would free the window under them.
    if (FClickDepth > 0 || FSaveDepth > 0) {
        CanClose = false;
        return;
    }
    if (!FModified)
        return;
    const auto answer = MessageBox::Show(
        this, QStringLiteral("Kavlo Plan has changed. Save it?"), kTitle, QMessageBox::Information,
        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
    if (answer == QMessageBox::Yes) {
        const std::uint64_t changes = FChangeCount;
        // A change made while the save ran is not in the plan file: stay open with it.
        CanClose = SavePlan() && FChangeCount == changes;
    } else {
        CanClose = answer == QMessageBox::No;
    }
}

void TMainForm::ExitImageMouseDown(Qt::MouseButton) {
    ShowPictureOf(ExitImage, ExitDownImage);
}

void TMainForm::ExitImageMouseUp(Qt::MouseButton) {
    ShowPictureOf(ExitImage, ExitUpImage);
}

void TMainForm::ExitImageClick() {
    close();
}

// ---- The grid --------------------------------------------------------------------------

void TMainForm::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    ClientResized();
}

void TMainForm::ClientResized() {
    BackgroundImage->setGeometry(rect());
    FormResize();
    if (FFrames)
        PlaceThumbnailFrames();
}

void TMainForm::FormResize() {
    ExitImage->move(width() - ExitImage->width() - kButtonSpacing,
                    height() - ExitImage->height() - kButtonSpacing);
    SaveImage->move(ExitImage->x() - SaveImage->width() - kButtonSpacing, ExitImage->y());
}

int TMainForm::Capacity(int Level) const {
    const TLayoutEntry& entry = LayoutTable(Level, FResolutionIndex);
    return entry.Columns * entry.Rows;
}

void TMainForm::InitLayout() {
    FResolutionIndex = ChooseResolutionIndex(FMonitor.width(), FMonitor.height());
    FFrames = CreateLevelFrames(LayoutTable(FLevel, FResolutionIndex));
    RedimSelectorTimer->start();
}

// The band from the top of the buttons to the bottom of the client area.
int TMainForm::ButtonBand() const {
    return height() - ExitImage->y();
}

// Every grid spreads over the client area above the button band, whatever frame the
// window manager adds around it.
std::unique_ptr<TFrameList> TMainForm::CreateLevelFrames(const TLayoutEntry& Entry) {
    return CreateThumbnailFrames(FFrameSize, FAddRemoveMode, Entry.Columns, Entry.Rows, width(),
                                 height(), 0, 0, 0, ButtonBand());
}

// The frames of the current grid, moved to the places of the client's present size; what
// they show stays.
void TMainForm::PlaceThumbnailFrames() {
    const TLayoutEntry& entry = LayoutTable(FLevel, FResolutionIndex);
    const auto places =
        GridFramePlaces(FFrameSize, entry.Columns, entry.Rows, width(), height(), 0, 0, 0, ButtonBand());
    for (std::size_t i = 0; i < places.size() && i < FFrames->size(); ++i)
        (*FFrames)[i]->move(places[i]);
}

std::unique_ptr<TFrameList> TMainForm::CreateThumbnailFrames(std::uint8_t FrameSize, bool AddRemoveMode,
                                                             int Columns, int Rows, int Width, int Height,
                                                             int MarginLeft, int MarginTop, int MarginRight,
                                                             int MarginBottom) {
    auto frames = std::make_unique<TFrameList>();
    const auto places = GridFramePlaces(FrameSize, Columns, Rows, Width, Height, MarginLeft, MarginTop,
                                        MarginRight, MarginBottom);
    for (const QPoint& place : places) {
        auto* frame = new TThumbnailFrame(nullptr);
        frame->setParent(this);
        frame->move(place);
        frame->SetTag(static_cast<int>(frames->size()) + 1);
        frame->SetAddRemoveMode(AddRemoveMode);
        frame->SetFrameSize(FrameSize);
        connect(frame->ThumbnailFrameImage, &ImageControl::Click, this, &TMainForm::ThumbnailFrameClicked);
        connect(frame->ThumbnailImage, &ImageControl::Click, this, &TMainForm::ThumbnailFrameClicked);
        frames->push_back(frame);
        frame->show();
    }
    return frames;
}

void TMainForm::FreeThumbnailFrames(std::unique_ptr<TFrameList> Frames) {
    if (!Frames)
        return;
    for (TThumbnailFrame* frame : *Frames)
        delete frame;
}

int TMainForm::CountFilledFrames() const {
    if (!FFrames)
        return 0;
    return static_cast<int>(
        std::count_if(FFrames->begin(), FFrames->end(), [](auto* f) { return f->IsFilled(); }));
}

int TMainForm::GetLastFilledPosition() const {
    if (!FFrames)
        return 0;
    for (int i = static_cast<int>(FFrames->size()) - 1; i >= 0; --i)
        if ((*FFrames)[i]->IsFilled())
            return i + 1;
    return 0;
}

void TMainForm::RedimSelectorTimerTimer() {
    RedimSelector();
}

void TMainForm::RedimSelector() {
    // A click handler holds its frame until it returns; the level waits for it.
    if (FClickDepth > 0 || !FFrames)
        return;
    const int levelCount = GetLevelCount(FResolutionIndex);
    const int lower = FLevel > 1 ? Capacity(FLevel - 1) : 0;
    const int level = NextGridLevel(FLevel, levelCount, Capacity(FLevel), lower, CountFilledFrames(),
                                    GetLastFilledPosition());
    SetLevel(level);
}

void TMainForm::SetLevel(int Level) {
    if (Level == FLevel || Level < 1 || Level > GetLevelCount(FResolutionIndex))
        return;
    setUpdatesEnabled(false);
    // Drawing resumes also when building the new grid fails.
    struct TResume {
        QWidget* window;
        ~TResume() {
            window->setUpdatesEnabled(true);
            window->update();
        }
    } resume{this};
    FLevel = Level;
    const TLayoutEntry& entry = LayoutTable(Level, FResolutionIndex);
    FFrameSize = entry.FrameSize;
    std::unique_ptr<TFrameList> old = std::move(FFrames);
    FFrames = CreateLevelFrames(entry);
    const std::size_t carried = std::min(old->size(), FFrames->size());
    for (std::size_t i = 0; i < carried; ++i) {
        (*FFrames)[i]->SetThumbnail((*old)[i]->ThumbnailImage->picture());
        (*old)[i]->SetThumbnail(nullptr);
    }
    FreeThumbnailFrames(std::move(old));
}

int TMainForm::LevelForPosition(int Position) const {
    const int levelCount = GetLevelCount(FResolutionIndex);
    for (int level = 1; level <= levelCount; ++level)
        if (Position <= Capacity(level))
            return level;
    return levelCount;
}

// ---- Adding and removing slides ----------------------------------------------------------

void TMainForm::ThumbnailFrameClicked() {
    ThumbnailClick(sender());
}

void TMainForm::ThumbnailClick(QObject* Sender) {
    // One click at a time: a second click while the first lists a presentation is dropped.
    if (FClickDepth > 0 || !FFrames)
        return;
    auto* clicked = Sender ? qobject_cast<TThumbnailFrame*>(Sender->parent()) : nullptr;
    if (!clicked || clicked->Tag() < 1 || clicked->Tag() > static_cast<int>(FFrames->size()))
        return;
    TThumbnailFrame& frame = *(*FFrames)[clicked->Tag() - 1];
    const int position = frame.Tag();
    TDepthGuard guard(FClickDepth);
    // Shown here, while the frame is still held, so that no level change runs inside the
    // message box's event loop.
    kavlo::widgets::Guarded([&] {
        if (frame.IsFilled())
            RemoveSlide(frame, position);
        else
            AddSlide(frame, position);
    });
}

void TMainForm::RemoveSlide(TThumbnailFrame& Frame, int Position) {
    Frame.SetThumbnail(nullptr);
    SetDesignerParams(FPlanDesigner, Position, nullptr, nullptr, nullptr, 0);
    FModified = true;
    ++FChangeCount;
    if (static_cast<std::size_t>(Position) <= FPlanDesigner->Slides.size())
        FPlanDesigner->Slides[Position - 1].Modified = true;
}

void TMainForm::AddSlide(TThumbnailFrame& Frame, int Position) {
    std::string OldFile(kTextBufferSize, '\0');
    std::int32_t length = 0;
    std::int32_t OldSlide = 0;
    if (GetDesignerParams(FPlanDesigner, Position, 9, OldFile.data(), nullptr, nullptr, &length, nullptr,
                          nullptr, &OldSlide) == 0) {
        length = 0;
        OldSlide = 0;
    }
    OldFile.resize(static_cast<std::size_t>(std::clamp(length, 0, kTextBufferSize - 1)));

    TSelectPPTForm dialog(nullptr);
    dialog.InitSelection(FPowerPoint, OldFile, OldSlide);
    if (dialog.ShowModal() != 1)
        return;
    std::string NewFile;
    int NewSlide = 0;
    dialog.GetSelection(NewFile, NewSlide);
    const bool Changed = NewFile != OldFile || NewSlide != OldSlide;
    if (Changed)
        ++FChangeCount;
    if (!FModified)
        FModified = Changed;
    const std::string ModuleFile = GetDMFileName(NewFile);
    SetDesignerParams(FPlanDesigner, Position, NewFile.c_str(), ModuleFile.c_str(), nullptr, NewSlide);
    if (static_cast<std::size_t>(Position) <= FPlanDesigner->Slides.size())
        FPlanDesigner->Slides[Position - 1].Modified = Changed;
    std::string picture;
    ExportSlideImage(dialog.FSlide, picture);
    LoadTemporaryThumbnail(Frame, picture);
}

// ---- Saving and loading plans ------------------------------------------------------------

void TMainForm::SaveImageMouseDown(Qt::MouseButton) {
    ShowPictureOf(SaveImage, SaveDownImage);
}

void TMainForm::SaveImageMouseUp(Qt::MouseButton) {
    ShowPictureOf(SaveImage, SaveUpImage);
}

void TMainForm::SaveImageClick() {
    // Clicks that arrive while a save or a click handles events start nothing.
    if (FSaveDepth > 0 || FClickDepth > 0)
        return;
    if (!FModified) {
        ShowPlanMessage(this, QStringLiteral("Kavlo Plan has not been modified yet."),
                        QMessageBox::Information);
        return;
    }
    const std::uint64_t changes = FChangeCount;
    if (SavePlan() && FChangeCount == changes)
        FModified = false;
}

bool TMainForm::SavePlan() {
    if (FSaveDepth > 0)
        return false;
    TDepthGuard saving(FSaveDepth);

    if (FPlanFileName.empty()) {
        const QString chosen = kavlo::widgets::FileDialog::GetSaveFileName(this, SaveDialog);
        if (chosen.isEmpty())
            return false;
        FPlanFileName = chosen.toStdString();
        FDesignerFile = CreateDesignerFile(FPlanFileName.c_str());
    }
    bool written = false;
    if (FDesignerFile != 0) {
        // The library writes through a link to the file it leads to: the paths are made
        // relative to where the plan really lies, which is where a load takes them from.
        const std::string planFile = kavlo::system::FollowLinks(FPlanFileName);
        kavlo::system::SetCurrentDirectory(ExtractFilePath(planFile));
        MakePathsRelative(planFile);
        written = WriteDesignerToFile(FPlanDesigner, FDesignerFile) != 0;
    }
    if (!written) {
        ShowPlanMessage(this, PlanFailure(FPlanFileName, "written"), QMessageBox::Critical);
        // A plan file that could not be made is asked for again on the next save.
        if (FDesignerFile == 0)
            FPlanFileName.clear();
    }
    TSaveForm saveForm(nullptr);
    saveForm.InitTasks(FPowerPoint, FPlanDesigner);
    saveForm.RunTasks();
    return written;
}

void TMainForm::MakePathsRelative(const std::string& PlanFile) {
    for (TDesignerSlide& slide : FPlanDesigner->Slides) {
        slide.PresentationFile = ExtractRelativePath(PlanFile, slide.PresentationFile);
        slide.ModuleFile = ExtractRelativePath(PlanFile, slide.ModuleFile);
    }
}

void TMainForm::MakeEntryPathsFull(std::size_t Index) {
    TDesignerSlide& slide = FPlanDesigner->Slides[Index];
    if (!slide.PresentationFile.empty())
        slide.PresentationFile = kavlo::system::GetFullPathName(slide.PresentationFile);
    // A module lies beside its presentation under the name GetDMFileName gives, and every
    // plan this program writes says so. Whatever else a plan names as module is not taken:
    // a save would write a module there, over any file a plan from elsewhere names. An
    // emptied position stays empty.
    if (!slide.ModuleFile.empty())
        slide.ModuleFile =
            slide.PresentationFile.empty() ? std::string() : GetDMFileName(slide.PresentationFile);
}

void TMainForm::LoadPlan() {
    FDesignerFile = OpenDesignerFile(FPlanFileName.c_str());
    if (FDesignerFile == 0 || ReadDesignerFromFile(FPlanDesigner, FDesignerFile) == 0) {
        // An unreadable plan is never overwritten: the first save asks for a file.
        ShowPlanMessage(this, PlanFailure(FPlanFileName, "read"), QMessageBox::Critical);
        if (FDesignerFile != 0)
            CloseDesignerFile(FDesignerFile);
        FDesignerFile = 0;
        FPlanFileName.clear();
        DestroyDesigner(FPlanDesigner);
        FPlanDesigner = CreateDesigner();
        return;
    }
    // The entries' paths are relative to where the plan really lies, also when it was
    // named through a link.
    kavlo::system::SetCurrentDirectory(ExtractFilePath(kavlo::system::FollowLinks(FPlanFileName)));

    const std::size_t count = FPlanDesigner->Slides.size();
    // Every picked slide should come back: the grid grows when the plan uses positions
    // beyond the first level.
    int lastUsed = 0;
    for (std::size_t i = 0; i < count; ++i)
        if (!FPlanDesigner->Slides[i].ModuleFile.empty())
            lastUsed = static_cast<int>(i) + 1;
    SetLevel(LevelForPosition(lastUsed));

    // A broken module costs its own thumbnail only; the first failure is shown at the end.
    std::string firstFailure;
    int failures = 0;
    for (std::size_t i = 0; i < count; ++i) {
        try {
            MakeEntryPathsFull(i);
            const TDesignerSlide& slide = FPlanDesigner->Slides[i];
            if (!slide.ModuleFile.empty())
                LoadSlideThumbnail(static_cast<int>(i) + 1, slide.ModuleFile, slide.SlideIndex);
        } catch (const std::exception& failure) {
            if (failures++ == 0)
                firstFailure = failure.what();
        }
    }
    if (failures == 1)
        throw std::runtime_error(firstFailure);
    if (failures > 1)
        throw std::runtime_error(firstFailure + "\n" + std::to_string(failures - 1) +
                                 " further thumbnails could not be shown.");
}

void TMainForm::LoadSlideThumbnail(int Position, const std::string& ModuleFile, int SlideIndex) {
    // Positions beyond the grid keep their entries and show nothing.
    if (!FFrames || Position < 1 || Position > static_cast<int>(FFrames->size()))
        return;
    TThumbnailFrame& frame = *(*FFrames)[Position - 1];
    const std::int32_t module = CreateDesignerModule();
    const std::int32_t moduleFile = OpenDesignerModuleFile(ModuleFile.c_str());
    struct TRelease {
        std::int32_t module, moduleFile;
        ~TRelease() {
            CloseDesignerModuleFile(moduleFile);
            DestroyDesignerModule(module);
        }
    } release{module, moduleFile};
    ReadDesignerModuleFromFile(module, moduleFile);
    const TSlideInfo* info = FindSlideInfo(module, SlideIndex);
    if (!info) {
        // No picture to show (the module is missing, unreadable or lacks the slide), yet
        // the position holds an entry: it is shown filled, with an empty picture, so that
        // the user sees it and a click removes it.
        frame.SetThumbnail(&MissingSlidePicture());
        return;
    }
    const std::string picture = GetTempSlideFileName();
    if (ExtractSlideFromFile(moduleFile, picture.c_str(), info->Info2, info->Info3) == 0) {
        kavlo::system::DeleteFile(picture);
        throw std::runtime_error("The picture of slide " + std::to_string(SlideIndex) + " in " + ModuleFile +
                                 " cannot be read.");
    }
    LoadTemporaryThumbnail(frame, picture);
}
