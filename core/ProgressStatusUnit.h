// A small progress window, a status text over a progress bar, for code that runs in the
// program's process. The program calls none of the exports below.
//
// Two families of exports: one on a window object that the caller holds (it sets the
// text, it cannot move the bar), and one on the program's single window, ProgressForm.
//
// Every export acts on the calling thread, which must be the one that runs the program's
// message loop. A window is created hidden; showing it is not modal and returns at once;
// no export hides it again. Texts are NUL-terminated UTF-8, copied at once; a null
// pointer is the empty text. Each change is redrawn before the export returns.
//
// Failures: a refused range (a minimum above the bar's maximum, then a maximum below its
// minimum) raises kavlo::widgets::EInvalidOperation("TProgressBar property out of range")
// out of the export. The callers are built with the same toolchain as the program, so
// they catch it by type; the type is exported for that.
#pragma once

#include "Exports.h"
#include "ProgressStatusIntfUnit.h"

#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>

class QFrame;
class QLabel;

namespace kavlo::widgets {
class TProgressBar;
}

namespace Ui {
class TProgressForm;
}

class TProgressForm : public QWidget, public TUncountedInterface<IProgressStatusText> {
    Q_OBJECT
public:
    // A top-level window without owner, hidden, centred on its screen.
    TProgressForm();
    ~TProgressForm() override;

    // The bar's minimum, then its maximum, then its position; then a repaint. A refused
    // range ends the call at that step.
    void SetParams(std::int32_t Position, std::int32_t Min, std::int32_t Max) override;
    void SetStatus(std::int32_t Position) override;
    void ProcessMessages() override;
    void RefreshStatus() override;
    void SetStatusText(const std::string& Text) override;

    QFrame* Bevel1;
    QLabel* StatusLabel;
    kavlo::widgets::TProgressBar* ProgressBar;

private:
    std::unique_ptr<Ui::TProgressForm> ui;
};

// The program's single progress window of the second family; null while there is none.
extern TProgressForm* ProgressForm;

// A window reference is the window object itself, as an opaque pointer. A reference must
// be one that CreateProgressObject returned and DestroyProgressObject has not freed;
// only DestroyProgressObject tests it, for null.
KAVLO_EXPORT void* CreateProgressObject();
KAVLO_EXPORT void DestroyProgressObject(void* Form);
KAVLO_EXPORT void SetProgressObjectText(void* Form, const char* Text);
KAVLO_EXPORT void ShowProgressObject(void* Form);

// CreateProgressForm always makes a new window the current one; a previous one is left as
// it is (neither freed nor hidden) and is out of reach of this family from then on.
// DestroyProgressForm frees the current window, if any.
KAVLO_EXPORT void CreateProgressForm();
KAVLO_EXPORT void DestroyProgressForm();
// While there is no current window, these four do nothing at all and report nothing.
KAVLO_EXPORT void ShowProgressForm();
// The caption first (no repaint of its own), then SetParams: after a refused range the
// new caption stays.
KAVLO_EXPORT void SetProgressParams(std::int32_t Position, std::int32_t Min, std::int32_t Max,
                                    const char* Text);
KAVLO_EXPORT void SetProgressStatus(std::int32_t Position);
KAVLO_EXPORT void SetProgressText(const char* Text);
