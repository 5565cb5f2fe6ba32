/*
 * Checks module files from creation to extraction: what a conversion stores, when the file appears
 * under its own name, and which pictures and files are refused. A conversion creates the file,
 * writes the module, adds slides and writes the module again; until that last write the content is
 * staged under the name plus ".partial", and the close moves a complete one into place or drops an
 * incomplete one. Adding a slide gives three numbers, which go into the module and are later
 * handed back to extract the picture. Some tests read or change the SQLite file directly, to see
 * what is stored or to damage it.
 */
#include "ServerTestSupport.h"

#include <gtest/gtest.h>

#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

using namespace kavlo::test;
namespace fs = std::filesystem;

namespace {

// Gives each test its own folder and a module name in it; the file is not created until a test
// does so.
class ModuleFileTest : public ::testing::Test {
protected:
    // The seed names the file and the width does not, so a second call with the same seed writes
    // over the first picture.
    std::string png(int seed, std::uint32_t width = 40) {
        const std::string path = dir.file("slide" + std::to_string(seed) + ".png");
        WriteFile(path, MakePng(width, 30, static_cast<std::uint32_t>(seed)));
        return path;
    }

    // Must stay declared before moduleFile, whose initializer calls dir.file(); members are
    // initialized in the order they are declared.
    TempDir dir;
    std::string moduleFile = dir.file("Q3.kavlo");
};

TEST_F(ModuleFileTest, RoundTripOfAWholeConversion) {
    WriteModule(dir, moduleFile, 3);
    EXPECT_TRUE(fs::exists(moduleFile));
    // The close has moved the staged file to its final name, so nothing may be left under the
    // staging name.
    EXPECT_FALSE(fs::exists(moduleFile + ".partial"));

    const std::int32_t module = CreateDesignerModule();
    const std::int32_t file = OpenDesignerModuleFile(moduleFile.c_str());
    ASSERT_GT(file, 0);
    ASSERT_EQ(ReadDesignerModuleFromFile(module, file), 1);
    for (int i = 1; i <= 3; ++i) {
        const TSlideInfo* info = FindSlideInfo(module, i);
        ASSERT_NE(info, nullptr) << i;
        EXPECT_EQ(info->SlideIndex, i);
        // The same name serves for all three slides, so from the second pass on the extraction
        // also has to replace a picture that is already there.
        const std::string out = dir.file("out.png");
        // Info2 is the number under which the picture is stored, and Info3 has to match that
        // picture or nothing is extracted.
        ASSERT_EQ(ExtractSlideFromFile(file, out.c_str(), info->Info2, info->Info3), 1);
        EXPECT_EQ(ReadFile(out), MakePng(16, 8, static_cast<std::uint32_t>(i))) << "slide " << i;
        // Info1 is the picture's size in bytes.
        EXPECT_EQ(info->Info1, static_cast<std::int32_t>(ReadFile(out).size()));
    }
    // Slides run from 1 to 3 here; a lookup on either side of that range gives null.
    EXPECT_EQ(FindSlideInfo(module, 4), nullptr);
    EXPECT_EQ(FindSlideInfo(module, 0), nullptr);
    CloseDesignerModuleFile(file);
    DestroyDesignerModule(module);
}

TEST_F(ModuleFileTest, ModuleDescriptionsSurviveTheFile) {
    const std::int32_t module = CreateDesignerModule();
    // The largest 32-bit value shows that the number is not narrowed on its way through the calls.
    // The counts 2 and 3 do not match what is set below, and they are stored as given.
    SetDesignerModuleParams(module, 2147483647, "../Talks/Q3.pptx", 2, 3);
    SetSlideShowInfoParams(module, 1, 2147483647, "All slides", 2, 1);
    SetSlideShowInfoIndices(module, 1, 1, 1);
    SetSlideShowInfoIndices(module, 1, 2, 2);
    // Slide 2 is set without a slide 1, so gaps in the numbering are allowed.
    SetSlideInfoParams(module, 2, 2, 10, 20, 30);
    const std::int32_t file = CreateDesignerModuleFile(moduleFile.c_str());
    ASSERT_EQ(WriteDesignerModuleToFile(module, file), 1);
    // The second write without slides in between marks the module complete; without it the close
    // would drop the file and the SQL check below would find nothing.
    ASSERT_EQ(WriteDesignerModuleToFile(module, file), 1);

    // Reading replaces what the module held, and FindSlideInfo sees the file's slides.
    const std::int32_t copy = CreateDesignerModule();
    // Slide 7 is not in the file, so it can be told afterwards whether the old content was
    // replaced or merely added to.
    SetSlideInfoParams(copy, 7, 7, 1, 1, 1);
    ASSERT_EQ(ReadDesignerModuleFromFile(copy, file), 1);
    EXPECT_EQ(FindSlideInfo(copy, 7), nullptr);
    const TSlideInfo* info = FindSlideInfo(copy, 2);
    ASSERT_NE(info, nullptr);
    // Comparing two vectors puts the four values into one check, which prints them together when
    // it fails.
    EXPECT_EQ((std::vector{info->Info1, info->Info2, info->Info3, info->SlideIndex2}),
              (std::vector{10, 20, 30, 2}));
    ASSERT_EQ(CloseDesignerModuleFile(file), 1);

    // The module's own texts and counts, as the raw file records them.
    sqlite3* db = nullptr;
    // Opened after the handle is closed, because the file stands under this name only from then
    // on.
    sqlite3_open(moduleFile.c_str(), &db);
    sqlite3_stmt* s = nullptr;
    // The join has no condition, yet it gives a single row because one module and one show were
    // stored. The inner query joins the show's two slide indices into "1,2".
    sqlite3_prepare_v2(db,
                       "SELECT presentation_path, module.slide_count, slide_show_count, name, "
                       "(SELECT group_concat(slide_index) FROM slide_show_entry) FROM module, slide_show",
                       -1, &s, nullptr);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW) << sqlite3_errmsg(db);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)), "../Talks/Q3.pptx");
    EXPECT_EQ(sqlite3_column_int(s, 1), 2);
    EXPECT_EQ(sqlite3_column_int(s, 2), 3);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(s, 3)), "All slides");
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(s, 4)), "1,2");
    // The text pointers belong to the statement and end with it, so the comparisons have to come
    // before this call.
    sqlite3_finalize(s);
    sqlite3_close(db);
    DestroyDesignerModule(module);
    DestroyDesignerModule(copy);
}

