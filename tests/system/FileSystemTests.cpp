/*
 * Exercises the file functions on real files, folders, links and fifos in a temporary folder:
 * write times, existence, deletion, the current folder, full path names, file identity and link
 * following. The fixture's helpers make one entry and return its path, which the tests then hand
 * to the functions. Larger tests walk a table of cases, with a trace that tells which input
 * failed. The current folder belongs to the whole process, so tests that use relative names set it
 * first and the fixture puts it back.
 */
#include "FileSystem.h"

#include "TestFiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace kavlo::system {
namespace {

namespace fs = std::filesystem;

// A private folder to work in; the current folder is put back afterwards.
class FileSystemTest : public ::testing::Test {
protected:
    // TearDown runs before the members are destroyed, so the process has left the temporary folder
    // by the time dir_ removes it.
    void SetUp() override { saved_ = fs::current_path(); }
    void TearDown() override { fs::current_path(saved_); }

    std::string makeFile(const std::string& name) const {
        const std::string path = dir_.file(name);
        std::ofstream(path) << "content";
        return path;
    }
    std::string makeFolder(const std::string& name) const {
        fs::create_directories(dir_.file(name));
        return dir_.file(name);
    }
    // The target is stored as the link's text, without a check that it exists, so dangling links
    // and loops can be made. A relative target counts from the folder of the link, not from the
    // current folder. The result is the path of the link itself.
    std::string makeLink(const std::string& name, const std::string& target) const {
        fs::create_symlink(target, dir_.file(name));
        return dir_.file(name);
    }

    test::TempDir dir_;
    fs::path saved_;
};

// Leaves the access time alone (UTIME_OMIT) and sets the write time, of the target if the path is
// a link. A failed ASSERT here ends this helper but not the test that called it.
void SetWriteTime(const std::string& path, FileTime time) {
    const timespec times[2] = {{0, UTIME_OMIT}, {time.seconds, time.nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

TEST_F(FileSystemTest, WriteTimesAreReadToTheNanosecond) {
    // One nanosecond apart: a reader that rounded to microseconds would make the two times equal
    // and fail the comparisons below. The file system of the temporary folder must store
    // nanoseconds too.
    const FileTime earlier{1700000000, 5};
    const FileTime later{1700000000, 6};
    const std::string older = makeFile("older.pptx");
    const std::string newer = makeFile("newer.kavlo");
    SetWriteTime(older, earlier);
    SetWriteTime(newer, later);

    FileTime olderTime, newerTime;
    ASSERT_TRUE(ReadFileWriteTime(older, olderTime));
    ASSERT_TRUE(ReadFileWriteTime(newer, newerTime));
    EXPECT_EQ(olderTime, earlier);
    EXPECT_EQ(newerTime, later);
    EXPECT_EQ(CompareFileTime(newerTime, olderTime), 1);
    EXPECT_EQ(CompareFileTime(olderTime, newerTime), -1);
    EXPECT_EQ(CompareFileTime(olderTime, olderTime), 0);
}

TEST(CompareFileTime, SecondsCountBeforeNanoseconds) {
    struct Case {
        FileTime a, b;
        int expected;
    };
    // The first two cases put the larger nanoseconds on the earlier time: 101.0 is later than
    // 100.999999999, but comparing nanoseconds first would say the opposite.
    const std::vector<Case> cases = {
        {{101, 0}, {100, 999999999}, 1},
        {{100, 999999999}, {101, 0}, -1},
        {{0, 0}, {0, 0}, 0},
        {{1, 0}, {0, 0}, 1}, // any real time is later than an unreadable file's zero
        {{-1, 0}, {0, 0}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.a.seconds) + "." + std::to_string(c.a.nanoseconds) + " vs " +
                     std::to_string(c.b.seconds) + "." + std::to_string(c.b.nanoseconds));
        EXPECT_EQ(CompareFileTime(c.a, c.b), c.expected);
    }
}

TEST_F(FileSystemTest, WriteTimeOfWhatCannotBeOpenedAsAFileIsZero) {
    makeLink("dangling", dir_.file("missing"));
    // A regular file's name with a slash after it asks for a folder, so it cannot be opened
    // either, although the file is there.
    const std::vector<std::string> names = {dir_.file("missing"), makeFolder("folder"), dir_.file("dangling"),
                                            makeFile("file") + "/", ""};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        // Starts from a time other than zero, so that the check shows the failed call has cleared
        // it rather than left it untouched.
        FileTime time{12, 34};
        EXPECT_FALSE(ReadFileWriteTime(name, time));
        EXPECT_EQ(time, FileTime{});
    }
}

TEST_F(FileSystemTest, WriteTimeFollowsLinksAndNeverWaitsOnAFifo) {
    const std::string file = makeFile("file");
    // A time in the past, unlike the link's own write time, which is the moment the link is made.
    // The time read through the link can therefore have come from the target alone.
    SetWriteTime(file, {1600000000, 123456789});
    const std::string fifo = dir_.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    SetWriteTime(fifo, {1500000000, 1});

    FileTime time;
    ASSERT_TRUE(ReadFileWriteTime(makeLink("link", file), time));
    EXPECT_EQ(time, (FileTime{1600000000, 123456789}));
    ASSERT_TRUE(ReadFileWriteTime(fifo, time)); // would hang here without a writer if it blocked
    EXPECT_EQ(time, (FileTime{1500000000, 1}));
}

TEST_F(FileSystemTest, WriteTimeOfAFileThatCannotBeReadIsZero) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root may read any file";
    const std::string file = makeFile("locked");
    // Without permissions the file can still be asked for its times, since that needs access to
    // its folder rather than to the file. The expected failure therefore fixes the rule that a
    // write time counts only when the file can be opened for reading.
    ASSERT_EQ(::chmod(file.c_str(), 0), 0);
    FileTime time{12, 34};
    EXPECT_FALSE(ReadFileWriteTime(file, time));
    EXPECT_EQ(time, FileTime{});
}

TEST_F(FileSystemTest, FileExistsForFilesAndLinksToFilesOnly) {
    const std::string file = makeFile("file");
    const std::string folder = makeFolder("folder");
    const std::string fifo = dir_.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string name;
        bool exists;
    };
    // Whatever is not a folder counts, a fifo included. Links are judged by what they lead to, so
    // one to a folder and one to nothing are both refused.
    const std::vector<Case> cases = {
        {file, true},
        {fifo, true},
        {makeLink("linkToFile", file), true},
        {folder, false},
        {folder + "/", false},
        {makeLink("linkToFolder", folder), false},
        {dir_.file("missing"), false},
        {makeLink("dangling", dir_.file("missing")), false},
        {file + "/", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FileExists(c.name), c.exists);
    }
}

