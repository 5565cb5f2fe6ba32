// An image control: shows a picture, raises its click when the left button is released
// over it (before its mouse-up), and reports press and release for every button. The
// second press of a double click is a press too, but its release raises no click.
//
//     auto* image = new ImageControl(parent);
//     image->setAutoSize(true);                // takes the size of its picture
//     image->setDrawing(ImageControl::Fit);     // scale to fit, keep the ratio, centre
//     connect(image, &ImageControl::Click, ...);
//
// Without a background of its own it lets the widgets under it show through its
// transparent pixels and wherever it has no picture.
#pragma once

#include <QImage>
#include <QWidget>

#include <optional>

namespace kavlo::widgets {

class ImageControl : public QWidget {
    Q_OBJECT
public:
    enum Drawing {
        Plain,   // at the top-left corner, unscaled, cut at the control's edges
        Stretch, // stretched over the whole control
        Fit,     // the largest size that fits with the ratio kept, centred
    };

    explicit ImageControl(QWidget* parent = nullptr);

    // The picture: none until one is set. The control keeps its own copy.
    bool hasPicture() const { return picture_.has_value(); }
    const QImage* picture() const { return picture_ ? &*picture_ : nullptr; }
    void setPicture(const QImage& picture);
    void clearPicture();

    void setAutoSize(bool value);
    bool autoSize() const { return autoSize_; }
    void setDrawing(Drawing value);
    Drawing drawing() const { return drawing_; }

    // Where the picture is drawn, in the control's coordinates (empty without one).
    QRect pictureRect() const;

signals:
    void Click();
    void MouseDown(Qt::MouseButton button);
    void MouseUp(Qt::MouseButton button);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitToPicture();
    void updateScaled();

    std::optional<QImage> picture_;
    QImage scaled_;           // the picture at the size of pictureRect(), when that differs from its own
    bool clickArmed_ = false; // a left press that its release may turn into a click
    bool autoSize_ = false;
    Drawing drawing_ = Plain;
};

} // namespace kavlo::widgets
