#include "ProcessShare.h"

#include "TestFiles.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace kavlo::system {
namespace {

namespace fs = std::filesystem;

constexpr int kWaitMs = 10000;
const std::string kName = "KavloOffice.test";

// A forked process that runs until it is ended; ended and reaped on the way out.
class Child {
public:
    Child() {
        pid_ = ::fork();
        if (pid_ == 0)
            for (;;)
                ::pause();
    }
    ~Child() {
        ::kill(pid_, SIGKILL); // still our unreaped child, so the id is still its own
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    ProcessHandle handle() const { return ProcessHandle::Open(pid_); }
    // Running, and not ended but unreaped.
    bool running() const { return !handle().WaitForExit(0); }

private:
    pid_t pid_ = 0;
};

// Every test gets its own runtime folder, so the share's files are its own.
class ProcessShareTest : public ::testing::Test {
protected:
    fs::path record() const { return runtime_.path() / "kavlo" / (kName + ".process"); }

    test::ScopedRuntimeDir runtime_;
};

TEST(ProcessIdentity, NamesOneRunningProcess) {
    Child child;
    const std::string self = ProcessIdentity(::getpid());
    EXPECT_FALSE(self.empty());
    EXPECT_EQ(self, ProcessIdentity(::getpid()));
    EXPECT_NE(self, ProcessIdentity(child.pid()));
    for (const pid_t pid : {pid_t{0}, pid_t{-1}, pid_t{0x7fffffff}})
        EXPECT_EQ(ProcessIdentity(pid), "") << pid;
}

// The copy that started the process and a copy that attached to it, ending in either
// order: the first to leave keeps the process for the other, the last one ends it.
TEST_F(ProcessShareTest, LastCopyToLeaveEndsTheRecordedProcess) {
    for (const bool starterFirst : {true, false}) {
        SCOPED_TRACE(starterFirst ? "the starter leaves first" : "the attached copy leaves first");
        Child office;
        ProcessShare starter(kName);
        ProcessHandle started = office.handle();
        ASSERT_TRUE(starter.isOpen());
        ASSERT_TRUE(starter.RecordStarted(started));
        ProcessShare attached(kName);
        ProcessHandle reached = office.handle();
        EXPECT_TRUE(attached.IsRecorded(reached));

        ProcessShare& first = starterFirst ? starter : attached;
        ProcessShare& last = starterFirst ? attached : starter;
        EXPECT_FALSE(first.Leave(starterFirst ? started : reached, starterFirst, kWaitMs));
        EXPECT_TRUE(office.running()) << "another copy still uses it";
        EXPECT_FALSE(first.isOpen());

        EXPECT_TRUE(last.Leave(starterFirst ? reached : started, !starterFirst, kWaitMs));
        EXPECT_FALSE(office.running());
        EXPECT_FALSE(fs::exists(record())) << "nothing recorded is left running";
    }
}

TEST_F(ProcessShareTest, ProcessThatNoCopyStartedIsNeverEnded) {
    Child usersOwn;
    ProcessShare share(kName);
    ProcessHandle reached = usersOwn.handle();
    EXPECT_FALSE(share.IsRecorded(reached));
    EXPECT_FALSE(share.Leave(reached, false, kWaitMs));
    EXPECT_TRUE(usersOwn.running());
}

// A record whose process has ended, or that names another process under the same id, is
// not honoured; the last copy drops it.
TEST_F(ProcessShareTest, RecordOfAnotherProcessIsNotHonoured) {
    Child running;
    const std::string identity = ProcessIdentity(running.pid());
    ASSERT_FALSE(identity.empty());
    std::optional<Child> ended(std::in_place);
    const std::string endedIdentity = ProcessIdentity(ended->pid());
    ended.reset();
    const struct {
        const char* what;
        std::string record;
    } cases[] = {
        {"the same id, started at another time", identity + "0\n"},
        {"another boot", "0" + identity + "\n"},
        {"an ended process", endedIdentity + "\n"},
        {"no record at all", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ProcessShare share(kName);
        ASSERT_TRUE(share.isOpen());
        if (!c.record.empty())
            std::ofstream(record()) << c.record;
        ProcessHandle reached = running.handle();
        EXPECT_FALSE(share.IsRecorded(reached));
        EXPECT_FALSE(share.Leave(reached, false, kWaitMs));
        EXPECT_TRUE(running.running());
        EXPECT_FALSE(fs::exists(record()));
    }
}

// Without its folder the share cannot be joined: the copy counts as alone and ends only a
// process that it started itself.
TEST_F(ProcessShareTest, UnusableFolderEndsOnlyAProcessStartedHere) {
    const std::string notAFolder = runtime_.file("file");
    std::ofstream(notAFolder) << "x";
    ::setenv("XDG_RUNTIME_DIR", notAFolder.c_str(), 1);
    for (const bool startedHere : {false, true}) {
        SCOPED_TRACE(startedHere ? "started here" : "attached");
        Child office;
        ProcessShare share(kName);
        ProcessHandle handle = office.handle();
        EXPECT_FALSE(share.isOpen());
        EXPECT_FALSE(share.RecordStarted(handle));
        EXPECT_EQ(share.Leave(handle, startedHere, kWaitMs), startedHere);
        EXPECT_EQ(office.running(), !startedHere);
    }
}

} // namespace
} // namespace kavlo::system