TEST_F(FileSystemTest, DeleteFileRemovesFilesAndLinksButNoFolders) {
    const std::string file = makeFile("file");
    const std::string target = makeFile("target");
    const std::string link = makeLink("link", target);
    const std::string folder = makeFolder("folder");

    EXPECT_TRUE(DeleteFile(file));
    EXPECT_FALSE(fs::exists(fs::symlink_status(file)));
    // The name is gone by now, so a second deletion reports failure rather than success.
    EXPECT_FALSE(DeleteFile(file));

    EXPECT_TRUE(DeleteFile(link));
    // symlink_status looks at the link itself. A plain fs::exists would follow it and would also
    // say false if the target had been deleted and the link left behind.
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
    EXPECT_TRUE(fs::exists(target)) << "the link's target stays";

    EXPECT_FALSE(DeleteFile(folder));
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_FALSE(DeleteFile(""));
}

TEST_F(FileSystemTest, CurrentDirectoryIsSetAndRead) {
    const std::string sub = makeFolder("sub");
    const std::string file = makeFile("file");

    ASSERT_TRUE(SetCurrentDirectory(dir_.path().string()));
    // The temporary folder may itself be reached through a link, while the current folder is
    // reported with its links resolved, so the expected path must be resolved as well.
    EXPECT_EQ(GetCurrentDirectory(), fs::canonical(dir_.path()).string());
    ASSERT_TRUE(SetCurrentDirectory("sub"));
    EXPECT_EQ(GetCurrentDirectory(), fs::canonical(sub).string());
    EXPECT_EQ(fs::current_path(), fs::canonical(sub));

    // A failed change must leave the process where it was, in "sub", which is checked after each
    // bad name.
    for (const std::string& bad : {dir_.file("missing"), file, std::string()}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(SetCurrentDirectory(bad));
        EXPECT_EQ(GetCurrentDirectory(), fs::canonical(sub).string());
    }
}