TEST_F(ModuleFileTest, AModuleAppearsOnlyWhenComplete) {
    const std::int32_t module = CreateDesignerModule();
    std::int32_t file = CreateDesignerModuleFile(moduleFile.c_str());
    ASSERT_GT(file, 0);
    // The first of the two module writes. It opens the conversion and does not yet make the module
    // complete.
    WriteDesignerModuleToFile(module, file);
    std::int32_t a, b, c;
    ASSERT_EQ(WriteSlideToFile(file, png(1).c_str(), &a, &b, &c), 1);
    EXPECT_FALSE(fs::exists(moduleFile));
    // Pictures are readable through the handle before the module is complete.
    EXPECT_EQ(ExtractSlideFromFile(file, dir.file("early.png").c_str(), b, c), 1);
    // A slide after the last module write: the conversion did not finish.
    EXPECT_EQ(CloseDesignerModuleFile(file), 0);
    EXPECT_FALSE(fs::exists(moduleFile));
    // Closing an unfinished conversion also removes its staging file, so the next one starts
    // clean.
    EXPECT_FALSE(fs::exists(moduleFile + ".partial"));

    // Written once and closed: the conversion stopped after its first step.
    file = CreateDesignerModuleFile(moduleFile.c_str());
    // One write and no slide: the module counts as unfinished although nothing is missing from it,
    // because the second write is the sign of completion.
    WriteDesignerModuleToFile(module, file);
    EXPECT_EQ(CloseDesignerModuleFile(file), 0);
    EXPECT_FALSE(fs::exists(moduleFile));

    // A module without slides is complete after its second write.
    file = CreateDesignerModuleFile(moduleFile.c_str());
    WriteDesignerModuleToFile(module, file);
    // No slide came after the first write, and this second one still counts as the closing write.
    WriteDesignerModuleToFile(module, file);
    EXPECT_EQ(CloseDesignerModuleFile(file), 1);
    EXPECT_TRUE(fs::exists(moduleFile));
    DestroyDesignerModule(module);
}

