// The PowerPoint helpers and the module export against the real office.
#include "ExportPPTToDMUnit.h"
#include "OfficeEnvironment.h"
#include "PPTUtils.h"
#include "ServerImport.h"
#include "TestFiles.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

using namespace kavlo::automation;
using kavlo::test::OfficeEnvironment;
namespace fs = std::filesystem;

namespace {

// The defaulted comparison is what lets EXPECT_EQ compare two sizes.
struct PngSize {
    std::uint32_t width = 0, height = 0;
    bool operator==(const PngSize&) const = default;
};

// The size in a PNG's header; zeros for anything that is no PNG.
PngSize SizeOfPng(const std::vector<unsigned char>& b) {
    static const unsigned char signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // Width and height end at byte 24: 8 bytes of signature, 4 of chunk length, 4 of chunk type,
    // then 4 for each number. The length is tested first so that the other tests can't read past
    // the end of a short file.
    if (b.size() < 24 || !std::equal(signature, signature + 8, b.begin()) ||
        std::memcmp(&b[12], "IHDR", 4) != 0)
        return {};
    // PNG puts the highest byte first, so 00 00 03 C0 gives 960. The bytes are widened to unsigned
    // before the shift, because a byte of 0x80 or more shifted by 24 would reach the sign bit of
    // an int.
    auto at = [&](std::size_t i) {
        return std::uint32_t(b[i]) << 24 | std::uint32_t(b[i + 1]) << 16 | std::uint32_t(b[i + 2]) << 8 |
               b[i + 3];
    };
    return {at(16), at(20)};
}

// Keeps what the export reports, in the order it comes, and can run one action in the middle of an
// export.
class CountingProgress : public TUncountedInterface<IProgressStatus> {
public:
    void SetParams(std::int32_t p, std::int32_t mn, std::int32_t mx) override { params = {p, mn, mx}; }
    void SetStatus(std::int32_t p) override { statuses.push_back(p); }
    void ProcessMessages() override {
        ++messages;
        // The member is emptied before the action runs, so the action happens at the first call
        // only, even if it throws or leads back here.
        if (duringMessages)
            std::exchange(duringMessages, nullptr)();
    }
    void RefreshStatus() override { ++refreshes; }

    std::vector<std::int32_t> params, statuses;
    int messages = 0, refreshes = 0;
    std::function<void()> duringMessages;
};

class CoreWithOffice : public ::testing::Test {
protected:
    // The export puts its pictures into a "kavlo" folder below XDG_RUNTIME_DIR, so each test finds
    // them in its own folder and can count what is left.
    void SetUp() override {
        setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
        fs::create_directory(dir.file("Modules"));
    }

    // ByRef refers to a variable, so the path is first put into a local Variant that lasts until
    // the call is over.
    Variant openHidden(const std::string& path) {
        Variant name = path;
        return ppt.get("Presentations").call("Open", Variant::ByRef(name), Named("WithWindow", false));
    }

    // A folder that was never made counts as empty, as an export can fail before it needs one.
    bool temporaryFolderEmpty() const {
        return !fs::exists(dir.file("kavlo")) || fs::is_empty(dir.file("kavlo"));
    }

