/*
 * Connects to an office over a named pipe and bounds the time a caller waits for remote work.
 * call() checks the status and passes the work through runTimed() to the single CallThread; an
 * exception is translated on that thread and rethrown on the caller's. Jobs hold the status by
 * shared pointer and the bridge listener by weak pointer, because either may outlast the
 * connection. An overrun or a lost bridge is final: later calls fail before they are posted, and a
 * new connection is needed.
 */
#include "OfficeConnection.h"

#include <com/sun/star/bridge/BridgeFactory.hpp>
#include <com/sun/star/bridge/XBridge.hpp>
#include <com/sun/star/connection/Connector.hpp>
#include <com/sun/star/connection/NoConnectException.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/lang/XEventListener.hpp>
#include <cppuhelper/bootstrap.hxx>

#include <csignal>
#include <cppuhelper/implbase1.hxx>

#include <cstdio>
#include <cstdlib>
#include <deque>

namespace kavlo::office {

using automation::AutomationError;

std::string Utf8(const OUString& text) {
    OString utf8 = OUStringToOString(text, RTL_TEXTENCODING_UTF8);
    // The length is passed along so that a zero character inside the text does not cut it short.
    return std::string(utf8.getStr(), utf8.getLength());
}

OUString Ustr(std::string_view text) {
    return OUString(text.data(), static_cast<sal_Int32>(text.size()), RTL_TEXTENCODING_UTF8);
}

// --- CallThread ---

struct CallThread::State {
    std::mutex mutex;
    // Serves both directions: a posted job or a stop wakes the thread, a finished job wakes the
    // waiting caller. Hence notify_all throughout.
    std::condition_variable wake;
    std::function<void()> job;
    // Equal to `finished` exactly when no job is waiting or running; both change only under the
    // mutex.
    std::uint64_t posted = 0;
    std::uint64_t finished = 0;
    bool stop = false;
};

CallThread::CallThread() : state_(std::make_shared<State>()) {
    // Captures the shared state and not `this`, so that a detached thread can finish its job after
    // the CallThread is gone.
    thread_ = std::thread([state = state_] {
        std::unique_lock lock(state->mutex);
        for (;;) {
            state->wake.wait(lock, [&] { return state->stop || state->job; });
            // A stop does not drop a job already posted; the thread leaves only when there is
            // none.
            if (!state->job)
                return;
            std::function<void()> job = std::move(state->job);
            // A moved-from function may still test as set, which would make the loop run it again.
            state->job = nullptr;
            // The job runs unlocked, or the caller could not get the mutex back when its wait
            // times out.
            lock.unlock();
            job();
            job = nullptr; // its references go here, on this thread
            lock.lock();
            ++state->finished;
            state->wake.notify_all();
        }
    });
}

CallThread::~CallThread() {
    bool idle;
    {
        // The scope ends before the join below, because the thread needs this mutex to see the
        // stop.
        std::lock_guard lock(state_->mutex);
        state_->stop = true;
        idle = state_->finished == state_->posted;
        state_->wake.notify_all();
    }
    // A thread still inside an overrun call owns nothing of ours but the shared state.
    if (idle)
        thread_.join();
    else
        thread_.detach();
}

bool CallThread::run(std::function<void()> job, std::chrono::milliseconds timeout) {
    // Lets one caller in at a time. The timeout starts when the job is posted, so the wait for
    // another caller comes on top of it.
    std::lock_guard call(callMutex_);
    std::unique_lock lock(state_->mutex);
    if (state_->finished != state_->posted)
        return false; // an earlier job still runs
    state_->job = std::move(job);
    std::uint64_t id = ++state_->posted;
    state_->wake.notify_all();
    // If this is job 5, the wait ends once `finished` reaches 5. On a timeout it stays at 4, and
    // further runs are refused until the job is done.
    return state_->wake.wait_for(lock, timeout, [&] { return state_->finished >= id; });
}

// --- OfficeConnection ---

namespace {

// Tells the connection that the bridge is gone (the office ended or the pipe closed).
class BridgeListener : public cppu::WeakImplHelper1<css::lang::XEventListener> {
public:
    explicit BridgeListener(std::function<void()> onLost) : onLost_(std::move(onLost)) {}
    void SAL_CALL disposing(const css::lang::EventObject&) override { onLost_(); }

private:
    std::function<void()> onLost_;
};

const std::string LostMessage = "The connection to the office was lost.";

// The folder counts only until the runtime has started; later calls get the same context whatever
// they pass.
Ref<css::uno::XComponentContext> LocalContext(const std::string& programFolder) {
    static std::mutex mutex;
    // Never released: the UNO runtime must outlive every static that might touch it.
    static Ref<css::uno::XComponentContext>* context = nullptr;
    std::lock_guard lock(mutex);
    if (!context) {
        // The bridge writes to the office's socket without asking the system to spare it
        // the signal, so a write to an office that just died would end this process.
        // Ignored, the write fails instead, and so does the call.
        struct sigaction current {};
        // Replaces only the default action, so a handler the program has set for itself stays.
        if (::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
            ::signal(SIGPIPE, SIG_IGN);
        // Without the office's own bootstrap file the client lacks the office's API types.
        std::string bootstrap = "vnd.sun.star.pathname:" + programFolder + "/fundamentalrc";
        ::setenv("URE_BOOTSTRAP", bootstrap.c_str(), 1);
        // On failure `context` stays null, so the next call tries again.
        try {
            context = new Ref<css::uno::XComponentContext>(cppu::defaultBootstrap_InitialComponentContext());
        } catch (const css::uno::Exception& error) {
            throw AutomationError("Cannot start the UNO runtime for the office: " + Utf8(error.Message));
        }
    }
    return *context;
}

} // namespace

OfficeConnection::OfficeConnection(std::chrono::milliseconds callTimeout)
    : callTimeout_(callTimeout), status_(std::make_shared<Status>()),
      thread_(std::make_unique<CallThread>()) {}

OfficeConnection::~OfficeConnection() {
    // The remote references go first, then the thread is joined, or left behind if a call overran,
    // and only then is the bridge closed.
    desktop_.clear();
    context_.clear();
    thread_.reset();
    // Here, on the owner's thread and outside any remote call.
    if (bridge_.is()) {
        try {
            // May fail on a bridge that is already gone, and a destructor must let nothing out.
            bridge_->dispose();
        } catch (...) {
        }
    }
    // An office that was ended, by this program or another, leaves its socket behind.
    if (socket_.known())
        RemoveEndedOfficePipe(pipeName_, socket_);
    if (profileSocket_.known())
        RemoveEndedOfficePipe(profilePipeName_, profileSocket_);
}

void OfficeConnection::removeProfilePipeAtEnd(const std::string& profileDir) {
    profilePipeName_ = ProfilePipeName(profileDir);
    // Notes which socket has the name now, so call this while the office is running. Another
    // socket that takes the name later is not the one noted and is kept.
    profileSocket_ = CurrentPipeSocket(profilePipeName_);
}

std::shared_ptr<OfficeConnection> OfficeConnection::connect(const std::string& programFolder,
                                                            const std::string& pipeName,
                                                            std::chrono::milliseconds callTimeout) {
    Ref<css::uno::XComponentContext> local = LocalContext(programFolder);
    std::shared_ptr<OfficeConnection> connection(new OfficeConnection(callTimeout));
    struct Parts {
        Ref<css::lang::XComponent> bridge;
        Ref<css::uno::XComponentContext> context;
        Ref<css::frame::XDesktop2> desktop;
    };
    // The bridge holds the listener, which may be told of the end after the connection is
    // destroyed; the weak pointer then makes that notice do nothing.
    std::weak_ptr<Status> weakStatus = connection->status_;
    // The bridge is kept even when a later step fails, so that the destructor closes it.
    struct BridgeSlot {
        // Needed because after a timeout the job may still be filling the slot while the caller
        // reads it.
        std::mutex mutex;
        Ref<css::lang::XComponent> bridge;
    };
    auto bridgeSlot = std::make_shared<BridgeSlot>();
    auto parts = std::shared_ptr<Parts>();
    try {
        // One job does all the remote steps, so together they get a single call timeout. It
        // captures by value since it may run on after connect() has thrown.
        parts = std::make_shared<Parts>(connection->call([local, pipeName, weakStatus, bridgeSlot] {
            Parts parts;
            auto connector = css::connection::Connector::create(local);
            auto pipe = connector->connect(Ustr("pipe,name=" + pipeName));
            auto factory = css::bridge::BridgeFactory::create(local);
            auto bridge = factory->createBridge(OUString(), "urp", pipe, nullptr);
            parts.bridge.set(bridge, css::uno::UNO_QUERY_THROW);
            {
                // Filled before the steps that can still fail, which is what lets the handler
                // below find the bridge.
                std::lock_guard lock(bridgeSlot->mutex);
                bridgeSlot->bridge = parts.bridge;
            }
            parts.bridge->addEventListener(new BridgeListener([weakStatus] {
                if (auto status = weakStatus.lock())
                    status->lost = true;
            }));
            parts.context.set(bridge->getInstance("StarOffice.ComponentContext"), css::uno::UNO_QUERY_THROW);
            parts.desktop = css::frame::Desktop::create(parts.context);
            return parts;
        }));
    } catch (const AutomationError& error) {
        {
            std::lock_guard lock(bridgeSlot->mutex);
            // On a timeout runTimed() had no bridge to close, as bridge_ was still unset. Set
            // here, it is closed when the throw below destroys the connection.
            connection->bridge_ = bridgeSlot->bridge;
        }
        throw AutomationError("Cannot connect to the office on pipe \"" + pipeName + "\": " + error.what());
    }
    connection->bridge_ = parts->bridge;
    connection->context_ = parts->context;
    connection->desktop_ = parts->desktop;
    connection->pipeName_ = pipeName;
    connection->socket_ = CurrentPipeSocket(pipeName);
    return connection;
}

void OfficeConnection::checkUsable() const {
    std::lock_guard lock(status_->mutex);
    // Looked at before `lost`: closing the bridge after an overrun may mark the connection lost
    // too, and the timeout is the cause worth reporting.
    if (!status_->failure.empty())
        throw AutomationError(status_->failure);
    if (status_->lost)
        throw AutomationError(LostMessage);
}

bool OfficeConnection::usable() const {
    std::lock_guard lock(status_->mutex);
    return status_->failure.empty() && !status_->lost;
}

void OfficeConnection::fail(const std::string& message) {
    std::lock_guard lock(status_->mutex);
    // The first failure is kept; later ones tend to be its consequences.
    if (status_->failure.empty())
        status_->failure = message;
}

void OfficeConnection::runTimed(std::function<void()> job) {
    if (thread_->run(std::move(job), callTimeout_))
        return;
    char seconds[32];
    // A timeout of 2500 ms reads "2.5".
    std::snprintf(seconds, sizeof seconds, "%.1f", callTimeout_.count() / 1000.0);
    std::string message =
        std::string("The office did not answer within ") + seconds + " s; the connection to it is given up.";
    fail(message);
    // Closing the bridge here, outside the stuck call, releases that call as well.
    if (bridge_.is()) {
        try {
            // An error while closing must not take the place of the timeout error thrown below.
            bridge_->dispose();
        } catch (...) {
        }
    }
    throw AutomationError(message);
}

std::exception_ptr OfficeConnection::translate(const std::shared_ptr<Status>& status) {
    try {
        // Rethrows the exception being handled in order to sort it by type, so this may be called
        // only from within a catch block; elsewhere the bare throw ends the program. Derived types
        // must come before their bases: DisposedException before Exception.
        throw;
    } catch (const AutomationError&) {
        return std::current_exception();
    } catch (const css::lang::DisposedException& error) {
        // The same exception arises from a closed document and from a dead bridge; the flag set by
        // the listener tells them apart.
        if (status->lost)
            return std::make_exception_ptr(AutomationError(LostMessage));
        return std::make_exception_ptr(
            AutomationError("The office object is gone (its document was closed): " + Utf8(error.Message)));
    } catch (const css::uno::Exception& error) {
        std::string message = Utf8(error.Message);
        if (status->lost)
            message = LostMessage;
        return std::make_exception_ptr(
            AutomationError(message.empty() ? "The office call failed." : message));
    } catch (const std::exception& error) {
        return std::make_exception_ptr(AutomationError(error.what()));
    } catch (...) {
        return std::make_exception_ptr(AutomationError("The office call failed."));
    }
}

} // namespace kavlo::office
