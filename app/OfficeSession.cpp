#include "OfficeSession.h"

#include <algorithm>
#include <exception>
#include <iostream>
#include <string>

using kavlo::automation::Variant;

namespace {

const char* const kPowerPointClass = "PowerPoint.Application";
const char* const kProcessIdMacro = "KavloPresenter!GetProcessId";

// The window says nothing then; a user on a terminal learns what the office lacks.
void SayMacroFailed(std::string why) {
    std::replace(why.begin(), why.end(), '\n', ' ');
    std::cerr << "kavlo-planner: the office did not run the macro " << kProcessIdMacro << " (" << why
              << "); add the KavloPresenter library to that office with its extension package "
                 "build/platform/office/KavloPresenter.oxt (Tools > Extensions, or unopkg add), "
                 "then start the planner again.\n";
}

} // namespace

TOfficeSession::TOfficeSession(TProcessCheck ProcessCheck, std::unique_ptr<kavlo::system::ProcessShare> Share,
                               int EndWaitMs)
    : FProcessCheck(std::move(ProcessCheck)), FShare(std::move(Share)), FEndWaitMs(EndWaitMs) {}

TOfficeSession::~TOfficeSession() {
    End();
}

bool TOfficeSession::Attach() {
    try {
        FPowerPoint = kavlo::automation::GetActiveOleObject(kPowerPointClass);
    } catch (...) {
        FPowerPoint = Variant();
    }
    return !FPowerPoint.isEmpty();
}

bool TOfficeSession::Start() {
    try {
        FPowerPoint = kavlo::automation::CreateOleObject(kPowerPointClass);
        FStarted = true;
    } catch (...) {
        FPowerPoint = Variant();
    }
    return !FPowerPoint.isEmpty();
}

bool TOfficeSession::OpenProcess() {
    Variant processId(std::int32_t{0});
    try {
        FPowerPoint.call("Run", kProcessIdMacro, Variant::ByRef(processId));
    } catch (const std::exception& failure) {
        SayMacroFailed(failure.what());
        return false;
    } catch (...) {
        SayMacroFailed("an unknown failure");
        return false;
    }
    std::int32_t pid = 0;
    try {
        pid = processId.toInt();
    } catch (...) {
        pid = 0;
    }
    FProcess = kavlo::system::ProcessHandle::Open(pid);
    // Opened first, checked after: the handle pins the process the check looks at.
    if (FProcess.isOpen() && FStarted && FProcessCheck && !FProcessCheck(FPowerPoint, pid))
        FProcess = {};
    // Other planners may attach to this office: the last of them to end ends it. An office
    // that was running before (the user's own) is never recorded, so never ended.
    if (FStarted && FProcess.isOpen() && FShare)
        FShare->RecordStarted(FProcess);
    return true;
}

void TOfficeSession::End() {
    if (FEnded)
        return;
    FEnded = true;
    const bool started = FStarted && !FPowerPoint.isEmpty();
    if (FShare)
        FShare->Leave(FProcess, started, FEndWaitMs);
    else if (started)
        FProcess.TerminateAndWait(FEndWaitMs);
    FShare.reset();
}