    kavlo::test::TempDir dir;
    Variant ppt = GetActiveOleObject("PowerPoint.Application");
};

class WholeExport : public CoreWithOffice, public ::testing::WithParamInterface<const char*> {};

// Looks at one export from three sides: the progress calls it made, the module as the library
// reads it back, and the tables in the module's file. The parameter is the extension of the deck,
// which selects the format.
TEST_P(WholeExport, GivesAModuleWithEveryPictureAndAllSlides) {
    const std::string deck = dir.file(std::string("Talk.") + GetParam());
    fs::copy_file(OfficeEnvironment::deck("deck", GetParam()), deck);
    const std::string moduleFile = dir.file("Modules/Talk.kavlo");
    Variant presentation = openHidden(deck);
    CountingProgress progress;
    ExportPresToDesignerModule(presentation, moduleFile, &progress);

    // One SetParams call, then one SetStatus for each of the four slides, counted from 1.
    EXPECT_EQ(progress.params, (std::vector<std::int32_t>{0, 0, 4}));
    EXPECT_EQ(progress.statuses, (std::vector<std::int32_t>{1, 2, 3, 4}));
    // An exact count, three for each slide on average, so a change in how often the export lets
    // messages through shows up here.
    EXPECT_EQ(progress.messages, 12);
    EXPECT_TRUE(temporaryFolderEmpty());

    const std::int32_t module = CreateDesignerModule();
    const std::int32_t file = OpenDesignerModuleFile(moduleFile.c_str());
    ASSERT_GT(file, 0);
    ASSERT_EQ(ReadDesignerModuleFromFile(module, file), 1);
    for (int slide = 1; slide <= 4; ++slide) {
        const TSlideInfo* info = FindSlideInfo(module, slide);
        ASSERT_NE(info, nullptr) << slide;
        const std::string stored = dir.file("stored.png");
        // Info2 and Info3 are handed on just as the module gives them; together they tell the
        // library which picture to take from the file.
        ASSERT_EQ(ExtractSlideFromFile(file, stored.c_str(), info->Info2, info->Info3), 1);
        // The office's own export of the slide, without a size, gives the default size.
        Variant direct = dir.file("direct.png");
        presentation.get("Slides").call("Item", slide).call("Export", Variant::ByRef(direct), "png");
        const PngSize size = SizeOfPng(kavlo::test::ReadFile(stored));
        // Two files that are no PNGs would both have the size 0 x 0 and pass as equal, so the
        // comparison below needs this check beside it.
        EXPECT_GT(size.width, 0u) << "slide " << slide << " is a PNG";
        EXPECT_EQ(size, SizeOfPng(kavlo::test::ReadFile(direct.toString()))) << slide;
    }
    EXPECT_EQ(FindSlideInfo(module, 5), nullptr);
    CloseDesignerModuleFile(file);
    DestroyDesignerModule(module);
    presentation.call("Close");

    // The descriptions the module keeps, as its file holds them.
    sqlite3* db = nullptr;
    // The library has closed the file by now. Opening read-only neither changes the file nor
    // creates it if it is missing.
    ASSERT_EQ(sqlite3_open_v2(moduleFile.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    // The inner query gathers the slide numbers of show 1 into one text, so a single row carries
    // everything that is checked.
    sqlite3_prepare_v2(db,
                       "SELECT presentation_path, module.slide_count, slide_show_count, name, "
                       "(SELECT group_concat(slide_index) FROM slide_show_entry WHERE show = 1) "
                       "FROM module, slide_show WHERE show = 1",
                       -1, &s, nullptr);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW) << sqlite3_errmsg(db);
    // The path is stored relative to the module's own folder: from Modules/ it is one step up to
    // the deck, as in "../Talk.pptx".
    EXPECT_EQ(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)),
              "../" + fs::path(deck).filename().string());
    EXPECT_EQ(sqlite3_column_int(s, 1), 4);
    EXPECT_EQ(sqlite3_column_int(s, 2), 3) << "two custom shows and all slides";
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(s, 3)), "All slides");
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(s, 4)), "1,2,3,4");
    // The column texts belong to the statement and end with it, so they are compared before this.
    sqlite3_finalize(s);
    sqlite3_close(db);
}

INSTANTIATE_TEST_SUITE_P(Formats, WholeExport, ::testing::Values("pptx", "ppt", "odp"));

// The presentation disappears at the first ProcessMessages, while the export is still under way.
// The error has to reach the caller, and neither a partly written module nor a picture may stay
// behind.
TEST_F(CoreWithOffice, APresentationClosedDuringTheExportFailsIt) {
    const std::string deck = dir.file("Talk.pptx");
    fs::copy_file(OfficeEnvironment::deck("deck", "pptx"), deck);
    Variant presentation = openHidden(deck);
    CountingProgress progress;
    // Holds the presentation by reference; the export ends before that variable does.
    progress.duringMessages = [&] { presentation.call("Close"); };
    const std::string moduleFile = dir.file("Talk.kavlo");
    EXPECT_THROW(ExportPresToDesignerModule(presentation, moduleFile, &progress), AutomationError);
    EXPECT_FALSE(fs::exists(moduleFile));
    EXPECT_TRUE(temporaryFolderEmpty());
}

