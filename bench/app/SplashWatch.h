// Notes when the splash window hides, so that a bench can time the main window's start
// from there (the splash's own minimum time left out).
#pragma once

#include "SplashUnit.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QObject>

namespace kavlo::bench {

class SplashWatch : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Hide && qobject_cast<TSplashForm*>(watched) && hiddenAt < 0)
            hiddenAt = clock.nsecsElapsed();
        return false;
    }
    // Milliseconds from the splash's hiding to now.
    double msSinceHidden() const { return (clock.nsecsElapsed() - hiddenAt) / 1e6; }

    QElapsedTimer clock;
    qint64 hiddenAt = -1;
};

} // namespace kavlo::bench
