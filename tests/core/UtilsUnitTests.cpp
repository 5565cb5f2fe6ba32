/*
 * Checks the helpers for file names, relative paths, picture resources and temporary files. The
 * name and path rules are tables: one test body runs once for each row, so a new case needs only a
 * new row. The temporary file cases work on the real file system through a fixture that saves two
 * environment variables, lets the test point them at its own folder, and puts them back. As the
 * environment belongs to the whole process, these cases can't run side by side in threads.
 */
#include "UtilsUnit.h"

#include "TestFiles.h"

#include <gtest/gtest.h>

#include <QImage>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>

namespace fs = std::filesystem;

namespace {

struct ModuleName {
    const char* presentation;
    const char* module;
};

// GoogleTest finds this function through the argument's namespace and uses it to name the row in a
// failure; without it the struct would be shown as raw bytes.
void PrintTo(const ModuleName& n, std::ostream* os) { *os << n.presentation; }

class ModuleFileNameTest : public ::testing::TestWithParam<ModuleName> {};

// Puts each row through both forms of the conversion, the one that returns a string and the one
// that fills a buffer. The length that the second returns leaves out the terminating zero.
TEST_P(ModuleFileNameTest, ReplacesTheExtensionOfTheNameOnly) {
    EXPECT_EQ(GetDMFileName(GetParam().presentation), GetParam().module);

    // The export writes the same text into a buffer of the name's length plus 7 bytes,
    // and may be handed one buffer for both.
    std::vector<char> buffer(std::strlen(GetParam().presentation) + 7, '#');
    // Seven spare bytes are just enough when no extension is cut off: "/talks/" has 7 characters,
    // "/talks/.kavlo" has 13, and the terminating zero makes 14. The '#' filling leaves no zero
    // behind the copied name that could hide a missing terminator.
    std::strcpy(buffer.data(), GetParam().presentation);
    const auto length = ConvertPPTToDMFileName(buffer.data(), buffer.data());
    EXPECT_STREQ(buffer.data(), GetParam().module);
    EXPECT_EQ(length, static_cast<std::int32_t>(std::strlen(GetParam().module)));
}

// Only a dot after the last slash starts an extension, and only the last such dot.
// "/talks/Q3.final.PPTX" loses ".PPTX" alone, "/talks.old/Q3" keeps the dot of its folder and
// gains ".kavlo", and "/talks/.pptx" is all extension, so just ".kavlo" is left as its name.
INSTANTIATE_TEST_SUITE_P(Names, ModuleFileNameTest,
                         ::testing::Values(ModuleName{"/talks/Q3.pptx", "/talks/Q3.kavlo"},
                                           ModuleName{"/talks/Q3.final.PPTX", "/talks/Q3.final.kavlo"},
                                           ModuleName{"/talks.old/Q3", "/talks.old/Q3.kavlo"},
                                           ModuleName{"Q3.ppt", "Q3.kavlo"},
                                           ModuleName{"/talks/.pptx", "/talks/.kavlo"},
                                           ModuleName{"", ".kavlo"},
                                           ModuleName{"/Talks/MixedCase.Deck.ppsx", "/Talks/MixedCase.Deck.kavlo"},
                                           ModuleName{"/talks/Zürich.pptx", "/talks/Zürich.kavlo"},
                                           ModuleName{"relative/dir.x/deck", "relative/dir.x/deck.kavlo"},
                                           ModuleName{"/talks/", "/talks/.kavlo"}));

// Null is treated like the empty name, which gives the 6 characters of ".kavlo". The longer result
// has 15 characters and fills the 16 bytes to the last with its terminator.
TEST(ConvertPPTToDMFileNameTest, ANullNameIsEmpty) {
    char buffer[16];
    EXPECT_EQ(ConvertPPTToDMFileName(nullptr, buffer), 6);
    EXPECT_STREQ(buffer, ".kavlo");
    EXPECT_EQ(ConvertPPTToDMFileName("/talks/Q3.pptx", buffer), 15);
    EXPECT_STREQ(buffer, "/talks/Q3.kavlo");
    // Without a buffer the length still comes back, so a caller can measure first and then provide
    // 15 + 1 bytes.
    EXPECT_EQ(ConvertPPTToDMFileName("/talks/Q3.pptx", nullptr), 15);
}

// Both base and dest name files. The last part of base is dropped before the two are compared, so
// only its folders count.
struct Relative {
    const char* base;
    const char* dest;
    const char* expected;
};

void PrintTo(const Relative& r, std::ostream* os) { *os << r.dest << " against " << r.base; }

class RelativePathTest : public ::testing::TestWithParam<Relative> {};

TEST_P(RelativePathTest, WritesTheDestinationRelativeToTheBasesFolder) {
    EXPECT_EQ(ExtractRelativePath(GetParam().base, GetParam().dest), GetParam().expected);
}

// Leading folders that both paths share are dropped, each folder left in base becomes one "../",
// and what is left of dest follows. From "/talks/a/deep/er/Q3.kavlo" to "/talks/b/c/Q3.pptx" only
// talks is shared, so a, deep and er give three steps up and the result is "../../../b/c/Q3.pptx".
// If only one of the two is absolute, there is no common start and dest comes back unchanged.
INSTANTIATE_TEST_SUITE_P(
    Paths, RelativePathTest,
    ::testing::Values(
        // a module and its presentation
        Relative{"/talks/Q3.kavlo", "/talks/Q3.pptx", "Q3.pptx"},
        Relative{"/talks/Modules/Q3.kavlo", "/talks/Q3.pptx", "../Q3.pptx"},
        Relative{"/talks/Q3.kavlo", "/talks/Old/Q3.pptx", "Old/Q3.pptx"},
        Relative{"/talks/q3.kavlo", "/talks/Q3.pptx", "Q3.pptx"},
        // a plan and its entries
        Relative{"/plans/Show.kvl", "/plans/Q3.pptx", "Q3.pptx"},
        Relative{"/plans/Show.kvl", "/talks/Q3.pptx", "../talks/Q3.pptx"},
        Relative{"/plans/Show.kvl", "/plans/2008/Q3.pptx", "2008/Q3.pptx"},
        Relative{"/plans/Show.kvl", "/Q3.pptx", "../Q3.pptx"},
        // folder names differ only in letter case: they are other folders
        Relative{"/plans/Show.kvl", "/Plans/Q3.pptx", "../Plans/Q3.pptx"},
        Relative{"/Talks/Modules/Q3.kavlo", "/talks/modules/Q3.pptx", "../../talks/modules/Q3.pptx"},
        // dots in folder names, and a sibling folder
        Relative{"/talks.old/v1.2/Q3.kavlo", "/talks.old/v1.3/Q3.pptx", "../v1.3/Q3.pptx"},
        Relative{"/talks/a/Q3.kavlo", "/talks/b/Q3.pptx", "../b/Q3.pptx"},
        Relative{"/talks/a/deep/er/Q3.kavlo", "/talks/b/c/Q3.pptx", "../../../b/c/Q3.pptx"},
        // a prefix of a folder name is not that folder
        Relative{"/talks/Q/x.kvl", "/talks/Q3/y.pptx", "../Q3/y.pptx"},
        // relative against absolute, empty, and a path that an earlier save made relative
        Relative{"/plans/Show.kvl", "Q3.pptx", "Q3.pptx"},
        Relative{"/plans/Show.kvl", "../talks/Q3.pptx", "../talks/Q3.pptx"},
        Relative{"/plans/Show.kvl", "", ""},
        Relative{"Show.kvl", "/talks/Q3.pptx", "/talks/Q3.pptx"},
        // two relative paths compare like two absolute ones
        Relative{"plans/Show.kvl", "plans/Q3.pptx", "Q3.pptx"},
        Relative{"plans/Show.kvl", "Q3.pptx", "../Q3.pptx"},
        // doubled slashes name no folder
        Relative{"/plans//Show.kvl", "/plans/Q3.pptx", "Q3.pptx"}));

// The path keeps its closing slash and the extension its dot, so the parts add up to the whole
// again: "/d/" + "Q1.final" + ".PPTX".
TEST(FileNamePartsTest, SplitAtTheLastSlashAndTheNamesLastDot) {
    EXPECT_EQ(ExtractFilePath("/d/Q1.final.PPTX"), "/d/");
    EXPECT_EQ(ExtractFileName("/d/Q1.final.PPTX"), "Q1.final.PPTX");
    EXPECT_EQ(ExtractFileExt("/d/Q1.final.PPTX"), ".PPTX");
    EXPECT_EQ(ExtractBaseName("/d/Q1.final.PPTX"), "Q1.final");
    // The dot belongs to the folder "d.x", so the file has no extension.
    EXPECT_EQ(ExtractFileExt("/d.x/Intro"), "");
    EXPECT_EQ(ExtractBaseName("Intro"), "Intro");
    EXPECT_EQ(ExtractFilePath("Intro"), "");
}

// The test program carries pictures under :/400/201 (a PNG), 202 (empty), 203 (text).
TEST(LoadPNGFromResourceTest, GivesThePictureOrNone) {
    // The id comes first and the type second, the reverse of their order in the resource path
    // :/400/201.
    const auto picture = LoadPNGFromResource(201, 400);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->size(), QSize(12, 8));
    EXPECT_EQ(LoadPNGFromResource(201, 401), nullptr) << "another type";
    EXPECT_EQ(LoadPNGFromResource(9999), nullptr) << "an id the resources do not hold";
    EXPECT_EQ(LoadPNGFromResource(202), nullptr) << "an empty resource";
    // Bytes that are there but form no picture throw, while a missing or empty resource gives
    // null. The type is left out here, so the throw also shows that it defaults to 400.
    EXPECT_THROW(LoadPNGFromResource(203), std::runtime_error);
}

