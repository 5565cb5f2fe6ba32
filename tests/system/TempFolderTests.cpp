/*
 * Checks the private temporary folder, using a fresh runtime folder for each test. A test plants
 * files, links and folders, calls PrivateTempFolder or CreatePrivateFile, and compares what is
 * left with what it planted. PrivateTempFolder cleans only a folder that was open to others, and
 * then makes it private, so a second call has nothing to do or report. NamedMutex keeps its lock
 * file in the same folder, and that file has to survive the cleaning.
 */
#include "NamedMutex.h"
#include "TempFolder.h"

#include "TestFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>

namespace kavlo::system {
namespace {

namespace fs = std::filesystem;

// Not empty, so that a file that was truncated or overwritten differs from it.
const std::vector<unsigned char> kKeep{'k', 'e', 'e', 'p'};

// Every test gets its own runtime folder.
class TempFolderTest : public ::testing::Test {
protected:
    // Ends with a slash, the form PrivateTempFolder returns, so a file name can be appended
    // directly.
    std::string folderText() const { return (runtime_.path() / "kavlo").string() + "/"; }
    fs::path folder() const { return runtime_.path() / "kavlo"; }
    std::string outside() const { return runtime_.file("outside.txt"); }

    test::ScopedRuntimeDir runtime_;
};

TEST_F(TempFolderTest, AFolderOpenToOthersIsClosedAndEmptiedOfWhatWasPlanted) {
    // Held until the end of the test, so that IsHeld can be asked after the cleaning.
    NamedMutex lock("KavloPlanner");
    ASSERT_TRUE(fs::exists(folder() / "KavloPlanner"));
    test::WriteFile(outside(), kKeep);
    fs::create_directory(runtime_.path() / "elsewhere");
    test::WriteFile(folderText() + "office-record", kKeep);
    // Three kinds of link: to a file, to nothing and to a folder. Each has to be removed as a
    // link, without touching its target.
    fs::create_symlink(outside(), folder() / "kavlo7.png");
    fs::create_symlink(runtime_.path() / "missing", folder() / "kavlo8.png");
    fs::create_directory_symlink(runtime_.path() / "elsewhere", folder() / "kavlo9.png");
    // Files of another user can be planted only where this test may give them away.
    test::WriteFile(folderText() + "foreign.png", kKeep);
    // A folder of another user that is not empty cannot be removed without entering it.
    fs::create_directory(folder() / "foreign-folder");
    test::WriteFile(folderText() + "foreign-folder/inside", kKeep);
    // Giving a file away needs privileges; in an ordinary run this is false and the test goes on
    // without foreign entries.
    const bool foreign = ::lchown((folderText() + "foreign.png").c_str(), 65534, 65534) == 0 &&
                         ::lchown((folderText() + "foreign-folder").c_str(), 65534, 65534) == 0;
    // Both go, even if one was given away: an entry still owned by this user would be kept and
    // upset the expected list.
    if (!foreign) {
        fs::remove(folder() / "foreign.png");
        fs::remove_all(folder() / "foreign-folder");
    }
    fs::permissions(folder(), fs::perms::all);

    ::testing::internal::CaptureStderr();
    // The output of both calls is captured together, so a notice repeated by the second call would
    // show up in the comparison.
    EXPECT_EQ(PrivateTempFolder(), folderText());
    EXPECT_EQ(PrivateTempFolder(), folderText());
    const std::string said = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(fs::status(folder()).permissions(), fs::perms::owner_all);
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder()))
        left.insert(entry.path().filename().string());
    // With foreign entries, foreign.png is removed but foreign-folder stays because it is not
    // empty, which gives the two separate counts in the message.
    std::set<std::string> kept{"KavloPlanner", "office-record"};
    if (foreign)
        kept.insert("foreign-folder");
    EXPECT_EQ(left, kept);
    EXPECT_EQ(test::ReadFile(folderText() + "office-record"), kKeep);
    EXPECT_EQ(test::ReadFile(outside()), kKeep);
    EXPECT_TRUE(fs::is_directory(runtime_.path() / "elsewhere"));
    EXPECT_TRUE(NamedMutex::IsHeld("KavloPlanner")) << "the lock file stays in place";

    EXPECT_EQ(said,
              "kavlo-planner: the temporary folder " + folderText() +
                  " was open to other users and is private again (mode 0700); removed from it: 3 links and " +
                  (foreign ? "1 entry of other users; 1 entry of other users could not be removed.\n"
                           : "0 entries of other users.\n"))
        << "said once";
}

TEST_F(TempFolderTest, APrivateFolderIsLeftAsItIs) {
    const std::string made = PrivateTempFolder();
    fs::create_symlink(outside(), folder() / "kavlo7.png");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(PrivateTempFolder(), made);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(fs::is_symlink(folder() / "kavlo7.png"));
}

TEST_F(TempFolderTest, APrivateFileIsMadeOnlyUnderANameNotInUse) {
    const std::string made = PrivateTempFolder();
    test::WriteFile(outside(), kKeep);
    test::WriteFile(made + "taken.png", kKeep);
    fs::create_symlink(outside(), folder() / "link.png");
    fs::create_symlink(runtime_.path() / "missing", folder() / "dangling.png");

    // This mask would cut a requested mode of 0600 down to 0400. It applies to the whole process,
    // so it is restored before an assertion can leave the test.
    const mode_t oldMask = ::umask(0277);
    const bool created = CreatePrivateFile(made, "new.png");
    ::umask(oldMask);
    ASSERT_TRUE(created);
    struct stat st {};
    ASSERT_EQ(::lstat((made + "new.png").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u) << "writable whatever the umask";
    EXPECT_EQ(st.st_uid, ::getuid());
    EXPECT_EQ(st.st_size, 0);

    // A dangling link counts as a name in use, although a check that follows links would find
    // nothing there. The first name was made just above, so making it twice fails too.
    for (const char* inUse : {"new.png", "taken.png", "link.png", "dangling.png"})
        EXPECT_FALSE(CreatePrivateFile(made, inUse)) << inUse;
    EXPECT_EQ(test::ReadFile(made + "taken.png"), kKeep);
    EXPECT_EQ(test::ReadFile(outside()), kKeep);
    EXPECT_FALSE(fs::exists(runtime_.path() / "missing")) << "nothing made through a dangling link";

    // A name in use gives false, but one that is empty or not a plain name inside the folder
    // throws.
    for (const char* outsideName : {"", ".", "..", "../escape.png", "sub/x.png"})
        EXPECT_THROW(CreatePrivateFile(made, outsideName), std::invalid_argument) << outsideName;
    EXPECT_FALSE(fs::exists(runtime_.path() / "escape.png"));
}

TEST_F(TempFolderTest, AFileThatCannotBeMadeIsAFailureNamingTheFolder) {
    const std::string made = PrivateTempFolder();
    // A missing folder is neither a name in use nor a bad name. std::invalid_argument is not a
    // runtime_error, so this handler would not catch it.
    try {
        CreatePrivateFile(made + "missing/", "new.png");
        ADD_FAILURE() << "made in a folder that does not exist";
    } catch (const std::runtime_error& failure) {
        EXPECT_NE(std::string(failure.what()).find(made + "missing/"), std::string::npos) << failure.what();
    }
}

} // namespace
} // namespace kavlo::system
