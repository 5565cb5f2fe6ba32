// The office that a planner works with: the running one on the planner's pipe, else one
// that the planner starts; its process, named by the KavloPresenter macro; and its end at
// exit, shared with the other planners that use the same office.
#pragma once

#include "Automation.h"
#include "ProcessHandle.h"
#include "ProcessShare.h"

#include <functional>
#include <memory>
#include <sys/types.h>

class TOfficeSession {
public:
    // May the planner end this process of the office at exit? The office layer checks
    // that it descends from the office this planner started.
    using TProcessCheck = std::function<bool(const kavlo::automation::Variant& PowerPoint, pid_t Process)>;

    // Share, joined before the office is reached, is what this planner shares with the
    // other planners of the same office; without it the office is ended when it was started
    // here. End waits up to EndWaitMs for the office to end.
    explicit TOfficeSession(TProcessCheck ProcessCheck = {},
                            std::unique_ptr<kavlo::system::ProcessShare> Share = {}, int EndWaitMs = 5000);
    ~TOfficeSession();
    TOfficeSession(const TOfficeSession&) = delete;
    TOfficeSession& operator=(const TOfficeSession&) = delete;

    // The running office; false when there is none or reaching it fails.
    bool Attach();
    // A new office, started here; false when it cannot be started.
    bool Start();
    // Asks the office for its process and holds it; false when the macro fails, which is
    // said on the standard error. The process of an office started here is held only when
    // it passes the check, and is then recorded in the share.
    bool OpenProcess();
    // Ends the office as at exit: one that another planner still uses is left to it, the
    // last planner ends one that a planner started, one that ran before is never ended.
    // Leaves the share; later calls do nothing. The automation object stays until the
    // session goes.
    void End();

    const kavlo::automation::Variant& PowerPoint() const { return FPowerPoint; }
    bool Started() const { return FStarted; }
    const kavlo::system::ProcessHandle& Process() const { return FProcess; }

private:
    TProcessCheck FProcessCheck;
    std::unique_ptr<kavlo::system::ProcessShare> FShare;
    int FEndWaitMs;
    // Released last, after the office's process may have ended.
    kavlo::automation::Variant FPowerPoint;
    bool FStarted = false;
    bool FEnded = false;
    kavlo::system::ProcessHandle FProcess;
};
