// A progress bar that keeps the class library's range rule: a minimum above the current
// maximum, or a maximum below the current minimum, is refused and the bar keeps its
// range. QProgressBar would adjust the other end instead.
#pragma once

#include <QProgressBar>

#include <stdexcept>

namespace kavlo::widgets {

// The class library's invalid-operation failure. Visible by default so that code outside
// the program can catch it by type.
class __attribute__((visibility("default"))) EInvalidOperation : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TProgressBar : public QProgressBar {
    Q_OBJECT
public:
    explicit TProgressBar(QWidget* parent = nullptr); // range 0 to 100, position 0

    // Raise EInvalidOperation("TProgressBar property out of range") when refused.
    void SetMin(int value);
    void SetMax(int value);
    // A position outside the range is taken to its nearer end.
    void SetPosition(int value);

    int Min() const { return minimum(); }
    int Max() const { return maximum(); }
    int Position() const { return value(); }

protected:
    void initStyleOption(QStyleOptionProgressBar* option) const override;

private:
    void applyRange(int min, int max);
};

} // namespace kavlo::widgets