TEST_F(ModuleFileTest, ALeftoverIsReplacedButOneInUseIsNot) {
    // Four letters are no database, so the create can succeed only by replacing this file and not
    // by opening it.
    WriteFile(moduleFile + ".partial", {'l', 'e', 'f', 't'});
    // SQLite looks for a journal under the database's name plus "-journal", so one that belonged
    // to the leftover must not be found beside the new file.
    WriteFile(moduleFile + ".partial-journal", {'j'});
    std::int32_t file = CreateDesignerModuleFile(moduleFile.c_str());
    ASSERT_GT(file, 0);
    EXPECT_FALSE(fs::exists(moduleFile + ".partial-journal"));

    // Another writer (here a second lock on the same name) still holds it.
    EXPECT_EQ(CreateDesignerModuleFile(moduleFile.c_str()), 0);
    // The refused second create must not have disturbed the first writer, which now finishes
    // normally.
    const std::int32_t module = CreateDesignerModule();
    WriteDesignerModuleToFile(module, file);
    WriteDesignerModuleToFile(module, file);
    EXPECT_EQ(CloseDesignerModuleFile(file), 1);
    DestroyDesignerModule(module);

    // A new conversion of an existing module replaces it only when it completes.
    const auto old = ReadFile(moduleFile);
    // No write follows this create, so the close drops the staged file and the module keeps its
    // bytes.
    file = CreateDesignerModuleFile(moduleFile.c_str());
    EXPECT_EQ(ReadFile(moduleFile), old);
    CloseDesignerModuleFile(file);
    EXPECT_EQ(ReadFile(moduleFile), old);
}

// A module named through a link: the linked file gets the new module, the link stays.
TEST_F(ModuleFileTest, AModuleThatIsALinkIsReplacedThroughIt) {
    fs::create_directory(dir.file("store"));
    const std::string stored = dir.file("store/Q3.kavlo");
    WriteModule(dir, stored, 1);
    // The link holds a relative path, which counts from the link's own folder and not from the
    // folder the tests run in.
    fs::create_symlink("store/Q3.kavlo", moduleFile);
    // Three slides against the one stored before, so that slide 3 exists in the new module alone.
    WriteModule(dir, moduleFile, 3);
    ASSERT_TRUE(fs::is_symlink(moduleFile));
    EXPECT_EQ(fs::read_symlink(moduleFile), "store/Q3.kavlo");
    const std::int32_t module = CreateDesignerModule();
    // Opened by its real name and not through the link, to show that the new content arrived in
    // the linked file.
    const std::int32_t file = OpenDesignerModuleFile(stored.c_str());
    ASSERT_GT(file, 0);
    ASSERT_EQ(ReadDesignerModuleFromFile(module, file), 1);
    EXPECT_NE(FindSlideInfo(module, 3), nullptr);
    CloseDesignerModuleFile(file);
    DestroyDesignerModule(module);
    // The staging file belongs beside the file the link points to, so that is where a leftover
    // would be.
    EXPECT_FALSE(fs::exists(stored + ".partial"));
}

TEST_F(ModuleFileTest, PicturesThatAreNoPngAreRefused) {
    const std::int32_t file = CreateDesignerModuleFile(moduleFile.c_str());
    auto good = MakePng(10, 10, 1);
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
    };
    // The cut of 5 bytes falls into the closing IEND chunk, whose last 12 bytes are length, type
    // and CRC. The first 8 bytes of a PNG are its signature, so the last case has no chunk at all.
    std::vector<Case> cases = {
        {"text", {'h', 'e', 'l', 'l', 'o'}},
        {"empty", {}},
        {"truncated", {good.begin(), good.end() - 5}},
        {"trailing bytes", good},
        {"bad chunk crc", good},
        {"signature only", {good.begin(), good.begin() + 8}},
    };
    // Each case holds its own copy of the picture, so these two edits do not touch good or the
    // other cases.
    cases[3].bytes.push_back(0);
    // The signature takes 8 bytes, and the chunk's length and type take 4 each, so its data starts
    // at byte 16. The width fills bytes 16 to 19, and byte 20 is the first of the height, which no
    // longer matches the chunk's CRC.
    cases[4].bytes[20] ^= 0xff; // inside IHDR
    for (const Case& c : cases) {
        WriteFile(dir.file("bad.png"), c.bytes);
        std::int32_t a = -1, b = -1, d = -1;
        EXPECT_EQ(WriteSlideToFile(file, dir.file("bad.png").c_str(), &a, &b, &d), 0) << c.name;
        // A refused picture leaves the outputs unset, so a caller cannot take their values for
        // those of a stored slide.
        EXPECT_EQ(a, -1) << c.name;
    }
    std::int32_t a, b, d;
    EXPECT_EQ(WriteSlideToFile(file, dir.file("missing.png").c_str(), &a, &b, &d), 0);
    EXPECT_EQ(WriteSlideToFile(file, png(1).c_str(), nullptr, &b, &d), 0);
    // After all these refusals the same handle still takes a good picture.
    EXPECT_EQ(WriteSlideToFile(file, png(1).c_str(), &a, &b, &d), 1);
    CloseDesignerModuleFile(file);
}