// What may lie under the picture names before an export: links to a file outside, in a
// folder that was left open to others, or files of the user's own under every name but one.
struct Planted {
    // Also serves as the test's name, so it may hold only characters that GoogleTest accepts
    // there.
    const char* what;
    bool links;
    fs::perms folderMode;
    int freeNumber; // -1: every name is taken
};

class PlantedPictureNames : public CoreWithOffice, public ::testing::WithParamInterface<Planted> {};

// The two rows end differently. Links in an open folder are cleared away, which frees their names.
// The user's own files are passed over, so the pictures of all four slides have to go through the
// one free name in turn, each deleted before the next is made.
TEST_P(PlantedPictureNames, TheExportWritesOnlyPicturesItMadeItself) {
    const Planted& planted = GetParam();
    const std::string folder = dir.file("kavlo");
    fs::create_directory(folder);
    const std::vector<unsigned char> keep{'k', 'e', 'e', 'p'};
    const std::string outside = dir.file("outside.txt");
    kavlo::test::WriteFile(outside, keep);
    for (int n = 0; n < 1024; ++n) {
        const std::string name = folder + "/kavlo" + std::to_string(n) + ".png";
        // -1 equals no n, so 1024 names are planted; with 77 the loop skips kavlo77.png and plants
        // 1023.
        if (n == planted.freeNumber)
            continue;
        if (planted.links)
            fs::create_symlink(outside, name);
        else
            kavlo::test::WriteFile(name, keep);
    }
    // Set after planting, and by changing the mode of the existing folder, so the process's umask
    // takes nothing away from fs::perms::all.
    fs::permissions(folder, planted.folderMode);

    const std::string deck = dir.file("Talk.pptx");
    fs::copy_file(OfficeEnvironment::deck("deck", "pptx"), deck);
    Variant presentation = openHidden(deck);
    const std::string moduleFile = dir.file("Talk.kavlo");
    CountingProgress progress;
    ExportPresToDesignerModule(presentation, moduleFile, &progress);
    presentation.call("Close");

    EXPECT_EQ(kavlo::test::ReadFile(outside), keep) << "nothing written through a link";
    int left = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        ++left;
        // Looks at the entry itself. The content check below follows links and would find the
        // expected bytes in outside.txt too.
        EXPECT_FALSE(entry.is_symlink()) << entry.path();
        EXPECT_EQ(kavlo::test::ReadFile(entry.path().string()), keep) << entry.path();
    }
    EXPECT_EQ(left, planted.links ? 0 : 1023) << "links removed, the user's own files kept, pictures deleted";

    const std::int32_t module = CreateDesignerModule();
    const std::int32_t file = OpenDesignerModuleFile(moduleFile.c_str());
    ASSERT_EQ(ReadDesignerModuleFromFile(module, file), 1);
    // Names in use must not cost a picture: each slide still has to be in the module.
    for (int slide = 1; slide <= 4; ++slide) {
        const TSlideInfo* info = FindSlideInfo(module, slide);
        ASSERT_NE(info, nullptr) << slide;
        const std::string stored = dir.file("stored.png");
        ASSERT_EQ(ExtractSlideFromFile(file, stored.c_str(), info->Info2, info->Info3), 1);
        EXPECT_GT(SizeOfPng(kavlo::test::ReadFile(stored)).width, 0u) << "slide " << slide;
    }
    CloseDesignerModuleFile(file);
    DestroyDesignerModule(module);
}

INSTANTIATE_TEST_SUITE_P(Names, PlantedPictureNames,
                         ::testing::Values(Planted{"LinksInAnOpenFolder", true, fs::perms::all, -1},
                                           Planted{"OwnFilesUnderAllButOneName", false, fs::perms::owner_all,
                                                   77}),
                         [](const auto& info) { return std::string(info.param.what); });

