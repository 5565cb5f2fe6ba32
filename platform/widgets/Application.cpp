#include "Application.h"

#include "Dialogs.h"

#include <QAbstractEventDispatcher>
#include <QFontDatabase>
#include <QScreen>
#include <QSocketNotifier>
#include <QWidget>

#include <unistd.h>

namespace kavlo::widgets {

namespace {

bool showMainForm = true;
// Kept apart from Qt's display name, which Qt would append to every window's caption.
QString title;
bool terminated = false;

// Enough for the events that handling events posts in turn, while a handler that keeps
// posting (a zero timer) cannot hold the caller forever.
constexpr int kMaxProcessRounds = 16;

void showFailure(const QString& message) {
    MessageBox::Show(QApplication::activeWindow(), message, Application::Title(), QMessageBox::Critical,
                     QMessageBox::Ok, QMessageBox::Ok);
}

} // namespace

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

QString Application::Title() {
    return title;
}

void Application::SetTitle(const QString& value) {
    title = value;
}

bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& failure) {
        ShowException(failure);
    } catch (...) {
        ShowException();
    }
    return false;
}

void Application::ShowException(const std::exception& failure) {
    if (dynamic_cast<const EndRequest*>(&failure))
        return;
    showFailure(QString::fromUtf8(failure.what()));
}

void Application::ShowException() {
    showFailure(QStringLiteral("An unknown error occurred."));
}

void Application::ProcessMessages() {
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    for (int round = 0; round < kMaxProcessRounds; ++round) {
        QCoreApplication::sendPostedEvents();
        if (!dispatcher || !dispatcher->processEvents(QEventLoop::AllEvents))
            break;
    }
}

bool Application::ShowMainForm() {
    return showMainForm;
}

void Application::SetShowMainForm(bool value) {
    showMainForm = value;
}

// Queued, so that a message loop that starts later still ends at once; the entry also
// tests Terminated() before it starts one. A reset in between disarms it.
void Application::Terminate() {
    terminated = true;
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app,
            [] {
                if (terminated)
                    QCoreApplication::exit(0);
            },
            Qt::QueuedConnection);
}

bool Application::Terminated() {
    return terminated;
}

void Application::ResetTermination() {
    terminated = false;
    showMainForm = true;
}

void Application::EndOnRequest(int descriptor) {
    if (descriptor < 0 || !instance())
        return;
    auto* notifier = new QSocketNotifier(descriptor, QSocketNotifier::Read, instance());
    connect(notifier, &QSocketNotifier::activated, instance(), [descriptor] {
        // Taken, or the descriptor stays readable and the request comes back at every
        // turn of the loop.
        char bytes[64];
        while (::read(descriptor, bytes, sizeof bytes) > 0) {
        }
        Terminate();
        QCoreApplication::exit(0);
    });
}

void Application::ThrowIfEnding() {
    if (terminated)
        throw EndRequest();
}

void CenterOnScreen(QWidget* window) {
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->geometry().center());
    window->move(frame.topLeft());
}

void Repaint(QWidget* widget) {
    if (widget)
        widget->repaint();
}

QFont FormFont() {
    QFont font = QFontDatabase::families().contains(QStringLiteral("Tahoma"))
                     ? QFont(QStringLiteral("Tahoma"))
                     : QApplication::font();
    font.setPointSize(8);
    return font;
}

} // namespace kavlo::widgets
