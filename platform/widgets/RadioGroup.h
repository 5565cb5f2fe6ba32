// A group box with the class library's radio group layout: its caption sits on the top of
// its frame, and the radio buttons among its children share the height below the caption
// evenly, one column, in the order they were added. QGroupBox leaves the buttons to a
// layout, which squeezes them past readability once they are many.
#pragma once

#include <QGroupBox>

namespace kavlo::widgets {

class TRadioGroup : public QGroupBox {
    Q_OBJECT
public:
    explicit TRadioGroup(QWidget* parent = nullptr);

    // Places and shows the radio buttons; to be called after buttons are added or removed.
    // The group's size and font place them anew by themselves.
    void ArrangeButtons();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
};

} // namespace kavlo::widgets
