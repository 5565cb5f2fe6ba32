// The application object: the program's title, its main window's showing, its default
// handler for failures that escape an event handler, and message processing.
#pragma once

#include <QApplication>

#include <exception>
#include <stdexcept>

namespace kavlo::widgets {

class Application : public QApplication {
    Q_OBJECT
public:
    Application(int& argc, char** argv);

    // The title: the caption of the program's message boxes.
    static QString Title();
    static void SetTitle(const QString& title);

    // An exception that escapes an event handler is shown here: a critical box with its
    // message, captioned with the title, and an OK button; the program goes on.
    bool notify(QObject* receiver, QEvent* event) override;
    static void ShowException(const std::exception& failure);
    static void ShowException(); // for a failure of unknown kind

    // Handles every pending event (posted events and window-system events) and returns
    // when none is left. Safe to call from inside an event handler.
    static void ProcessMessages();

    // Cleared, the message loop does not show the main window; read by the entry.
    static bool ShowMainForm();
    static void SetShowMainForm(bool value);
    // Makes the message loop end as soon as it runs (or at once when it runs).
    static void Terminate();
    static bool Terminated();
    // For tests that start the program's windows more than once in one process.
    static void ResetTermination();

    // Each time the descriptor becomes readable (a signal asking the program to end), its
    // bytes are taken and the program is told to end: every event loop ends, and work
    // that handles events on the way stops at its next check (ThrowIfEnding).
    static void EndOnRequest(int descriptor);
    // Raises EndRequest once the program has been told to end.
    static void ThrowIfEnding();
};

// Unwinds work that handles events (a save) once the program is to end. It is no
// failure: the default handler shows nothing for it.
class EndRequest : public std::runtime_error {
public:
    EndRequest() : std::runtime_error("The program is ending.") {}
};

// Runs an event handler and shows its failure as the default handler does. Handlers that
// Qt calls use it, so that no failure unwinds through Qt's own frames, which are built
// without exception support and would leak or lose their state on the way.
template <typename Handler> void Guarded(Handler&& handler) {
    try {
        handler();
    } catch (const std::exception& failure) {
        Application::ShowException(failure);
    } catch (...) {
        Application::ShowException();
    }
}

// Places a window in the middle of its screen, its frame included as far as it is known.
void CenterOnScreen(QWidget* window);

// Redraws the widget before returning (invalidate and update).
void Repaint(QWidget* widget);

// The form font: Tahoma at 8 pt (11 pixels at 96 dpi) when installed, else the desktop's
// default UI font at 8 pt.
QFont FormFont();

} // namespace kavlo::widgets
