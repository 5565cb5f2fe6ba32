/*
 * Checks named locks kept as files in a private folder: who counts as a holder, when a holder may
 * work alone, and where the file goes when a folder cannot be used. The fixture points the runtime
 * folder at a fresh one for each test, so a planner running on the machine does not disturb the
 * results. HoldingChild plays another copy of the program: it reports over one pipe that it has
 * the lock and ends when the other is closed. A test calls holds() before it relies on the child's
 * lock and letGo() before it expects the lock to be gone.
 */
#include "NamedMutex.h"

#include "ScopedVariable.h"

#include "TestFiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

namespace kavlo::system {
namespace {

namespace fs = std::filesystem;

const std::string kName = "KavloPlanner";

// Every test gets its own runtime folder, so the lock files are its own.
class NamedMutexTest : public ::testing::Test {
protected:
    // Tests look at the lock file directly through this path, so it must match the place where
    // NamedMutex puts it: a "kavlo" folder inside the runtime folder.
    fs::path lockFile(const std::string& name) const { return runtime_.path() / "kavlo" / name; }

    test::ScopedRuntimeDir runtime_;
};

// A forked process that holds the named object until it is let go.
class HoldingChild {
public:
    // The pipes must exist before the fork so that both processes share them. Each side then
    // closes the ends it does not use.
    explicit HoldingChild(const std::string& name) {
        if (::pipe2(ready_, O_CLOEXEC) != 0 || ::pipe2(release_, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe2 failed");
        pid_ = ::fork();
        if (pid_ == 0)
            holdUntilReleased(name);
        ::close(ready_[1]);
        ::close(release_[0]);
    }
    ~HoldingChild() {
        letGo();
        ::close(ready_[0]);
    }
    HoldingChild(const HoldingChild&) = delete;
    HoldingChild& operator=(const HoldingChild&) = delete;

    // True once the child has opened its object.
    bool holds() const {
        // Waits for the child's one byte, so a true answer means the lock is already taken. If the
        // child ends without writing, the read returns 0 and the answer is false. The byte is used
        // up, so ask once.
        char state = 0;
        return ::read(ready_[0], &state, 1) == 1 && state == 'y';
    }
    // Closing the write end wakes the child, and waiting for its end makes sure its lock is gone
    // on return. The cleared pid makes a second call, such as the destructor's, do nothing.
    void letGo() {
        if (pid_ <= 0)
            return;
        ::close(release_[1]);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = 0;
    }

private:
    // Runs in the child and never returns into the test. The child must close its own copy of the
    // release pipe's write end, or its read would never see the parent close the pipe.
    [[noreturn]] void holdUntilReleased(const std::string& name) {
        ::close(ready_[0]);
        ::close(release_[1]);
        NamedMutex mutex(name);
        const char state = mutex.isOpen() ? 'y' : 'n';
        char ignored;
        if (::write(ready_[1], &state, 1) == 1)
            (void)::read(release_[0], &ignored, 1); // returns when the parent closes its end
        // _exit runs no destructors, so the lock is given back explicitly first.
        mutex.close();
        ::_exit(0);
    }

    int ready_[2] = {-1, -1};
    int release_[2] = {-1, -1};
    pid_t pid_ = 0;
};

TEST_F(NamedMutexTest, HeldWhileAnObjectLives) {
    EXPECT_FALSE(NamedMutex::IsHeld(kName));
    {
        const NamedMutex mutex(kName);
        ASSERT_TRUE(mutex.isOpen());
        EXPECT_TRUE(NamedMutex::IsHeld(kName));
        EXPECT_FALSE(NamedMutex::IsHeld("Other"));
        struct stat st {};
        ASSERT_EQ(::lstat(lockFile(kName).c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        // 077 masks the permissions of the group and of others; with mode 0600 nothing remains.
        EXPECT_EQ(st.st_mode & 077, 0u) << "only the user may open the lock file";
    }
    EXPECT_FALSE(NamedMutex::IsHeld(kName)) << "released when the object goes";

    NamedMutex mutex(kName);
    ASSERT_TRUE(mutex.isOpen());
    mutex.close();
    EXPECT_FALSE(mutex.isOpen());
    EXPECT_FALSE(NamedMutex::IsHeld(kName)) << "released by close, though the file stays";
    // Closing an object that is already closed is allowed.
    mutex.close();
}

TEST_F(NamedMutexTest, SecondCopyOpensBesideTheFirst) {
    NamedMutex first(kName);
    NamedMutex second(kName);
    ASSERT_TRUE(first.isOpen());
    ASSERT_TRUE(second.isOpen());
    // The name stays held as long as one of the two objects is open, whichever was opened first.
    first.close();
    EXPECT_TRUE(NamedMutex::IsHeld(kName));
    second.close();
    EXPECT_FALSE(NamedMutex::IsHeld(kName));
}

TEST_F(NamedMutexTest, HeldByAnotherProcess) {
    HoldingChild child(kName);
    ASSERT_TRUE(child.holds());
    EXPECT_TRUE(NamedMutex::IsHeld(kName));

    NamedMutex here(kName);
    EXPECT_TRUE(here.isOpen()) << "a copy starts normally while another one runs";
    child.letGo();
    // The child has already been reaped here, so the object in this process is what keeps the name
    // held.
    EXPECT_TRUE(NamedMutex::IsHeld(kName));
    here.close();
    EXPECT_FALSE(NamedMutex::IsHeld(kName));
}

// The last holder may work alone: a new object waits until it is done.
TEST_F(NamedMutexTest, LockAloneOnlyWithoutAnotherHolder) {
    {
        HoldingChild child(kName);
        ASSERT_TRUE(child.holds());
        NamedMutex here(kName);
        EXPECT_FALSE(here.LockAlone()) << "another process holds it";
        // A refused LockAlone also closes the object, so the caller no longer counts as a holder.
        EXPECT_FALSE(here.isOpen());
    }
    NamedMutex first(kName);
    NamedMutex second(kName);
    EXPECT_FALSE(first.LockAlone()) << "another object holds it";
    EXPECT_FALSE(first.isOpen());
    EXPECT_TRUE(NamedMutex::IsHeld(kName));
    // This succeeds because the refused attempt above closed the first object and left the second
    // as the last holder.
    ASSERT_TRUE(second.LockAlone());
    EXPECT_TRUE(NamedMutex::IsHeld(kName));

    std::atomic<bool> joined{false};
    std::thread late([&] {
        NamedMutex third(kName);
        joined = third.isOpen();
    });
    // Gives the thread time to reach the lock. On a slow machine the check may pass before the
    // thread has got there, but the delay cannot make it fail wrongly.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(joined) << "a new object waits while the last one works alone";
    // Must come before the join: the thread waits for this lock, so joining first would hang.
    second.close();
    late.join();
    EXPECT_TRUE(joined);
    EXPECT_FALSE(NamedMutex::IsHeld(kName));
}

// When the private temporary folder cannot be used, the lock lies in the planner's data
// folder, and one line on the standard error says why.
TEST_F(NamedMutexTest, UnusableFolderFallsBackToTheDataFolder) {
    const std::string notAFolder = runtime_.file("file");
    std::ofstream(notAFolder) << "x";
    const std::string temp = runtime_.file("temp");
    const std::string othersFolder = temp + "/kavlo-" + std::to_string(::getuid());
    fs::create_directories(othersFolder);
    // Giving the folder to another user works as root alone; for other users the second case is
    // skipped.
    const bool asRoot = ::getuid() == 0 && ::chown(othersFolder.c_str(), 65534, 65534) == 0;
    const struct {
        const char* what;
        const char* runtime; // XDG_RUNTIME_DIR; null: unset
        std::string unusable;
        const char* why;
    } cases[] = {
        {"a file in place of the runtime folder", notAFolder.c_str(), notAFolder + "/kavlo/",
         "Not a directory"},
        {"no runtime folder, and another user's folder in the temporary folder", nullptr, othersFolder + "/",
         "belongs to another user"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.runtime && !asRoot)
            continue; // making a folder of another user needs root
        // A data folder of its own for each case, so the second must make its folder anew rather
        // than find the one of the first.
        const std::string data = runtime_.file(std::string("data-") + (c.runtime ? "1" : "2"));
        test::ScopedVariable runtime("XDG_RUNTIME_DIR", c.runtime);
        test::ScopedVariable tmp("TMPDIR", temp.c_str());
        test::ScopedVariable dataHome("XDG_DATA_HOME", data.c_str());
        ::testing::internal::CaptureStderr();
        const NamedMutex mutex(kName);
        // Opened while the standard error is still captured, so that the count below covers two
        // objects and shows that the line is not repeated for the second.
        const NamedMutex second(kName);
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(mutex.isOpen());
        EXPECT_TRUE(second.isOpen());
        EXPECT_EQ(mutex.fileName(), data + "/kavlo-planner/" + kName);
        EXPECT_TRUE(NamedMutex::IsHeld(kName));
        EXPECT_EQ(fs::status(data + "/kavlo-planner").permissions(), fs::perms::owner_all);
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << "said once: " << said;
        for (const std::string& part : {c.unusable, std::string(c.why), data + "/kavlo-planner/"})
            EXPECT_NE(said.find(part), std::string::npos) << part << " in " << said;
    }
}

TEST_F(NamedMutexTest, WithoutAnyUsableFolderItStaysClosedWithoutRaising) {
    const std::string notAFolder = runtime_.file("file");
    std::ofstream(notAFolder) << "x";
    test::ScopedVariable runtime("XDG_RUNTIME_DIR", notAFolder.c_str());
    test::ScopedVariable dataHome("XDG_DATA_HOME", notAFolder.c_str());
    ::testing::internal::CaptureStderr();
    // The optional lets the object be made inside EXPECT_NO_THROW and still be looked at
    // afterwards.
    std::optional<NamedMutex> mutex;
    EXPECT_NO_THROW(mutex.emplace(kName));
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(mutex->isOpen());
    EXPECT_FALSE(NamedMutex::IsHeld(kName));
    EXPECT_NE(said.find("cannot be taken"), std::string::npos) << said;
}

TEST_F(NamedMutexTest, NamesThatLeaveTheFolderAreRefused) {
    // With this folder in place, "sub/Inner" could be made, so its refusal comes from the name and
    // not from a missing folder.
    fs::create_directories(lockFile("sub"));
    for (const char* name : {"../Escape", "sub/Inner", "", ".", ".."}) {
        SCOPED_TRACE(name);
        const NamedMutex mutex(name);
        EXPECT_FALSE(mutex.isOpen());
        EXPECT_FALSE(NamedMutex::IsHeld(name));
    }
    EXPECT_FALSE(fs::exists(runtime_.path() / "Escape"));
    EXPECT_FALSE(fs::exists(lockFile("sub") / "Inner"));
}

TEST_F(NamedMutexTest, LinkUnderTheNameIsNotFollowed) {
    const fs::path target = runtime_.path() / "planted";
    ASSERT_FALSE(NamedMutex::IsHeld(kName)); // makes the private folder
    // The link dangles: opening it for creation in the usual way would make the file "planted"
    // outside the private folder.
    fs::create_symlink(target, lockFile(kName));

    const NamedMutex mutex(kName);
    EXPECT_FALSE(mutex.isOpen());
    EXPECT_FALSE(fs::exists(target)) << "no file is made through the link";
}

} // namespace
} // namespace kavlo::system
