// The frame that a window manager puts around a top-level window: its title bar and
// borders. A window manager frames a window only once it is shown; asked before, one that
// follows the desktop conventions (EWMH) tells the frame it will add.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QMargins>
#include <QObject>
#include <QSize>

#include <cstdint>
#include <optional>

class QWidget;

namespace kavlo::widgets {

// The frame the window manager will put around a window of these flags and this fixed
// size once it is shown, asked of it before (_NET_REQUEST_FRAME_EXTENTS). None off X11,
// without a window manager, or when it has not answered within WaitMs.
std::optional<QMargins> RequestFrameMargins(Qt::WindowFlags Flags, QSize Size, int WaitMs);

// The frame around Window now: as its window manager gives it (_NET_FRAME_EXTENTS), else
// as Qt knows it.
QMargins FrameMargins(const QWidget& Window);

// Tells when the window manager gives a window another frame. Qt itself takes a new frame
// into account only when the window next moves or changes size.
class FrameWatcher : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    explicit FrameWatcher(QWidget* Window);
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

signals:
    void FrameChanged();

private:
    QWidget* FWindow;
    std::uint32_t FExtentsAtom = 0;
};

} // namespace kavlo::widgets
