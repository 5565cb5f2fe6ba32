// What a write finds in its way: a file of another kind where a module is to stand, and
// whatever stands under the name where the new file is staged (<name>.partial).
#include "ServerTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>

using namespace kavlo::test;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

namespace {

// The first call has no buffer and serves only to learn the length. One extra byte leaves room for
// a closing NUL, and the second call's result trims the string back to the text.
std::string LastError() {
    std::string reason(static_cast<std::size_t>(GetDesignerServerError(nullptr, 0)) + 1, '\0');
    reason.resize(static_cast<std::size_t>(
        GetDesignerServerError(reason.data(), static_cast<std::int32_t>(reason.size()))));
    return reason;
}

// Goes through the library's own calls, so the result is a real plan. The close comes last because
// the plan stands under its name only after it.
void WritePlan(const std::string& path) {
    TDesigner* designer = CreateDesigner();
    SetDesignerParams(designer, 1, "/talks/Q3.pptx", "/talks/Q3.kavlo", nullptr, 2);
    const std::int32_t file = CreateDesignerFile(path.c_str());
    WriteDesignerToFile(designer, file);
    CloseDesignerFile(file);
    DestroyDesigner(designer);
}

class ReplacingTest : public ::testing::Test {
protected:
    TempDir dir;
    const std::vector<unsigned char> notes{'n', 'o', 't', 'e', 's'};
    // Declared after dir because its initializer calls dir.file(), and members are initialized in
    // the order of declaration.
    const std::string moduleFile = dir.file("Q3.kavlo");
};

// A module is written only over a module: a name that leads to any other file of the
// user's refuses the write and leaves that file as it was.
TEST_F(ReplacingTest, AnExistingFileIsReplacedOnlyWhenItIsAModule) {
    struct Case {
        const char* what;
        std::function<void(const std::string& path)> make;
        bool replaced;
    };
    // Lies in a subfolder, apart from the name under test, so that a staging file made beside the
    // link's target can be told from one made beside the link.
    const std::string outside = dir.file("outside/notes.txt");
    fs::create_directory(dir.file("outside"));
    const Case cases[] = {
        {"a text file", [&](const std::string& p) { WriteFile(p, notes); }, false},
        {"an empty file", [&](const std::string& p) { WriteFile(p, {}); }, false},
        {"a plan", [&](const std::string& p) { WritePlan(p); }, false},
        {"a link to a text file",
         [&](const std::string& p) {
             WriteFile(outside, notes);
             fs::create_symlink(outside, p);
         },
         false},
        {"a module", [&](const std::string& p) { WriteModule(dir, p, 1); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes a link itself and not the file it leads to. On the first pass nothing stands
        // there, which is no error for remove.
        fs::remove(moduleFile);
        c.make(moduleFile);
        // For a link, the checks below follow it: the message must name outside/notes.txt rather
        // than Q3.kavlo, and the contents and the .partial name are looked at there too.
        const std::string written = fs::is_symlink(moduleFile) ? outside : moduleFile;
        const auto before = ReadFile(written);
        const std::int32_t file = CreateDesignerModuleFile(moduleFile.c_str());
        // Here it is enough that a handle is given. It is closed with nothing written, and the
        // checks for a refusal are skipped.
        if (c.replaced) {
            ASSERT_GT(file, 0);
            CloseDesignerModuleFile(file);
            continue;
        }
        EXPECT_EQ(file, 0);
        EXPECT_THAT(LastError(), HasSubstr(written + " is not a designer module"));
        EXPECT_EQ(ReadFile(written), before);
        // A refusal must leave no staging file behind either.
        EXPECT_FALSE(fs::exists(written + ".partial"));
    }
}

// What stood there is looked at again just before it is replaced.
TEST_F(ReplacingTest, AFileThatTookTheModulesPlaceMeanwhileIsKept) {
    WriteModule(dir, moduleFile, 1);
    const std::int32_t module = CreateDesignerModule();
    // Succeeds because a module still stands there; the file is swapped only after this first
    // look.
    const std::int32_t file = CreateDesignerModuleFile(moduleFile.c_str());
    ASSERT_GT(file, 0);
    // The same two writes let the close return 1 in the permissions test, so here only the swapped
    // file can make it return 0.
    WriteDesignerModuleToFile(module, file);
    WriteDesignerModuleToFile(module, file);
    fs::remove(moduleFile);
    WriteFile(moduleFile, notes);
    EXPECT_EQ(CloseDesignerModuleFile(file), 0);
    EXPECT_THAT(LastError(), HasSubstr("is not a designer module"));
    EXPECT_EQ(ReadFile(moduleFile), notes);
    EXPECT_FALSE(fs::exists(moduleFile + ".partial"));
    DestroyDesignerModule(module);
}

TEST_F(ReplacingTest, AReplacedModuleKeepsItsPermissionsAndIsStagedWithThem) {
    WriteModule(dir, moduleFile, 1);
    // Owner read 0400, owner write 0200 and group read 0040 make the 0640 expected below.
    fs::permissions(moduleFile, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const std::int32_t module = CreateDesignerModule();
    const std::int32_t file = CreateDesignerModuleFile(moduleFile.c_str());
    ASSERT_GT(file, 0);
    // Looked at before anything is written: the staging file must have the old module's mode from
    // the start, not only once it takes the module's place.
    struct stat st {};
    ASSERT_EQ(::stat((moduleFile + ".partial").c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also holds.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    WriteDesignerModuleToFile(module, file);
    WriteDesignerModuleToFile(module, file);
    ASSERT_EQ(CloseDesignerModuleFile(file), 1);
    ASSERT_EQ(::stat(moduleFile.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    DestroyDesignerModule(module);
}

// The staging name of both kinds of file: only a leftover of a dead writer is taken away;
// whatever else stands there is refused, untouched, and the linked file is never written.
struct Writer {
    // Becomes the end of the test's name, so it may hold only letters, digits and underscores and
    // must differ between writers.
    const char* name;
    const char* fileName;
    std::function<void(const std::string& path)> write; // a whole file
    std::function<std::int32_t(const std::string& path)> create;
    std::function<void(std::int32_t handle)> close; // before the file is complete
};

// Each kind of file runs the same test body with a folder of its own.
class StagingNameTest : public ::testing::TestWithParam<Writer> {
protected:
    TempDir dir;
};

TEST_P(StagingNameTest, OnlyALeftoverIsRemovedAndNothingIsWrittenThroughALink) {
    const Writer& writer = GetParam();
    const std::string target = dir.file(writer.fileName), staging = target + ".partial";
    const std::string outside = dir.file("shared-notes.txt");
    const std::vector<unsigned char> notes{'s', 'h', 'a', 'r', 'e', 'd'}, leftover{'o', 'l', 'd'};
    struct Case {
        const char* what;
        std::string name; // where something is planted
        std::function<void(const std::string& name)> plant;
        // Follows the planted name in the expected message, as in "Q3.kavlo.partial is a folder".
        const char* refusal; // empty: the write goes ahead
    };
    const Case cases[] = {
        {"a leftover", staging, [&](const std::string& n) { WriteFile(n, leftover); }, ""},
        {"a leftover journal", staging + "-journal", [&](const std::string& n) { WriteFile(n, leftover); },
         ""},
        {"a hard link", staging, [&](const std::string& n) { fs::create_hard_link(outside, n); },
         "is a link"},
        {"a hard link as journal", staging + "-journal",
         [&](const std::string& n) { fs::create_hard_link(outside, n); }, "is a link"},
        {"a symbolic link", staging, [&](const std::string& n) { fs::create_symlink(outside, n); },
         "is a link"},
        {"a folder", staging, [](const std::string& n) { fs::create_directory(n); }, "is a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the previous case left, a folder included. A symbolic link is removed
        // without touching its target.
        for (const std::string& name : {staging, staging + "-journal", target})
            fs::remove_all(name);
        // Must come before planting, since a hard link can be made only to a file that exists.
        // Fresh contents also keep the cases independent of each other.
        WriteFile(outside, notes);
        c.plant(c.name);
        const std::int32_t file = writer.create(target);
        // An empty refusal starts with its NUL, so this is false for the leftovers.
        if (*c.refusal) {
            EXPECT_EQ(file, 0);
            EXPECT_THAT(LastError(), HasSubstr(c.name + " " + c.refusal));
            // symlink_status looks at the link itself; a plain exists would follow it and answer
            // for the target.
            EXPECT_TRUE(fs::exists(fs::symlink_status(c.name))) << "left as it is";
        } else {
            EXPECT_GT(file, 0);
            EXPECT_NE(ReadFile(c.name), leftover) << "the leftover is gone";
        }
        // A hard link shares its contents with this file, so a write through either kind of link
        // would show here.
        EXPECT_EQ(ReadFile(outside), notes);
        if (file != 0) {
            struct stat st {};
            // lstat does not follow links. A regular file with a link count of 1 shows that the
            // staging file is new and shares its contents with no other name.
            EXPECT_EQ(::lstat(staging.c_str(), &st), 0);
            EXPECT_EQ(st.st_nlink, 1u);
            EXPECT_TRUE(S_ISREG(st.st_mode));
            writer.close(file);
        }
    }
    // Once the way is clear, the whole file is written and stands under its name.
    fs::remove_all(staging);
    fs::remove(staging + "-journal");
    // The last case planted a folder at the staging name, so this also shows that a refusal does
    // not stop a later write to the same target.
    writer.write(target);
    EXPECT_TRUE(fs::is_regular_file(target));
    EXPECT_FALSE(fs::exists(staging));
    EXPECT_EQ(ReadFile(outside), notes);
}

const Writer kWriters[] = {
    {"Module", "Q3.kavlo",
     [](const std::string& p) {
         // A separate folder, so that what WriteModule puts there stays out of the folder whose
         // names the test checks.
         TempDir pictures;
         WriteModule(pictures, p, 2);
     },
     [](const std::string& p) { return CreateDesignerModuleFile(p.c_str()); },
     [](std::int32_t h) { CloseDesignerModuleFile(h); }},
    {"Plan", "Show.kvl", [](const std::string& p) { WritePlan(p); },
     [](const std::string& p) { return CreateDesignerFile(p.c_str()); },
     [](std::int32_t h) { CloseDesignerFile(h); }},
};

// Names the runs Files/StagingNameTest.<test>/Module and /Plan, so a failure tells which kind of
// file it concerns.
INSTANTIATE_TEST_SUITE_P(Files, StagingNameTest, ::testing::ValuesIn(kWriters),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
