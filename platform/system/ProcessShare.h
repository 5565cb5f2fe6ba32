// A process that several copies of the program share, as planners share the office on
// one pipe. Every copy holds the share's named mutex from before it reaches the process
// until it leaves; a copy that started the process records it, so that the last copy to
// leave ends it. A process that no copy started is never recorded, so never ended.
#pragma once

#include "NamedMutex.h"
#include "ProcessHandle.h"

#include <string>

namespace kavlo::system {

class ProcessShare {
public:
    // Joins the share `name`, waiting while a last copy ends the process. The record lies
    // beside the named mutex as "<name>.process". A copy that cannot join (no folder for
    // the lock could be used, which is said on the standard error) never ends the process:
    // it cannot know whether another copy uses it.
    explicit ProcessShare(const std::string& name);
    ProcessShare(const ProcessShare&) = delete;
    ProcessShare& operator=(const ProcessShare&) = delete;

    bool isOpen() const { return mutex_.isOpen(); }

    // Records the process as one that a copy started; false when it cannot be recorded.
    bool RecordStarted(const ProcessHandle& process);
    // True when the record names this very process (not a later one of the same id).
    bool IsRecorded(const ProcessHandle& process) const;

    // Leaves the share. When no other copy holds it, the recorded process is ended and
    // waited for, and `own` too when this copy started it; a copy that could not join ends
    // nothing. True when a process was ended. Afterwards the share is not open.
    bool Leave(ProcessHandle& own, bool startedHere, int timeoutMs);

private:
    ProcessHandle OpenRecorded() const;

    NamedMutex mutex_;
    std::string record_; // empty when the share cannot be joined
};

} // namespace kavlo::system
