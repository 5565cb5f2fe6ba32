#include "RadioGroup.h"

#include <QEvent>
#include <QPainter>
#include <QRadioButton>

namespace kavlo::widgets {

TRadioGroup::TRadioGroup(QWidget* parent) : QGroupBox(parent) {}

void TRadioGroup::ArrangeButtons() {
    const QList<QRadioButton*> buttons = findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly);
    if (buttons.isEmpty())
        return;
    // The caption takes a text line and a pixel; the frame keeps 4 more at the bottom.
    // What the even division leaves over is shared above and below.
    const int textHeight = fontMetrics().height();
    const int room = height() - textHeight - 5;
    const int buttonHeight = room / static_cast<int>(buttons.size());
    const int topMargin = textHeight + 1 + room % static_cast<int>(buttons.size()) / 2;
    const int buttonWidth = width() - 10;
    for (qsizetype i = 0; i < buttons.size(); ++i) {
        buttons[i]->setGeometry(8, topMargin + static_cast<int>(i) * buttonHeight, buttonWidth, buttonHeight);
        buttons[i]->show();
    }
}

void TRadioGroup::paintEvent(QPaintEvent*) {
    // An etched frame from the middle of the caption line down, and the caption on it.
    QPainter painter(this);
    const int textHeight = fontMetrics().height();
    const QRect frame(0, textHeight / 2 - 1, width() - 1, height() - textHeight / 2);
    painter.setPen(palette().color(QPalette::Light));
    painter.drawRect(frame.translated(1, 1).adjusted(0, 0, -1, -1));
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(frame.adjusted(0, 0, -1, -1));
    if (title().isEmpty())
        return;
    const QRect caption(8, 0, fontMetrics().horizontalAdvance(title()), textHeight);
    painter.fillRect(caption, palette().color(backgroundRole()));
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    painter.drawText(caption, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title());
}

void TRadioGroup::resizeEvent(QResizeEvent* event) {
    QGroupBox::resizeEvent(event);
    ArrangeButtons();
}

void TRadioGroup::changeEvent(QEvent* event) {
    QGroupBox::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        ArrangeButtons();
}

} // namespace kavlo::widgets
