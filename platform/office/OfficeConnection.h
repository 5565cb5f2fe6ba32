// One connection to an office through the UNO remote bridge, and the thread that makes
// every remote call of it, so that a caller waits a bounded time for any call.
#pragma once

#include "Automation.h"
#include "OfficeProcess.h"

#include <com/sun/star/frame/XDesktop2.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/uno/Any.hxx>
#include <com/sun/star/uno/Exception.hpp>
#include <com/sun/star/uno/Reference.hxx>
#include <com/sun/star/uno/XComponentContext.hpp>
#include <rtl/ustring.hxx>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace kavlo::office {

namespace css = ::com::sun::star;
template <typename T> using Ref = css::uno::Reference<T>;
using rtl::OString;
using rtl::OUString;

std::string Utf8(const OUString& text);
OUString Ustr(std::string_view text);

// A thread that runs one job at a time; the caller waits for a job at most a timeout.
// A job that overruns keeps running on the thread; the thread is then left to it.
class CallThread {
public:
    CallThread();
    ~CallThread();
    CallThread(const CallThread&) = delete;
    CallThread& operator=(const CallThread&) = delete;

    // False when the job did not end within the timeout.
    bool run(std::function<void()> job, std::chrono::milliseconds timeout);

private:
    struct State;
    std::shared_ptr<State> state_;
    std::thread thread_;
    std::mutex callMutex_;
};

class OfficeConnection {
public:
    // Connects to the office on the pipe (the pipe's owner is checked by the caller).
    // Raises AutomationError when no office answers within the call timeout.
    static std::shared_ptr<OfficeConnection> connect(const std::string& programFolder,
                                                     const std::string& pipeName,
                                                     std::chrono::milliseconds callTimeout);
    ~OfficeConnection();

    // Runs `work` (remote calls; it must capture by value, since it may outlive a caller
    // that gave up waiting) on the call thread. UNO exceptions arrive as AutomationError;
    // after a lost connection or an overrun every call fails at once.
    template <typename Work> auto call(Work work) -> decltype(work());

    // False once calls fail at once (lost connection, overrun).
    bool usable() const;

    // The profile on which the class starts its offices: an office of that profile that
    // was ended leaves its profile's socket behind too, so that socket goes at the end as
    // well, once nothing accepts on it.
    void removeProfilePipeAtEnd(const std::string& profileDir);

    const Ref<css::uno::XComponentContext>& context() const { return context_; }
    const Ref<css::frame::XDesktop2>& desktop() const { return desktop_; }

private:
    struct Status {
        std::atomic<bool> lost{false};
        std::mutex mutex;
        std::string failure; // set once calls must fail
    };

    OfficeConnection(std::chrono::milliseconds callTimeout);
    void runTimed(std::function<void()> job);
    void fail(const std::string& message);
    static std::exception_ptr translate(const std::shared_ptr<Status>& status);
    void checkUsable() const;

    std::chrono::milliseconds callTimeout_;
    // The office's socket, removed at the end once that office has gone.
    std::string pipeName_;
    PipeSocket socket_;
    std::string profilePipeName_;
    PipeSocket profileSocket_;
    std::shared_ptr<Status> status_;
    std::unique_ptr<CallThread> thread_;
    Ref<css::lang::XComponent> bridge_;
    Ref<css::uno::XComponentContext> context_;
    Ref<css::frame::XDesktop2> desktop_;
};

template <typename Work> auto OfficeConnection::call(Work work) -> decltype(work()) {
    using Result = decltype(work());
    checkUsable();
    auto error = std::make_shared<std::exception_ptr>();
    auto status = status_;
    if constexpr (std::is_void_v<Result>) {
        runTimed([work = std::move(work), error, status]() mutable {
            try {
                work();
            } catch (...) {
                *error = translate(status);
            }
        });
        if (*error)
            std::rethrow_exception(*error);
    } else {
        auto result = std::make_shared<std::optional<Result>>();
        runTimed([work = std::move(work), error, status, result]() mutable {
            try {
                result->emplace(work());
            } catch (...) {
                *error = translate(status);
            }
        });
        if (*error)
            std::rethrow_exception(*error);
        return std::move(**result);
    }
}

using ConnectionPtr = std::shared_ptr<OfficeConnection>;

} // namespace kavlo::office