TEST_F(ModuleFileTest, ADamagedOrUnknownPictureIsNotWrittenOut) {
    WriteModule(dir, moduleFile, 2);
    const std::int32_t module = CreateDesignerModule();
    std::int32_t file = OpenDesignerModuleFile(moduleFile.c_str());
    ReadDesignerModuleFromFile(module, file);
    // A copy, because the pointer leads into the module, while the values are needed here through
    // several later steps.
    const TSlideInfo info = *FindSlideInfo(module, 1);
    const std::string out = dir.file("out.png");
    // The picture number is right and one bit of the other value is wrong: 6 would become 7, and 7
    // would become 6. The number alone does not release a picture.
    EXPECT_EQ(ExtractSlideFromFile(file, out.c_str(), info.Info2, info.Info3 ^ 1), 0);
    // Adding 100 gives a number that neither of the two stored pictures has.
    EXPECT_EQ(ExtractSlideFromFile(file, out.c_str(), info.Info2 + 100, info.Info3), 0);
    EXPECT_FALSE(fs::exists(out));
    CloseDesignerModuleFile(file);

    // One byte of the stored picture changes on disk.
    ExecOnFile(moduleFile, "UPDATE picture SET data = CAST(substr(data, 1, 40) || 'X' || substr(data, 42) "
                           "AS BLOB) WHERE number = " + std::to_string(info.Info2));
    // The edit keeps bytes 1 to 40 and everything from 42 on, so the size stays the same and byte
    // 41 alone differs. The file still opens; the damage shows when the picture is extracted.
    file = OpenDesignerModuleFile(moduleFile.c_str());
    ASSERT_GT(file, 0);
    EXPECT_EQ(ExtractSlideFromFile(file, out.c_str(), info.Info2, info.Info3), 0);
    EXPECT_FALSE(fs::exists(out));
    // The module keeps the descriptions it read although that file handle is closed, and the
    // damage to picture 1 does not spread to this one.
    const TSlideInfo second = *FindSlideInfo(module, 2);
    EXPECT_EQ(ExtractSlideFromFile(file, out.c_str(), second.Info2, second.Info3), 1);
    CloseDesignerModuleFile(file);
    DestroyDesignerModule(module);
}

// Runs one test body over a table of damages, each of which builds the bad file from a valid one
// or from nothing.
class DamagedModuleTest : public ::testing::TestWithParam<Damage> {};

TEST_P(DamagedModuleTest, IsRefused) {
    TempDir dir;
    const std::string valid = dir.file("valid.kavlo");
    WriteModule(dir, valid, 5);
    const std::string path = dir.file("damaged.kavlo");
    GetParam().make(dir, valid, path);

    const std::int32_t module = CreateDesignerModule();
    // A mark with known values, which the refused read must leave in place.
    SetSlideInfoParams(module, 1, 1, 1, 2, 3);
    const std::int32_t file = OpenDesignerModuleFile(path.c_str());
    // Some damage is noticed on opening and some not before reading; either is a refusal, so the
    // test accepts a handle here but no successful read.
    if (file != 0) {
        EXPECT_EQ(ReadDesignerModuleFromFile(module, file), 0);
        CloseDesignerModuleFile(file);
    }
    const TSlideInfo* kept = FindSlideInfo(module, 1);
    ASSERT_NE(kept, nullptr) << "a refused read leaves the module as it was";
    EXPECT_EQ(kept->Info3, 3);
    DestroyDesignerModule(module);
}

