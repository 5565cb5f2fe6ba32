/*
 * Checks process handles against real processes, for opening by id, timed waits, killing and
 * moving. A test forks a Child, opens a handle on its id and compares what the handle says with
 * the status that waitpid reports. The child blocks on a pipe, so the test decides whether it ends
 * by itself with code 7 or is killed. Waiting on the handle comes before reaping: until it is
 * reaped, an ended child still holds its id.
 */
#include "ProcessHandle.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <utility>

namespace kavlo::system {
namespace {

// An upper limit and not a delay: a wait returns as soon as the process ends, so only a failing
// test takes this long.
constexpr int kLongWaitMs = 10000;

// A forked process that waits until it is told to end; killed and reaped on the way out
// if the test has not done so.
class Child {
public:
    Child() {
        if (::pipe2(go_, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe2 failed");
        pid_ = ::fork();
        // The child has to close its own copy of the write end, or its read would never see the
        // end of the pipe.
        if (pid_ == 0) {
            ::close(go_[1]);
            char ignored;
            (void)::read(go_[0], &ignored, 1); // returns when the parent closes its end
            ::_exit(7);
        }
        ::close(go_[0]);
    }
    ~Child() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL); // still our unreaped child, so the id is still its own
            reap();
        }
        endWaiting();
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    void endWaiting() {
        if (go_[1] >= 0)
            ::close(go_[1]);
        go_[1] = -1;
    }
    // Blocks until the child has ended. Clearing pid_ keeps the destructor from signalling or
    // waiting for an id that may belong to another process by then.
    int reap() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = 0;
        return status;
    }

private:
    int go_[2] = {-1, -1};
    pid_t pid_ = 0;
};

// The count includes the descriptor that the listing itself opens, so only the difference between
// two counts means something.
std::size_t OpenDescriptorCount() {
    const std::filesystem::directory_iterator entries("/proc/self/fd");
    return static_cast<std::size_t>(std::distance(begin(entries), end(entries)));
}

TEST(ProcessHandle, TerminateEndsARunningProcess) {
    Child child;
    const pid_t pid = child.pid();
    ProcessHandle handle = ProcessHandle::Open(pid);
    ASSERT_TRUE(handle.isOpen());
    EXPECT_EQ(handle.pid(), pid);
    EXPECT_FALSE(handle.WaitForExit(0));
    EXPECT_FALSE(handle.WaitForExit(20));

    EXPECT_TRUE(handle.Terminate());
    EXPECT_TRUE(handle.WaitForExit(kLongWaitMs));
    const int status = child.reap();
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
}

TEST(ProcessHandle, TerminateAfterTheProcessEndedFails) {
    Child child;
    ProcessHandle handle = ProcessHandle::Open(child.pid());
    ASSERT_TRUE(handle.isOpen());
    child.endWaiting();
    ASSERT_TRUE(handle.WaitForExit(kLongWaitMs));
    EXPECT_FALSE(handle.Terminate()) << "ended but not yet reaped";
    const int status = child.reap();
    ASSERT_TRUE(WIFEXITED(status)) << "ended by itself, not by a signal";
    EXPECT_EQ(WEXITSTATUS(status), 7);

    // The id is free now and may be given to another process; the handle never reaches it.
    EXPECT_FALSE(handle.Terminate());
    EXPECT_TRUE(handle.WaitForExit(0));
}

TEST(ProcessHandle, IdsWithoutAProcessGiveNoHandle) {
    // To kill(), 0 and -1 stand for whole groups of processes, so a handle must not be opened on
    // them.
    for (const pid_t pid : {pid_t{0}, pid_t{-1}, std::numeric_limits<pid_t>::max()}) {
        SCOPED_TRACE(pid);
        ProcessHandle handle = ProcessHandle::Open(pid);
        EXPECT_FALSE(handle.isOpen());
        EXPECT_EQ(handle.pid(), 0);
        EXPECT_FALSE(handle.Terminate());
        EXPECT_FALSE(handle.WaitForExit(0));
    }
    ProcessHandle none;
    EXPECT_FALSE(none.isOpen());
    EXPECT_FALSE(none.Terminate());
}

TEST(ProcessHandle, MovesHandOverTheProcessAndCloseEveryHandle) {
    Child child;
    const std::size_t before = OpenDescriptorCount();
    {
        ProcessHandle first = ProcessHandle::Open(child.pid());
        ASSERT_TRUE(first.isOpen());
        ProcessHandle second(std::move(first));
        EXPECT_FALSE(first.isOpen());
        EXPECT_EQ(first.pid(), 0);
        EXPECT_EQ(second.pid(), child.pid());

        // This handle refers to the test program itself, so Terminate may be called on third only
        // after the move has replaced it.
        ProcessHandle third = ProcessHandle::Open(::getpid());
        ASSERT_TRUE(third.isOpen());
        third = std::move(second); // the handle on this process is closed
        EXPECT_FALSE(second.isOpen());
        EXPECT_EQ(third.pid(), child.pid());
        // One more than before: the child's descriptor went from first through second to third
        // without being duplicated.
        EXPECT_EQ(OpenDescriptorCount(), before + 1);

        EXPECT_FALSE(first.Terminate());
        EXPECT_TRUE(third.Terminate());
        EXPECT_TRUE(third.WaitForExit(kLongWaitMs));
    }
    EXPECT_EQ(OpenDescriptorCount(), before);
}

} // namespace
} // namespace kavlo::system
