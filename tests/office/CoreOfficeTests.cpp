// The PowerPoint helpers and the module export against the real office.
#include "ExportPPTToDMUnit.h"
#include "OfficeEnvironment.h"
#include "PPTUtils.h"
#include "ServerImport.h"
#include "TestFiles.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

using namespace kavlo::automation;
using kavlo::test::OfficeEnvironment;
namespace fs = std::filesystem;

namespace {

struct PngSize {
    std::uint32_t width = 0, height = 0;
    bool operator==(const PngSize&) const = default;
};

// The size in a PNG's header; zeros for anything that is no PNG.
PngSize SizeOfPng(const std::vector<unsigned char>& b) {
    static const unsigned char signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (b.size() < 24 || !std::equal(signature, signature + 8, b.begin()) ||
        std::memcmp(&b[12], "IHDR", 4) != 0)
        return {};
    auto at = [&](std::size_t i) {
        return std::uint32_t(b[i]) << 24 | std::uint32_t(b[i + 1]) << 16 | std::uint32_t(b[i + 2]) << 8 |
               b[i + 3];
    };
    return {at(16), at(20)};
}

class CountingProgress : public TUncountedInterface<IProgressStatus> {
public:
    void SetParams(std::int32_t p, std::int32_t mn, std::int32_t mx) override { params = {p, mn, mx}; }
    void SetStatus(std::int32_t p) override { statuses.push_back(p); }
    void ProcessMessages() override {
        ++messages;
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
    void SetUp() override {
        setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
        fs::create_directory(dir.file("Modules"));
    }

    Variant openHidden(const std::string& path) {
        Variant name = path;
        return ppt.get("Presentations").call("Open", Variant::ByRef(name), Named("WithWindow", false));
    }

    bool temporaryFolderEmpty() const {
        return !fs::exists(dir.file("kavlo")) || fs::is_empty(dir.file("kavlo"));
    }

    kavlo::test::TempDir dir;
    Variant ppt = GetActiveOleObject("PowerPoint.Application");
};

class WholeExport : public CoreWithOffice, public ::testing::WithParamInterface<const char*> {};

TEST_P(WholeExport, GivesAModuleWithEveryPictureAndAllSlides) {
    const std::string deck = dir.file(std::string("Talk.") + GetParam());
    fs::copy_file(OfficeEnvironment::deck("deck", GetParam()), deck);
    const std::string moduleFile = dir.file("Modules/Talk.kavlo");
    Variant presentation = openHidden(deck);
    CountingProgress progress;
    ExportPresToDesignerModule(presentation, moduleFile, &progress);

    EXPECT_EQ(progress.params, (std::vector<std::int32_t>{0, 0, 4}));
    EXPECT_EQ(progress.statuses, (std::vector<std::int32_t>{1, 2, 3, 4}));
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
        ASSERT_EQ(ExtractSlideFromFile(file, stored.c_str(), info->Info2, info->Info3), 1);
        // The office's own export of the slide, without a size, gives the default size.
        Variant direct = dir.file("direct.png");
        presentation.get("Slides").call("Item", slide).call("Export", Variant::ByRef(direct), "png");
        const PngSize size = SizeOfPng(kavlo::test::ReadFile(stored));
        EXPECT_GT(size.width, 0u) << "slide " << slide << " is a PNG";
        EXPECT_EQ(size, SizeOfPng(kavlo::test::ReadFile(direct.toString()))) << slide;
    }
    EXPECT_EQ(FindSlideInfo(module, 5), nullptr);
    CloseDesignerModuleFile(file);
    DestroyDesignerModule(module);
    presentation.call("Close");

    // The descriptions the module keeps, as its file holds them.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(moduleFile.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT presentation_path, module.slide_count, slide_show_count, name, "
                       "(SELECT group_concat(slide_index) FROM slide_show_entry WHERE show = 1) "
                       "FROM module, slide_show WHERE show = 1",
                       -1, &s, nullptr);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW) << sqlite3_errmsg(db);
    EXPECT_EQ(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)),
              "../" + fs::path(deck).filename().string());
    EXPECT_EQ(sqlite3_column_int(s, 1), 4);
    EXPECT_EQ(sqlite3_column_int(s, 2), 3) << "two custom shows and all slides";
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(s, 3)), "All slides");
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(s, 4)), "1,2,3,4");
    sqlite3_finalize(s);
    sqlite3_close(db);
}

INSTANTIATE_TEST_SUITE_P(Formats, WholeExport, ::testing::Values("pptx", "ppt", "odp"));

TEST_F(CoreWithOffice, APresentationClosedDuringTheExportFailsIt) {
    const std::string deck = dir.file("Talk.pptx");
    fs::copy_file(OfficeEnvironment::deck("deck", "pptx"), deck);
    Variant presentation = openHidden(deck);
    CountingProgress progress;
    progress.duringMessages = [&] { presentation.call("Close"); };
    const std::string moduleFile = dir.file("Talk.kavlo");
    EXPECT_THROW(ExportPresToDesignerModule(presentation, moduleFile, &progress), AutomationError);
    EXPECT_FALSE(fs::exists(moduleFile));
    EXPECT_TRUE(temporaryFolderEmpty());
}

TEST_F(CoreWithOffice, FindsOnlyTheOpenDeckThatIsTheFileItself) {
    const std::string open = dir.file("Intro.pptx"), other = dir.file("Modules/Intro.pptx");
    fs::copy_file(OfficeEnvironment::deck("plain", "pptx"), open);
    fs::copy_file(OfficeEnvironment::deck("deck", "pptx"), other);
    Variant presentation = openHidden(open);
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
        Variant found = Variant("stale");
        FindOpenPresentation(ppt, c.fileName, found);
        EXPECT_EQ(found.isEmpty(), !c.found);
        if (c.found && !found.isEmpty()) {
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
    fs::remove(picture);
    presentation.call("Close");
}

} // namespace