// Each make function gets the test's folder, a valid module and the path to fill. The damages go
// from a broken file, through a sound database of the wrong kind or version, to a module whose
// rows contradict one another.
const Damage kDamages[] = {
    {"Empty", [](auto&, auto&, auto& p) { WriteFile(p, {}); }},
    {"TruncatedToHalf",
     [](auto&, auto& v, auto& p) {
         auto b = ReadFile(v);
         b.resize(b.size() / 2);
         WriteFile(p, b);
     }},
    {"PlanFile",
     [](auto&, auto&, auto& p) {
         TDesigner* d = CreateDesigner();
         const auto f = CreateDesignerFile(p.c_str());
         // The write is needed because a new plan appears under its name with its first write.
         WriteDesignerToFile(d, f);
         CloseDesignerFile(f);
         DestroyDesigner(d);
     }},
    {"NewerVersion",
     [](auto&, auto& v, auto& p) {
         fs::copy_file(v, p);
         // The tables stay intact, so the version number in the header is the sole reason to
         // refuse this file.
         ExecOnFile(p, "PRAGMA user_version=9");
     }},
    {"MissingTable",
     [](auto&, auto& v, auto& p) {
         fs::copy_file(v, p);
         ExecOnFile(p, "DROP TABLE slide_show_entry");
     }},
    {"ShowEntryOfUnknownShow",
     [](auto&, auto& v, auto& p) {
         fs::copy_file(v, p);
         // The new row names show 5, which the module does not describe.
         ExecOnFile(p, "INSERT INTO slide_show_entry VALUES (5, 1, 1, 1)");
     }},
    {"SlideIndexBelowOne",
     [](auto&, auto& v, auto& p) {
         fs::copy_file(v, p);
         // Negating turns slides 1 to 5 into -1 to -5: still distinct, but below the first valid
         // index.
         ExecOnFile(p, "UPDATE slide SET slide_index = -slide_index");
     }},
};

// GoogleTest allows letters, digits and underscores in these names, so the damage names have to do
// without spaces.
INSTANTIATE_TEST_SUITE_P(Files, DamagedModuleTest, ::testing::ValuesIn(kDamages),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

// The extraction writes into the file it is named, whether new or made empty for it, but
// never through a link in its place.
TEST_F(ModuleFileTest, APictureIsWrittenIntoItsOwnFileButNeverThroughALink) {
    WriteModule(dir, moduleFile, 1);
    const std::int32_t module = CreateDesignerModule();
    const std::int32_t file = OpenDesignerModuleFile(moduleFile.c_str());
    ReadDesignerModuleFromFile(module, file);
    const TSlideInfo info = *FindSlideInfo(module, 1);
    // Known bytes outside the extraction, to prove that the refused call did not even empty the
    // file.
    const std::vector<unsigned char> keep{'k', 'e', 'e', 'p'};
    const std::string outside = dir.file("outside.txt");
    WriteFile(outside, keep);

    const std::string fresh = dir.file("fresh.png"), empty = dir.file("empty.png"),
                      link = dir.file("link.png");
    // Stands for a caller that creates the output file first and then has it filled.
    WriteFile(empty, {});
    fs::create_symlink(outside, link);
    EXPECT_EQ(ExtractSlideFromFile(file, fresh.c_str(), info.Info2, info.Info3), 1);
    EXPECT_EQ(ReadFile(fresh), MakePng(16, 8, 1));
    EXPECT_EQ(ExtractSlideFromFile(file, empty.c_str(), info.Info2, info.Info3), 1);
    EXPECT_EQ(ReadFile(empty), MakePng(16, 8, 1));
    EXPECT_EQ(ExtractSlideFromFile(file, link.c_str(), info.Info2, info.Info3), 0);
    // The return value alone would not show this: a file opened through the link could have been
    // cut to nothing before the refusal.
    EXPECT_EQ(ReadFile(outside), keep);
    EXPECT_TRUE(fs::is_symlink(link));
    CloseDesignerModuleFile(file);
    DestroyDesignerModule(module);
}

} // namespace
