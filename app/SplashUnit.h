// The start-up splash: the program's picture with a status line under it. It stays
// visible at least as long as its timer runs (5000 ms) and until start-up says it no
// longer needs it, whichever comes later.
#pragma once

#include "ProgressStatusIntfUnit.h"

#include <QWidget>

#include <memory>
#include <string>

class QLabel;
class QTimer;
namespace kavlo::widgets {
class ImageControl;
}
namespace Ui {
class TSplashForm;
}

class TSplashForm : public QWidget, public TUncountedInterface<IProgressStatusText> {
    Q_OBJECT
public:
    explicit TSplashForm(QWidget* parent = nullptr);
    ~TSplashForm() override;

    // How long a new splash stays visible at least: 5000 ms; tests shorten it.
    static void SetShowTime(int Milliseconds);

    void ShowSplash();
    void SetReadyToClose(bool Value);
    // Says that start-up is ready and returns once the window is hidden, handling the
    // application's events meanwhile.
    void WaitUntilClosed();

    // Progress: the window shows text only, so range and position merely repaint it.
    void SetParams(std::int32_t Position, std::int32_t Min, std::int32_t Max) override;
    void SetStatus(std::int32_t Position) override;
    void ProcessMessages() override;
    void RefreshStatus() override;
    // Shown from the next repaint on.
    void SetStatusText(const std::string& Text) override;

    kavlo::widgets::ImageControl* SplashImage;
    QTimer* Timer;
    QLabel* ProgressLabel;

private:
    void FormCreate();
    void TimerTimer();

    std::unique_ptr<Ui::TSplashForm> ui;
    bool FReadyToClose = false;
    bool FTimeElapsed = false;
};

// The splash of the running program; made and freed by the main window.
extern TSplashForm* SplashForm;
