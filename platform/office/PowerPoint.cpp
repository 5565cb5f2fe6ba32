/*
 * Attaches to a running office or starts one, and hands it out as an Application object.
 * createObject first tries getActiveObject; only when that gives null does it start soffice and
 * poll the pipe until a connection answers or startTimeout runs out. Both paths pass a new
 * connection through remember, whose weak pointer lets later objects reuse the bridge while an
 * earlier object still holds it. LauncherProcessId reads back the pid that createObject stored in
 * the object.
 */
#include "PowerPoint.h"

#include "FileSystem.h"
#include "OfficeConnection.h"
#include "OfficeProcess.h"
#include "PowerPointObjects.h"

#include <cstdlib>
#include <thread>
#include <unistd.h>

namespace kavlo::office {
namespace {

using automation::AutomationError;
using automation::DispatchPtr;
using Clock = std::chrono::steady_clock;

// Unset and empty variables both come back as "", so callers test with empty().
std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Clamped at zero, so a deadline already passed does not yield a negative timeout.
std::chrono::milliseconds Remaining(Clock::time_point deadline) {
    return std::max(std::chrono::milliseconds(0),
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
}

[[noreturn]] void RefusePipe(const std::string& pipeName) {
    throw AutomationError("Refusing the office pipe " + PipeSocketPath(pipeName) +
                          ": it is not a socket of this user.");
}

class PowerPointClass : public automation::ClassFactory {
public:
    explicit PowerPointClass(OfficeOptions options) : options_(std::move(options)) {}

    // Null means that no office answers, which createObject takes as leave to start one; a foreign
    // pipe raises instead, so no office is started on it.
    DispatchPtr getActiveObject() override {
        switch (CheckPipe(options_.pipeName)) {
        case PipeState::Missing:
            return nullptr;
        case PipeState::Foreign:
            RefusePipe(options_.pipeName);
        case PipeState::Ours:
            break;
        }
        // The launcher is 0 here even when this process started that office, so only the object
        // returned by the start itself carries the pid.
        if (auto shared = shared_.lock(); shared && shared->usable())
            return std::make_shared<Application>(shared, 0);
        std::string folder = OfficeProgramFolder(FindOfficeProgram(options_.officeProgram));
        try {
            auto connection = OfficeConnection::connect(folder, options_.pipeName, options_.callTimeout);
            connection->removeProfilePipeAtEnd(profile());
            return std::make_shared<Application>(remember(std::move(connection)), 0);
        } catch (const AutomationError&) {
            return nullptr; // a socket left behind by an office that has ended
        }
    }

    DispatchPtr createObject() override {
        std::string program = FindOfficeProgram(options_.officeProgram);
        std::string folder = OfficeProgramFolder(program);
        // One office serves a pipe; like PowerPoint, a new object is then the running one.
        if (DispatchPtr running = getActiveObject())
            return running;
        pid_t launcher = StartOffice(program, options_.pipeName, profile());
        auto deadline = Clock::now() + options_.startTimeout;
        std::string lastError;
        while (Clock::now() < deadline) {
            if (!LauncherRunning(launcher))
                throw AutomationError("The office " + program + " ended before it accepted a connection.");
            PipeState pipe = CheckPipe(options_.pipeName);
            if (pipe == PipeState::Foreign) {
                KillOfficeGroup(launcher);
                RefusePipe(options_.pipeName);
            }
            if (pipe == PipeState::Ours) {
                try {
                    // With the default times, 45 s into the start 15 s remain, so this attempt
                    // gets min(30, 15) = 15 s rather than the full call timeout.
                    auto timeout = std::min(options_.callTimeout, Remaining(deadline));
                    auto connection = OfficeConnection::connect(folder, options_.pipeName, timeout);
                    // An office on a new profile restarts once; a connection that outlives a
                    // first call is to the office that stays.
                    connection->call([desktop = connection->desktop()] { desktop->getComponents(); });
                    connection->removeProfilePipeAtEnd(profile());
                    return std::make_shared<Application>(remember(std::move(connection)), launcher);
                } catch (const AutomationError& error) {
                    // Not fatal while time remains: the loop tries again, and the last text ends
                    // up in the timeout message.
                    lastError = error.what();
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        KillOfficeGroup(launcher);
        throw AutomationError("The office " + program + " did not accept a connection within " +
                              std::to_string(options_.startTimeout.count() / 1000) + " s" +
                              (lastError.empty() ? "." : ": " + lastError));
    }

private:
    std::string profile() const {
        return options_.profileDir.empty() ? DefaultOfficeOptions().profileDir : options_.profileDir;
    }

    // Objects of one office share one bridge to it: a second bridge from this process to
    // the same office would map the office's objects onto the proxies of the first.
    ConnectionPtr remember(ConnectionPtr connection) {
        // Held weakly, so the factory alone does not keep a bridge alive; the pointer expires with
        // the last object that holds the connection.
        shared_ = connection;
        return connection;
    }

    OfficeOptions options_;
    std::weak_ptr<OfficeConnection> shared_;
};

} // namespace

OfficeOptions DefaultOfficeOptions() {
    OfficeOptions options;
    if (std::string pipe = Env("KAVLO_OFFICE_PIPE"); !pipe.empty())
        options.pipeName = pipe;
    std::string profile = Env("KAVLO_OFFICE_PROFILE");
    options.profileDir = profile.empty() ? kavlo::system::UserDataHome() + "/kavlo-planner/office" : profile;
    options.officeProgram = Env("KAVLO_OFFICE");
    return options;
}

void RegisterPowerPointClass(const OfficeOptions& options) {
    automation::RegisterClass("PowerPoint.Application", std::make_shared<PowerPointClass>(options));
}

pid_t LauncherProcessId(const automation::Variant& application) {
    if (application.deref().type() != automation::Variant::Type::Object)
        return 0;
    // Another kind of object, such as a Presentation, fails the cast and gives 0.
    auto* app = dynamic_cast<Application*>(application.deref().toObject().get());
    return app ? app->launcher() : 0;
}

} // namespace kavlo::office