// The temporary folder depends on the environment; each case sets it up afresh.
class TempDirectoryTest : public ::testing::Test {
protected:
    // The values are copied into strings because a later setenv may invalidate the pointers that
    // getenv returned.
    void SetUp() override {
        saved_runtime = getenv("XDG_RUNTIME_DIR") ? getenv("XDG_RUNTIME_DIR") : "";
        saved_tmp = getenv("TMPDIR") ? getenv("TMPDIR") : "";
    }
    void TearDown() override {
        restore("XDG_RUNTIME_DIR", saved_runtime);
        restore("TMPDIR", saved_tmp);
    }
    // An empty string stands for a variable that wasn't set, so it is removed and not set to
    // nothing.
    static void restore(const char* name, const std::string& value) {
        if (value.empty())
            unsetenv(name);
        else
            setenv(name, value.c_str(), 1);
    }

    kavlo::test::TempDir dir;
    std::string saved_runtime, saved_tmp;
};

TEST_F(TempDirectoryTest, IsAPrivateFolderOfTheUser) {
    setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
    const std::string folder = GetTempDirectory();
    // Under XDG_RUNTIME_DIR the folder is plainly "kavlo", and the returned name ends in a slash
    // so that a file name can be appended directly.
    EXPECT_EQ(folder, dir.file("kavlo") + "/");
    struct stat st {};
    ASSERT_EQ(lstat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The mask drops the file type bits; 0700 gives the owner full access and others none.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    unsetenv("XDG_RUNTIME_DIR");
    setenv("TMPDIR", (dir.path().string() + "/").c_str(), 1);
    // TMPDIR may be shared between users, so here the folder's name carries the user's number. The
    // slash at the end of TMPDIR must not appear twice in the result.
    EXPECT_EQ(GetTempDirectory(), dir.file("kavlo-" + std::to_string(getuid())) + "/");

    // A folder that others may enter is closed again.
    chmod(folder.c_str(), 0777);
    // TMPDIR is still set at this point, so this also shows that XDG_RUNTIME_DIR comes first.
    setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
    EXPECT_EQ(GetTempDirectory(), folder);
    ASSERT_EQ(lstat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// In a shared folder another user can take the name first. A name that is no real folder must
// therefore throw, even a link that leads to one.
TEST_F(TempDirectoryTest, RefusesALinkOrAFilePlantedUnderItsName) {
    unsetenv("XDG_RUNTIME_DIR");
    setenv("TMPDIR", dir.path().c_str(), 1);
    const std::string name = dir.file("kavlo-" + std::to_string(getuid()));
    fs::create_directory(dir.file("elsewhere"));
    fs::create_directory_symlink(dir.file("elsewhere"), name);
    EXPECT_THROW(GetTempDirectory(), std::runtime_error);
    // Removes the link and not the folder it leads to, which frees the name for the second case.
    fs::remove(name);
    kavlo::test::WriteFile(name, {'x'});
    EXPECT_THROW(GetTempDirectory(), std::runtime_error);
}

TEST_F(TempDirectoryTest, SlidePictureNamesLieInItAndSpreadOverTheRange) {
    setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
    const std::string folder = GetTempDirectory();
    // Numbers have no leading zeros. The pattern would let 9999 through, so the upper limit of
    // 1023 is checked separately below.
    const std::regex shape("kavlo(0|[1-9][0-9]{0,3})\\.png");
    std::set<std::string> seen;
    for (int i = 0; i < 2000; ++i) {
        const std::string name = GetTempSlideFileName();
        // With start position 0, rfind looks only at the beginning, which makes this a test for a
        // prefix.
        ASSERT_EQ(name.rfind(folder, 0), 0u) << name;
        const std::string file = name.substr(folder.size());
        ASSERT_TRUE(std::regex_match(file, shape)) << file;
        // Skips the five letters of "kavlo"; std::stoi then stops at the dot, so "kavlo77.png"
        // gives 77.
        ASSERT_LE(std::stoi(file.substr(5)), 1023);
        seen.insert(file);
        struct stat st {};
        ASSERT_EQ(lstat(name.c_str(), &st), 0) << "the name comes with its file";
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(st.st_size, 0);
        // Gives the name back. There are 1024 names and 2000 rounds, so without this they would
        // run out.
        fs::remove(name);
    }
    // 2000 even draws from 1024 names hit about 879 different ones, so 700 leaves ample room for
    // chance, yet fails a search that starts at the same number each time.
    EXPECT_GT(seen.size(), 700u);
}

// Names in use are passed over until none is left; then the failure names the folder.
TEST_F(TempDirectoryTest, SlidePictureNamesInUseArePassedOver) {
    setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
    const std::string folder = GetTempDirectory();
    const std::string outside = dir.file("outside.txt");
    kavlo::test::WriteFile(outside, {'k'});
    for (int n = 0; n < 1024; ++n) {
        const std::string name = folder + "kavlo" + std::to_string(n) + ".png";
        // Odd numbers become links and even ones files, so both kinds must count as in use. 500 is
        // even and is left free.
        if (n % 2)
            fs::create_symlink(outside, name);
        else if (n != 500)
            kavlo::test::WriteFile(name, {'k'});
    }
    const std::string free = folder + "kavlo500.png";
    // Only one name is free, so each round has to arrive at it wherever the search begins.
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(GetTempSlideFileName(), free);
        fs::remove(free);
    }
    kavlo::test::WriteFile(free, {'k'});
    // Caught by hand, because EXPECT_THROW would check the type alone and not the text.
    try {
        const std::string name = GetTempSlideFileName();
        ADD_FAILURE() << "took " << name;
    } catch (const std::runtime_error& failure) {
        EXPECT_NE(std::string(failure.what()).find(folder), std::string::npos) << failure.what();
    }
    EXPECT_EQ(kavlo::test::ReadFile(outside), std::vector<unsigned char>{'k'});
    // Reading goes through the links as well, so links and files alike must still lead to the
    // single 'k'.
    for (const auto& entry : fs::directory_iterator(folder))
        EXPECT_EQ(kavlo::test::ReadFile(entry.path().string()), std::vector<unsigned char>{'k'})
            << entry.path();
}

} // namespace