TEST_F(FileSystemTest, FullPathNamesAreResolvedByTheirTextAlone) {
    makeFolder("work");
    makeFolder("elsewhere/deep");
    // The link leads out of "work" to a folder with another parent. Resolved on disk, "link/../x"
    // would be "elsewhere/x"; by the text alone it is "work/x", as the table expects.
    makeLink("work/link", dir_.file("elsewhere/deep"));
    ASSERT_TRUE(SetCurrentDirectory(dir_.file("work")));
    const std::string current = GetCurrentDirectory();
    // The current folder ends in "work" inside the temporary folder, so "../.." leads to the
    // folder that holds the temporary one.
    const std::string grandparent = fs::path(current).parent_path().parent_path().string();
    ASSERT_FALSE(grandparent.empty());

    struct Case {
        std::string name, expected;
    };
    // A slash at the end survives, also after "." as in "./", while a name that ends in ".." gets
    // none. Going up from the root stays at the root, and an empty name stays empty instead of
    // becoming the current folder.
    const std::vector<Case> cases = {
        {"a", current + "/a"},
        {"./a", current + "/a"},
        {"a/../b", current + "/b"},
        {"a/./b//c", current + "/a/b/c"},
        {".", current},
        {"a/..", current},
        {"a/", current + "/a/"},
        {"./", current + "/"},
        {"../..", grandparent},
        {"link/../x", current + "/x"}, // a link's own parent, not its target's
        {"link/file", current + "/link/file"},
        {"/a/./b//c/", "/a/b/c/"},
        {"/..", "/"},
        {"/../a", "/a"},
        {"/", "/"},
        {"//a", "/a"},
        {"/a/b/..", "/a"},
        {"/talks/Modules/Q3.kavlo", "/talks/Modules/Q3.kavlo"},
        {"/talks/Modules/", "/talks/Modules/"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GetFullPathName(c.name), c.expected);
    }
}

TEST_F(FileSystemTest, FullPathNamesOverPathMaxAreRefusedByName) {
    ASSERT_TRUE(SetCurrentDirectory(dir_.path().string()));
    const std::string current = GetCurrentDirectory();
    // With a PATH_MAX of 4096 this is a slash and 4094 letters, 4095 characters in all, the
    // longest that still leaves room for the NUL.
    const std::string longest = "/" + std::string(PATH_MAX - 2, 'a'); // with its NUL: PATH_MAX
    EXPECT_EQ(GetFullPathName(longest), longest);
    // Only the result counts, not the name as given.
    std::string shrinking = "/";
    // With a PATH_MAX of 4096, 819 pieces of five characters after the slash make exactly 4096,
    // one more than a result may have, yet the text collapses to the root.
    while (shrinking.size() < PATH_MAX)
        shrinking += "x/../";
    EXPECT_EQ(GetFullPathName(shrinking), "/");

    // Fits on its own, but joined to the current folder by a slash it comes to exactly PATH_MAX
    // characters, one too many: current.size() + 1 + (PATH_MAX - current.size() - 1).
    const std::string relative(PATH_MAX - current.size() - 1, 'r');
    const std::vector<std::pair<std::string, std::string>> cases = {
        {longest + "b", longest + "b"},
        {relative, current + "/" + relative}, // too long only together with the current folder
    };
    // The trace gives the length, as the name itself would fill the output with thousands of
    // letters.
    for (const auto& [name, full] : cases) {
        SCOPED_TRACE(name.size());
        try {
            GetFullPathName(name);
            ADD_FAILURE() << "no failure for a path of " << full.size() << " characters";
        } catch (const std::runtime_error& error) {
            // The message must hold the full path, not the name as given, which differ in the
            // relative case.
            EXPECT_EQ(error.what(), "The path " + full + " is longer than the system allows.");
        }
    }
}

