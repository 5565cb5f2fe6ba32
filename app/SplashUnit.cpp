/*
 * Keeps a start-up window on screen until two independent events have both happened: its timer has
 * run out and the caller has declared itself ready. Each event sets its own flag and checks the
 * other, so whichever comes second hides the window. ShowSplash starts the timer, so it has to
 * come before WaitUntilClosed for the minimum time to count. The progress calls leave both flags
 * alone.
 */
#include "SplashUnit.h"

#include "Application.h"
#include "ImageControl.h"
#include "UtilsUnit.h"
#include "ui_SplashUnit.h"

#include <QEventLoop>
#include <QTimer>

using kavlo::widgets::Application;

TSplashForm* SplashForm = nullptr;

namespace {
constexpr int kSplashPicture = 201;
int showTimeMs = 5000;
} // namespace

void TSplashForm::SetShowTime(int Milliseconds) {
    showTimeMs = Milliseconds;
}

TSplashForm::TSplashForm(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint), ui(std::make_unique<Ui::TSplashForm>()) {
    ui->setupUi(this);
    SplashImage = ui->SplashImage;
    ProgressLabel = ui->ProgressLabel;
    setAttribute(Qt::WA_StyledBackground);
    setFixedSize(size());
    setFont(kavlo::widgets::FormFont());
    Timer = new QTimer(this);
    // A coarse timer may fire early; the splash stays at least its full time.
    Timer->setTimerType(Qt::PreciseTimer);
    // Read once here, so SetShowTime affects only windows constructed after it.
    Timer->setInterval(showTimeMs);
    connect(Timer, &QTimer::timeout, this, &TSplashForm::TimerTimer);
    // Writes to SplashImage and ProgressLabel, so both must be set by now.
    FormCreate();
}

TSplashForm::~TSplashForm() = default;

void TSplashForm::FormCreate() {
    FTimeElapsed = false;
    FReadyToClose = false;
    if (std::unique_ptr<QImage> picture = LoadPNGFromResource(kSplashPicture))
        SplashImage->setPicture(*picture);
    SetParams(0, 0, 1);
    SetStatusText({});
}

void TSplashForm::ShowSplash() {
    kavlo::widgets::CenterOnScreen(this);
    show();
    raise();
    Timer->start();
}

void TSplashForm::SetReadyToClose(bool Value) {
    FReadyToClose = Value;
    // Ready at 2000 of 5000 ms, the window stays and TimerTimer hides it; ready at 7000 ms, it
    // goes at once.
    if (FTimeElapsed && Value)
        hide();
}

void TSplashForm::TimerTimer() {
    // Only the first event matters.
    Timer->stop();
    FTimeElapsed = true;
    if (FReadyToClose)
        hide();
}

void TSplashForm::WaitUntilClosed() {
    // If the window was never shown or is already hidden, the loop below ends without waiting.
    SetReadyToClose(true);
    // Sleeps until the next event instead of spinning: the timer that hides the window
    // is one.
    while (isVisible())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void TSplashForm::SetParams(std::int32_t, std::int32_t, std::int32_t) {
    kavlo::widgets::Repaint(this);
}

void TSplashForm::SetStatus(std::int32_t) {
    kavlo::widgets::Repaint(this);
}

void TSplashForm::ProcessMessages() {
    Application::ProcessMessages();
}

void TSplashForm::RefreshStatus() {
    kavlo::widgets::Repaint(this);
}

void TSplashForm::SetStatusText(const std::string& Text) {
    ProgressLabel->setText(QString::fromStdString(Text));
}
