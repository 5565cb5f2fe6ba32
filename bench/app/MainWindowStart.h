// The main window started as the program starts it, timed from the splash's hiding (the
// splash's own minimum time left out) to the window shown.
#pragma once

#include "MainUnit.h"
#include "SplashUnit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QObject>
#include <QTest>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace kavlo::bench {

struct StartedWindow {
    std::unique_ptr<TMainForm> form; // null when it was not shown
    double shownMs = 0;
};

// Any office process that start-up finds may be ended at exit.
inline StartedWindow StartMainWindow(QApplication& app, std::vector<std::string> arguments) {
    class SplashWatch : public QObject {
    public:
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Hide && qobject_cast<TSplashForm*>(watched) && hiddenAt < 0)
                hiddenAt = clock.nsecsElapsed();
            return false;
        }
        QElapsedTimer clock;
        qint64 hiddenAt = -1;
    } watch;
    app.installEventFilter(&watch);
    watch.clock.start();
    StartedWindow started;
    started.form = std::make_unique<TMainForm>(std::move(arguments),
                                               [](const automation::Variant&, pid_t) { return true; });
    started.form->show();
    if (!QTest::qWaitForWindowExposed(started.form.get())) {
        std::fprintf(stderr, "the main window was not shown\n");
        started.form.reset();
    }
    started.shownMs = (watch.clock.nsecsElapsed() - watch.hiddenAt) / 1e6;
    app.removeEventFilter(&watch);
    return started;
}

} // namespace kavlo::bench
