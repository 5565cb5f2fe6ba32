#include "ImageControl.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

namespace kavlo::widgets {

ImageControl::ImageControl(QWidget* parent) : QWidget(parent) {}

void ImageControl::setPicture(const QImage& picture) {
    picture_ = picture;
    scaled_ = QImage();
    if (autoSize_)
        fitToPicture();
    updateScaled();
    update();
}

void ImageControl::clearPicture() {
    picture_.reset();
    scaled_ = QImage();
    update();
}

void ImageControl::setAutoSize(bool value) {
    autoSize_ = value;
    if (autoSize_)
        fitToPicture();
}

void ImageControl::setDrawing(Drawing value) {
    if (value == drawing_)
        return;
    drawing_ = value;
    updateScaled();
    update();
}

QRect ImageControl::pictureRect() const {
    if (!picture_ || picture_->isNull())
        return {};
    switch (drawing_) {
    case Plain:
        return {QPoint(0, 0), picture_->size()};
    case Stretch:
        return rect();
    case Fit:
        break;
    }
    const QSize size = picture_->size().scaled(this->size(), Qt::KeepAspectRatio);
    return {QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size};
}

void ImageControl::fitToPicture() {
    if (picture_ && !picture_->isNull())
        resize(picture_->size());
}

// Scaled once per change of picture, size or drawing, so that painting only copies.
void ImageControl::updateScaled() {
    const QRect target = pictureRect();
    if (target.isEmpty() || target.size() == picture_->size()) {
        scaled_ = QImage();
        return;
    }
    if (scaled_.size() != target.size())
        scaled_ = picture_->scaled(target.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

void ImageControl::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateScaled();
}

void ImageControl::paintEvent(QPaintEvent*) {
    const QRect target = pictureRect();
    if (target.isEmpty())
        return;
    QPainter painter(this);
    painter.drawImage(target.topLeft(), scaled_.isNull() ? *picture_ : scaled_);
}

void ImageControl::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        clickArmed_ = true;
    emit MouseDown(event->button());
}

// A double click is one click: the first press and release gave it, so the second press
// shows the pressed look but does not arm another (a grid frame emptied by the first
// would otherwise open the selection dialog with the second).
void ImageControl::mouseDoubleClickEvent(QMouseEvent* event) {
    emit MouseDown(event->button());
}

// The click comes first, as in the class library. Its handler may free this control
// (a level change frees the grid's frames) or run a modal dialog.
void ImageControl::mouseReleaseEvent(QMouseEvent* event) {
    const Qt::MouseButton button = event->button();
    const bool armed = clickArmed_ && button == Qt::LeftButton;
    if (button == Qt::LeftButton)
        clickArmed_ = false;
    if (armed && rect().contains(event->position().toPoint())) {
        const QPointer<ImageControl> self(this);
        emit Click();
        if (!self)
            return;
    }
    emit MouseUp(button);
}

} // namespace kavlo::widgets
