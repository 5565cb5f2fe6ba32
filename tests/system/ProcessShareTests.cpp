#include "ProcessShare.h"

#include "ScopedVariable.h"
#include "StandInProcess.h"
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
class Child : public test::StandInProcess {
public:
    using StandInProcess::StandInProcess;
    ProcessHandle handle() const { return ProcessHandle::Open(pid()); }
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

// A record is honoured only when it names the very process: its boot, its id and its start
// time. One that names another process under the same id, or one that has ended, is not;
// the last copy drops it either way.
TEST_F(ProcessShareTest, RecordIsHonouredOnlyForTheVeryProcess) {
    std::optional<Child> ended(std::in_place);
    const std::string endedRecord = test::RecordOf(ended->pid());
    ended.reset();
    const struct {
        const char* what;
        long startShift; // the record's start time against the process's
        bool anotherBoot;
        bool honoured;
    } cases[] = {
        {"the process itself", 0, false, true},
        {"the same id, started earlier", -1, false, false},
        {"the same id, started later", 1, false, false},
        {"the same id and start, another boot", 0, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Child office;
        std::string text = test::RecordOf(office.pid(), c.startShift);
        ASSERT_FALSE(text.empty());
        if (c.anotherBoot)
            text[0] = text[0] == '0' ? '1' : '0';
        ProcessShare share(kName);
        ASSERT_TRUE(share.isOpen());
        std::ofstream(record()) << text;
        ProcessHandle reached = office.handle();
        EXPECT_EQ(share.IsRecorded(reached), c.honoured);
        EXPECT_EQ(share.Leave(reached, false, kWaitMs), c.honoured);
        EXPECT_EQ(office.running(), !c.honoured);
        EXPECT_FALSE(fs::exists(record()));
    }
    for (const std::string& text : {endedRecord, std::string()}) {
        SCOPED_TRACE(text.empty() ? "no record at all" : "an ended process");
        Child office;
        ProcessShare share(kName);
        if (!text.empty())
            std::ofstream(record()) << text;
        ProcessHandle reached = office.handle();
        EXPECT_FALSE(share.IsRecorded(reached));
        EXPECT_FALSE(share.Leave(reached, false, kWaitMs));
        EXPECT_TRUE(office.running());
        EXPECT_FALSE(fs::exists(record()));
    }
}

// A recorded process that outlives the last copy's wait keeps its record, so that the next
// last copy ends it.
TEST_F(ProcessShareTest, ProcessThatOutlivesTheWaitKeepsItsRecord) {
    Child office(Child::HeldAtExit);
    if (!office.ready())
        GTEST_SKIP() << "no process can be held at its exit here (tracing is not allowed)";
    ProcessShare starter(kName);
    ProcessHandle started = office.handle();
    ASSERT_TRUE(starter.RecordStarted(started));
    EXPECT_FALSE(starter.Leave(started, true, 200));
    EXPECT_TRUE(office.running()) << "held at its exit";
    EXPECT_TRUE(fs::exists(record()));
    ProcessShare next(kName);
    EXPECT_TRUE(next.IsRecorded(office.handle()));
    office.release();
    EXPECT_FALSE(next.Leave(started, false, kWaitMs)) << "it has ended meanwhile";
    EXPECT_FALSE(fs::exists(record()));
}

// Without the private runtime folder the share lies in the planner's data folder, so that
// planners still share: the first to leave keeps the process for the other.
TEST_F(ProcessShareTest, UnusableFolderSharesThroughTheDataFolder) {
    const std::string notAFolder = runtime_.file("file");
    std::ofstream(notAFolder) << "x";
    test::ScopedVariable runtime("XDG_RUNTIME_DIR", notAFolder.c_str());
    test::ScopedVariable data("XDG_DATA_HOME", runtime_.file("data").c_str());
    Child office;
    ProcessShare starter(kName);
    ProcessHandle started = office.handle();
    ASSERT_TRUE(starter.isOpen());
    ASSERT_TRUE(starter.RecordStarted(started));
    EXPECT_TRUE(fs::exists(runtime_.path() / "data" / "kavlo-planner" / (kName + ".process")));
    ProcessShare attached(kName);
    ProcessHandle reached = office.handle();
    EXPECT_FALSE(starter.Leave(started, true, kWaitMs));
    EXPECT_TRUE(office.running()) << "another copy still uses it";
    EXPECT_TRUE(attached.Leave(reached, false, kWaitMs));
    EXPECT_FALSE(office.running());
}

// With no folder for the share at all, a copy cannot know whether another one uses the
// process: it ends nothing, not even a process it started itself.
TEST_F(ProcessShareTest, WithoutAnyFolderNothingIsEnded) {
    const std::string notAFolder = runtime_.file("file");
    std::ofstream(notAFolder) << "x";
    test::ScopedVariable runtime("XDG_RUNTIME_DIR", notAFolder.c_str());
    test::ScopedVariable data("XDG_DATA_HOME", notAFolder.c_str());
    for (const bool startedHere : {false, true}) {
        SCOPED_TRACE(startedHere ? "started here" : "attached");
        Child office;
        ProcessShare share(kName);
        ProcessHandle handle = office.handle();
        EXPECT_FALSE(share.isOpen());
        EXPECT_FALSE(share.RecordStarted(handle));
        EXPECT_FALSE(share.Leave(handle, startedHere, kWaitMs));
        EXPECT_TRUE(office.running());
    }
}

} // namespace
} // namespace kavlo::system