// With no free name the export of even one slide has to throw, since going on would mean
// overwriting a file it didn't make.
TEST_F(CoreWithOffice, EveryPictureNameInUseFailsTheExportNamingTheFolder) {
    const std::string folder = dir.file("kavlo");
    fs::create_directory(folder);
    fs::permissions(folder, fs::perms::owner_all);
    for (int n = 0; n < 1024; ++n)
        kavlo::test::WriteFile(folder + "/kavlo" + std::to_string(n) + ".png", {'k'});
    Variant presentation = openHidden(OfficeEnvironment::deck("deck", "odp"));
    std::string picture;
    try {
        // Exports a single slide directly, so the failure is seen without the module export around
        // it.
        ExportSlideImage(presentation.get("Slides").call("Item", 1), picture);
        ADD_FAILURE() << "a picture was written to " << picture;
    } catch (const std::runtime_error& failure) {
        EXPECT_NE(std::string(failure.what()).find(folder), std::string::npos) << failure.what();
    }
    presentation.call("Close");
    // Adds 1 for each file that still holds just 'k'; a lost or altered file keeps the sum below
    // 1024.
    int unchanged = 0;
    for (const auto& entry : fs::directory_iterator(folder))
        unchanged += kavlo::test::ReadFile(entry.path().string()) == std::vector<unsigned char>{'k'};
    EXPECT_EQ(unchanged, 1024);
}

// The search goes by the file that a name leads to: other spellings of the same path find the
// deck, while an equal name in another folder doesn't.
TEST_F(CoreWithOffice, FindsOnlyTheOpenDeckThatIsTheFileItself) {
    const std::string open = dir.file("Intro.pptx"), other = dir.file("Modules/Intro.pptx");
    fs::copy_file(OfficeEnvironment::deck("plain", "pptx"), open);
    fs::copy_file(OfficeEnvironment::deck("deck", "pptx"), other);
    Variant presentation = openHidden(open);
    // The current folder is shared by the whole process, so it is kept here and put back after the
    // cases; the relative names among them need the test's folder.
    const fs::path saved = fs::current_path();
    fs::current_path(dir.path());

    struct Case {
        std::string fileName;
        bool found;
    };
    const std::vector<Case> cases = {
        {open, true},
        {"Intro.pptx", true}, // against the current folder
        {dir.file("Modules/../Intro.pptx"), true},
        {other, false}, // the same name in another folder
        {"Modules/Intro.pptx", false},
        {dir.file("Intro.ppt"), false},
        // The user's own deck: its .odp name is compared whole, so it is never taken for
        // a presentation file, not even its own.
        {OfficeEnvironment::deck("users-deck", "odp"), false},
        {"/somewhere/else/users-deck.pptx", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileName);
        // Starts with a value so that a search without a result has to clear it; left untouched,
        // it would count as found.
        Variant found = Variant("stale");
        FindOpenPresentation(ppt, c.fileName, found);
        EXPECT_EQ(found.isEmpty(), !c.found);
        // EXPECT_EQ lets the test run on after a failure, so an empty result is kept away from get
        // here.
        if (c.found && !found.isEmpty()) {
            // The office gives the absolute path, whichever spelling was asked for.
            EXPECT_EQ(found.get("FullName").toString(), open);
        }
    }
    fs::current_path(saved);
    presentation.call("Close");
}

TEST_F(CoreWithOffice, ExportsASlideToATemporaryPicture) {
    Variant presentation = openHidden(OfficeEnvironment::deck("deck", "odp"));
    std::string picture;
    ExportSlideImage(presentation.get("Slides").call("Item", 2), picture);
    EXPECT_EQ(fs::path(picture).parent_path(), fs::path(dir.file("kavlo")));
    EXPECT_GT(SizeOfPng(kavlo::test::ReadFile(picture)).width, 0u);
    struct stat st {};
    // lstat describes a link and not its target, so a picture reached through a link would fail
    // the next check.
    ASSERT_EQ(lstat(picture.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_uid, getuid());
    // ExportSlideImage leaves the picture to its caller. It is removed here, or the folder
    // couldn't be empty at the end.
    fs::remove(picture);

    // A slide the office can no longer export leaves no picture behind.
    const Variant gone = presentation.get("Slides").call("Item", 1);
    presentation.call("Close");
    EXPECT_THROW(ExportSlideImage(gone, picture), AutomationError);
    EXPECT_TRUE(temporaryFolderEmpty());
}

} // namespace
