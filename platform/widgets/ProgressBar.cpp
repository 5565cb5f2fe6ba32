#include "ProgressBar.h"

#include <QStyleOptionProgressBar>

#include <algorithm>

namespace kavlo::widgets {

namespace {

const char* const kOutOfRange = "TProgressBar property out of range";

} // namespace

TProgressBar::TProgressBar(QWidget* parent) : QProgressBar(parent) {
    setRange(0, 100);
    setValue(0);
    setTextVisible(false);
}

void TProgressBar::SetMin(int value) {
    if (value > maximum())
        throw EInvalidOperation(kOutOfRange);
    applyRange(value, maximum());
}

void TProgressBar::SetMax(int value) {
    if (value < minimum())
        throw EInvalidOperation(kOutOfRange);
    applyRange(minimum(), value);
}

void TProgressBar::SetPosition(int value) {
    setValue(std::clamp(value, minimum(), maximum()));
}

// QProgressBar resets a position that falls outside a new range; the class library's bar
// takes it to the nearer end instead.
void TProgressBar::applyRange(int min, int max) {
    const int position = value();
    setRange(min, max);
    setValue(std::clamp(position, min, max));
}

// QProgressBar shows an empty range as a busy indicator; the class library's bar is
// simply empty there.
void TProgressBar::initStyleOption(QStyleOptionProgressBar* option) const {
    QProgressBar::initStyleOption(option);
    if (option->minimum == option->maximum) {
        option->maximum = option->minimum + 1;
        option->progress = option->minimum;
    }
}

} // namespace kavlo::widgets