TEST_F(FileSystemTest, SameFileByPathOrByTheFileItself) {
    const std::string intro = makeFile("Intro.pptx");
    makeFolder("other");
    const std::string otherIntro = makeFile("other/Intro.pptx");
    makeLink("linked.pptx", intro);
    makeLink("decks", dir_.path().string());
    // A hard link shares the inode and has no target text to follow, so this pair can be matched
    // by the identity of the file but not by its path.
    ASSERT_EQ(::link(intro.c_str(), dir_.file("hard.pptx").c_str()), 0);
    ASSERT_TRUE(SetCurrentDirectory(dir_.path().string()));
    const std::string current = GetCurrentDirectory();

    struct Case {
        std::string a, b;
        bool same;
    };
    // Paths that normalise to the same text are the same file even when nothing is there.
    // Otherwise both must lead to one existing file. An empty name equals nothing, not even
    // another empty name.
    const std::vector<Case> cases = {
        {intro, intro, true},
        {"Intro.pptx", current + "/Intro.pptx", true},             // relative against the current folder
        {"other/../Intro.pptx", current + "//Intro.pptx", true},   // by the normalised text
        {dir_.file("linked.pptx"), intro, true},                   // a link to it
        {dir_.file("hard.pptx"), intro, true},                     // another name of its inode
        {dir_.file("decks/Intro.pptx"), intro, true},              // through a linked folder
        {"/nowhere/Intro.pptx", "/nowhere/x/../Intro.pptx", true}, // missing: the text alone
        {otherIntro, intro, false},                                // one name, two folders
        {dir_.file("intro.pptx"), intro, false},                   // letter case counts
        {dir_.file("Intro.ppt"), intro, false},
        {"/nowhere/Intro.pptx", intro, false},
        {"", "", false},
        {"", intro, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a + " / " + c.b);
        // Asked in both orders, since the answer must not depend on which path comes first.
        EXPECT_EQ(SameFile(c.a, c.b), c.same);
        EXPECT_EQ(SameFile(c.b, c.a), c.same);
    }
}

// Where a plan named through links really lies: links followed to the last one, also
// when that one dangles.
TEST_F(FileSystemTest, FollowLinksLeadsToTheFileItselfAlsoWhenItIsYetToBeMade) {
    makeFolder("plans");
    makeFolder("elsewhere/deep");
    const std::string plan = makeFile("elsewhere/deep/T.kvl");
    const std::string root = dir_.path().string();
    makeLink("plans/absolute.kvl", plan);
    // Counted from "plans", the folder of the link, this leads to the plan; counted from the
    // current folder it would lead elsewhere.
    makeLink("plans/relative.kvl", "../elsewhere/deep/T.kvl");
    makeLink("plans/chain.kvl", "relative.kvl");
    makeLink("plans/new.kvl", "../elsewhere/deep/New.kvl");
    makeLink("plans/loop-a.kvl", "loop-b.kvl");
    makeLink("plans/loop-b.kvl", "loop-a.kvl");
    struct Case {
        std::string name, expected;
    };
    // A path that is no link comes back exactly as given, its ".." included, so the result is not
    // a normalised path.
    const std::vector<Case> cases = {
        {plan, plan},                                                     // no link
        {root + "/plans/absolute.kvl", plan},                             // absolute link text
        {root + "/plans/relative.kvl", plan},                             // against the link's folder
        {root + "/plans/chain.kvl", plan},                                // a link to a link
        {root + "/plans/new.kvl", root + "/elsewhere/deep/New.kvl"},      // dangling: the file to make
        {root + "/plans/missing.kvl", root + "/plans/missing.kvl"},       // nothing there
        {root + "/plans/../plans/x.kvl", root + "/plans/../plans/x.kvl"}, // no link: as given
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FollowLinks(c.name), c.expected);
    }
    // A loop ends after a bounded number of links, somewhere inside it.
    const std::string looped = FollowLinks(root + "/plans/loop-a.kvl");
    // From loop-a, an even number of followed links ends at loop-a and an odd number at loop-b.
    // Both are accepted, so the limit may change without breaking the test.
    EXPECT_TRUE(looped == root + "/plans/loop-a.kvl" || looped == root + "/plans/loop-b.kvl") << looped;
}

} // namespace
} // namespace kavlo::system
