/*
 * Follows plans from a designer into a file and back, and through the ways a file can be unfit to
 * hold or give one. The usual path is to create or open a file, write or read with its handle, and
 * close it; most tests then read the result into a second designer and compare the two lists. A
 * new plan is staged and takes its name with the first completed write, while an opened one is
 * written in place. Reading clears the modified marks, so expected lists pass through unmarked()
 * first. The damage table at the end edits valid files and expects a refusal that leaves the
 * designer alone.
 */
#include "ServerTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>

using namespace kavlo::test;
namespace fs = std::filesystem;

namespace {

// Holds two designers, so that what was read from a file can be compared with what was written
// without one overwriting the other.
class PlanFileTest : public ::testing::Test {
protected:
    void TearDown() override {
        DestroyDesigner(designer);
        DestroyDesigner(other);
    }

    // Gives an empty designer four entries: 1 and 4 are set, 3 comes into being with 4 and stays
    // empty, and 2 is emptied explicitly. On a designer with more entries the later ones remain.
    void fill(TDesigner* d, const std::string& tag) {
        SetDesignerParams(d, 1, ("/talks/" + tag + ".pptx").c_str(), ("/talks/" + tag + ".kavlo").c_str(),
                          nullptr, 3);
        SetDesignerParams(d, 4, ("../décks/" + tag + ".ppt").c_str(), ("../décks/" + tag + ".kavlo").c_str(),
                          "extra", 12);
        // Position 4 must be set first, since Slides[3] does not exist before that.
        d->Slides[3].Modified = true;
        SetDesignerParams(d, 2, nullptr, nullptr, nullptr, 0); // emptied, between set ones
    }

    // What a read gives of entries that were written: every mark cleared.
    static std::vector<Entry> unmarked(std::vector<Entry> entries) {
        // The list is passed by value, so the caller's entries keep their marks.
        for (Entry& entry : entries)
            entry.modified = false;
        return entries;
    }

    // Loads the plan into other and replaces what it held, so the result depends on the file
    // alone. Tests that need the earlier content of other must copy it first.
    std::vector<Entry> readBack(const std::string& path) {
        const std::int32_t file = OpenDesignerFile(path.c_str());
        EXPECT_NE(file, 0);
        EXPECT_EQ(ReadDesignerFromFile(other, file), 1);
        CloseDesignerFile(file);
        return EntriesOf(other);
    }

    // Declared before plan, whose initializer needs the folder.
    TempDir dir;
    std::string plan = dir.file("Show.kvl");
    TDesigner* designer = CreateDesigner();
    TDesigner* other = CreateDesigner();
};

TEST_F(PlanFileTest, RoundTripKeepsEveryEntryAndWritingChangesNone) {
    fill(designer, "Q3");
    // Taken before the write, so the comparison after it would show a write that cleared the mark
    // on position 4.
    const auto before = EntriesOf(designer);
    const std::int32_t file = CreateDesignerFile(plan.c_str());
    ASSERT_GT(file, 0);
    ASSERT_EQ(WriteDesignerToFile(designer, file), 1);
    EXPECT_EQ(EntriesOf(designer), before);
    ASSERT_EQ(CloseDesignerFile(file), 1);

    SetDesignerParams(other, 9, "stale", "stale", nullptr, 1); // reading replaces these
    other->Slides[8].Modified = true;
    // A read plan starts with no position marked: one changed in an earlier run is
    // converted again only when its module is missing or older than its presentation.
    ASSERT_TRUE(before[3].modified);
    // The file holds four entries, so the nine of the stale list must be gone and not just
    // overwritten at the front.
    EXPECT_EQ(readBack(plan), unmarked(before));

    // The mark is still in the file, as plans have always held it.
    sqlite3* db = nullptr;
    // Opened read-only, so that looking at the plan can neither change it nor create a missing
    // one.
    ASSERT_EQ(sqlite3_open_v2(plan.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    // fill marks position 4 alone, so the joined list of marked positions is just "4".
    sqlite3_prepare_v2(db, "SELECT group_concat(position) FROM entry WHERE modified = 1", -1, &s, nullptr);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW) << sqlite3_errmsg(db);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)), "4");
    sqlite3_finalize(s);
    sqlite3_close(db);
}

TEST_F(PlanFileTest, OneHandleServesEverySaveOfARun) {
    const std::int32_t file = CreateDesignerFile(plan.c_str());
    fill(designer, "first");
    ASSERT_EQ(WriteDesignerToFile(designer, file), 1);
    // The list grows from four entries to seven between two saves through the same handle.
    SetDesignerParams(designer, 7, "/talks/late.pptx", "/talks/late.kavlo", nullptr, 1);
    ASSERT_EQ(WriteDesignerToFile(designer, file), 1);
    SetDesignerParams(designer, 7, nullptr, nullptr, nullptr, 0);
    // The file holds positions 1 to 7 at this point and must end with 1 to 3, so a save has to
    // remove rows as well as replace them.
    designer->Slides.resize(3); // fewer entries than the file holds
    ASSERT_EQ(WriteDesignerToFile(designer, file), 1);
    // Read once through the handle that is still open and once more by name after the close, so
    // both views of the last save are compared.
    ASSERT_EQ(ReadDesignerFromFile(other, file), 1);
    EXPECT_EQ(EntriesOf(other), unmarked(EntriesOf(designer)));
    CloseDesignerFile(file);
    EXPECT_EQ(readBack(plan), unmarked(EntriesOf(designer)));
    // A journal left here would mean that a save did not finish its transaction.
    EXPECT_FALSE(fs::exists(plan + "-journal"));
}

TEST_F(PlanFileTest, AnOpenedPlanIsWrittenInPlace) {
    fill(designer, "A");
    std::int32_t file = CreateDesignerFile(plan.c_str());
    WriteDesignerToFile(designer, file);
    CloseDesignerFile(file);

    file = OpenDesignerFile(plan.c_str());
    ASSERT_GT(file, 0);
    // Reading into the designer that wrote the plan also clears its mark on position 4.
    ASSERT_EQ(ReadDesignerFromFile(designer, file), 1);
    // Changing one entry and saving through the opened handle must keep the other three as they
    // were read.
    SetDesignerParams(designer, 1, "/other.pptx", "/other.kavlo", nullptr, 5);
    ASSERT_EQ(WriteDesignerToFile(designer, file), 1);
    CloseDesignerFile(file);
    EXPECT_EQ(readBack(plan), unmarked(EntriesOf(designer)));
}

TEST_F(PlanFileTest, CreatingOverAPlanReplacesItOnlyWhenTheWriteCompletes) {
    fill(designer, "old");
    std::int32_t file = CreateDesignerFile(plan.c_str());
    WriteDesignerToFile(designer, file);
    CloseDesignerFile(file);
    // Stored unmarked, because the comparisons below are made with lists that come out of a file.
    const auto old = unmarked(EntriesOf(designer));

    // Created and closed without a write: the old plan stands.
    file = CreateDesignerFile(plan.c_str());
    ASSERT_GT(file, 0);
    // Even while the create handle is open, the name still leads to the old plan.
    EXPECT_EQ(readBack(plan), old);
    CloseDesignerFile(file);
    EXPECT_EQ(readBack(plan), old);
    EXPECT_FALSE(fs::exists(plan + ".partial"));

    fill(designer, "new");
    file = CreateDesignerFile(plan.c_str());
    ASSERT_EQ(WriteDesignerToFile(designer, file), 1);
    // The new plan can be read by name before the handle is closed: the completed write puts it in
    // place, not the close.
    EXPECT_EQ(readBack(plan), unmarked(EntriesOf(designer)));
    CloseDesignerFile(file);
}

TEST_F(PlanFileTest, ANewPlanAppearsWithItsFirstWrite) {
    const std::int32_t file = CreateDesignerFile(plan.c_str());
    ASSERT_GT(file, 0);
    // Creating gives a usable handle and leaves nothing under the plan's name yet.
    EXPECT_FALSE(fs::exists(plan));
    ASSERT_EQ(ReadDesignerFromFile(other, file), 1); // a new plan reads as empty
    EXPECT_TRUE(other->Slides.empty());
    ASSERT_EQ(WriteDesignerToFile(designer, file), 1); // an empty designer is a plan too
    EXPECT_TRUE(fs::exists(plan));
    // The staging name is gone as soon as the write has completed, while the handle is still open.
    EXPECT_FALSE(fs::exists(plan + ".partial"));
    CloseDesignerFile(file);
    // The saved plan has no entries, which differs from a file that cannot be read: readBack
    // expects the open and the read to succeed.
    EXPECT_TRUE(readBack(plan).empty());
}

// A plan file that is a link: the file it points to gets the plan, staged beside itself
// and replaced in one step, and the link stays as the user made it.
TEST_F(PlanFileTest, APlanThatIsALinkIsWrittenThroughIt) {
    struct LinkCase {
        const char* name;
        std::string target;     // the file the plan ends up in
        std::string linkText;   // what the link holds
        bool targetExists;      // a plan stands there before
        std::string middleLink; // when set, the link points to this link, which points on
    };
    fs::create_directories(dir.file("real"));
    // The dangling case has no plan at the target, so the save has to create it there. The
    // relative case has to be resolved from the link's folder, and the last one takes two steps to
    // reach the file.
    const LinkCase cases[] = {
        {"to an existing plan", dir.file("real/A.kvl"), dir.file("real/A.kvl"), true, ""},
        {"dangling", dir.file("real/B.kvl"), dir.file("real/B.kvl"), false, ""},
        {"relative", dir.file("real/C.kvl"), "real/C.kvl", true, ""},
        {"to another link", dir.file("real/D.kvl"), dir.file("middle.kvl"), true, dir.file("middle.kvl")},
    };
    for (const LinkCase& c : cases) {
        // Adds the case's name to the failure messages from this pass of the loop.
        SCOPED_TRACE(c.name);
        const std::string link = dir.file(std::string("link-") + c.name + ".kvl");
        if (c.targetExists) {
            fill(designer, "old");
            // Written under the target's real name before the links exist, so the old plan does
            // not depend on following links.
            const std::int32_t file = CreateDesignerFile(c.target.c_str());
            WriteDesignerToFile(designer, file);
            CloseDesignerFile(file);
        }
        // The middle link is made first and leads to the target; the outer link's text then names
        // the middle one.
        if (!c.middleLink.empty())
            fs::create_symlink(c.target, c.middleLink);
        fs::create_symlink(c.linkText, link);

        // Created anew through the link, as a first save onto it does.
        fill(designer, "new");
        std::int32_t file = CreateDesignerFile(link.c_str());
        ASSERT_GT(file, 0);
        ASSERT_EQ(WriteDesignerToFile(designer, file), 1);
        ASSERT_EQ(CloseDesignerFile(file), 1);
        ASSERT_TRUE(fs::is_symlink(link));
        // The text is compared and not just where the link leads, so a relative link that had been
        // rewritten as an absolute one would fail.
        EXPECT_EQ(fs::read_symlink(link).string(), c.linkText);
        // symlink_status does not follow links, so the target itself has to be a regular file and
        // not another link.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(c.target)));
        EXPECT_EQ(readBack(c.target), unmarked(EntriesOf(designer)));

        // Opened through the link, as a save after loading it does.
        file = OpenDesignerFile(link.c_str());
        ASSERT_GT(file, 0);
        // After this read the designer carries no marks, which is why the comparisons below need
        // no unmarked().
        ASSERT_EQ(ReadDesignerFromFile(designer, file), 1);
        SetDesignerParams(designer, 2, "/talks/added.pptx", "/talks/added.kavlo", nullptr, 4);
        ASSERT_EQ(WriteDesignerToFile(designer, file), 1);
        ASSERT_EQ(CloseDesignerFile(file), 1);
        ASSERT_TRUE(fs::is_symlink(link));
        // Read by the real name and then through the link: both must give the same plan.
        EXPECT_EQ(readBack(c.target), EntriesOf(designer));
        EXPECT_EQ(readBack(link), EntriesOf(designer));
    }
    // Looks through the whole folder, because a staging file could be left beside a link as well
    // as beside a target.
    for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().string().find(".partial"), std::string::npos) << entry.path();
}

TEST_F(PlanFileTest, CannotCreateWhereNoFileCanBe) {
    // The folder "missing" does not exist, and creating a plan does not make it.
    EXPECT_EQ(CreateDesignerFile(dir.file("missing/Show.kvl").c_str()), 0);
    fs::create_directory(dir.file("folder.kvl"));
    EXPECT_EQ(CreateDesignerFile(dir.file("folder.kvl").c_str()), 0);
    EXPECT_EQ(CreateDesignerFile(""), 0);
    EXPECT_EQ(CreateDesignerFile(nullptr), 0);
    // Unlike creating, opening needs a file that is already there.
    EXPECT_EQ(OpenDesignerFile(dir.file("missing.kvl").c_str()), 0);
    // Links that lead to no file that could be written.
    fs::create_directory_symlink(dir.file("folder.kvl"), dir.file("to-folder.kvl"));
    EXPECT_EQ(CreateDesignerFile(dir.file("to-folder.kvl").c_str()), 0);
    fs::create_symlink(dir.file("loop-b.kvl"), dir.file("loop-a.kvl"));
    // The first link dangles until this one is made; then each leads to the other, and following
    // them has to end in a refusal and not go on for good.
    fs::create_symlink(dir.file("loop-a.kvl"), dir.file("loop-b.kvl"));
    EXPECT_EQ(CreateDesignerFile(dir.file("loop-a.kvl").c_str()), 0);
    fs::create_symlink(dir.file("missing/Show.kvl"), dir.file("to-missing-folder.kvl"));
    EXPECT_EQ(CreateDesignerFile(dir.file("to-missing-folder.kvl").c_str()), 0);
}

// Positions up to the cap are read; one beyond it refuses the whole plan, and the
// designer that was to receive it keeps its entries.
TEST_F(PlanFileTest, APlanReadTakesPositionsUpToTheCap) {
    // One entry only, so the UPDATE without a condition below moves just this row and cannot make
    // two rows share a position.
    SetDesignerParams(designer, 1, "/talks/Q3.pptx", "/talks/Q3.kavlo", nullptr, 2);
    const std::int32_t file = CreateDesignerFile(plan.c_str());
    ASSERT_EQ(WriteDesignerToFile(designer, file), 1);
    CloseDesignerFile(file);
    SetDesignerParams(other, 3, "/kept.pptx", "/kept.kavlo", nullptr, 1);
    // Three entries: two empty ones and the one just set. The refused read is compared with this
    // list.
    const auto kept = EntriesOf(other);
    struct CapCase {
        std::int32_t position;
        bool accepted;
    };
    // The accepted case comes first and replaces the entries of other, so it has to rebuild them
    // before the refused case can be judged.
    for (const CapCase c : {CapCase{kLargestPosition, true}, CapCase{kLargestPosition + 1, false}}) {
        SCOPED_TRACE(c.position);
        ExecOnFile(plan, "UPDATE entry SET position = " + std::to_string(c.position));
        const std::int32_t opened = OpenDesignerFile(plan.c_str());
        ASSERT_GT(opened, 0);
        EXPECT_EQ(ReadDesignerFromFile(other, opened), c.accepted ? 1 : 0);
        CloseDesignerFile(opened);
        if (c.accepted) {
            // One stored row at the cap gives a list of that full length; the positions before it
            // have no row and read as empty.
            ASSERT_EQ(other->Slides.size(), static_cast<std::size_t>(c.position));
            EXPECT_EQ(other->Slides.back().PresentationFile, "/talks/Q3.pptx");
            EXPECT_EQ(other->Slides.front().PresentationFile, "");
            DestroyDesigner(other);
            // A new designer is needed because setting position 3 would not shrink a list that now
            // reaches up to the cap.
            other = CreateDesigner();
            SetDesignerParams(other, 3, "/kept.pptx", "/kept.kavlo", nullptr, 1);
        } else {
            EXPECT_EQ(EntriesOf(other), kept);
        }
    }
}

// Damaged, foreign and future files: opening or reading refuses them, and the designer
// that was to receive them keeps its entries.
class DamagedPlanTest : public ::testing::TestWithParam<Damage> {};

TEST_P(DamagedPlanTest, IsRefused) {
    TempDir dir;
    const std::string valid = dir.file("valid.kvl");
    TDesigner* designer = CreateDesigner();
    // The two texts take 34 and 13 bytes, so 300 entries hold 14100 bytes of text. That makes the
    // file long enough for the damages that halve it or overwrite it from byte 4096 on.
    for (int position = 1; position <= 300; ++position)
        SetDesignerParams(designer, position, "/a/long/enough/path/to/a/deck.pptx", "/a/deck.kavlo", nullptr, 1);
    std::int32_t file = CreateDesignerFile(valid.c_str());
    WriteDesignerToFile(designer, file);
    CloseDesignerFile(file);

    const std::string path = dir.file("damaged.kvl");
    GetParam().make(dir, valid, path);
    // The designer keeps the 300 entries it wrote, so a read that emptied or partly filled it
    // before failing would show.
    const auto before = EntriesOf(designer);
    file = OpenDesignerFile(path.c_str());
    // A file can be refused on opening or on reading. The designer is compared in both cases.
    if (file != 0) {
        EXPECT_EQ(ReadDesignerFromFile(designer, file), 0);
        CloseDesignerFile(file);
    }
    EXPECT_EQ(EntriesOf(designer), before);
    DestroyDesigner(designer);
}

// Changes a copy at the level of bytes and leaves the valid file untouched; change may also resize
// the buffer.
void copyWith(const std::string& from, const std::string& to,
              const std::function<void(std::vector<unsigned char>&)>& change) {
    auto bytes = ReadFile(from);
    change(bytes);
    WriteFile(to, bytes);
}

// Changes a copy through SQL, so the result is still a sound database and the refusal must come
// from its content. copy_file fails if the destination exists, so each damage needs a fresh path.
void copyAndExec(const std::string& from, const std::string& to, const std::string& sql) {
    fs::copy_file(from, to);
    ExecOnFile(to, sql);
}

// The cut to 60 bytes ends inside SQLite's 100-byte header. Position 2000000000 still fits 32 bits
// but lies beyond the cap. The slide index 1 << 40 does not fit, and its low 32 bits are zero, so
// a narrowing read would take it for a harmless 0.
const Damage kDamages[] = {
    {"Empty", [](auto&, auto&, auto& p) { WriteFile(p, {}); }},
    {"RandomBytes",
     [](auto&, auto&, auto& p) {
         std::vector<unsigned char> bytes(8192);
         // A fixed seed gives the same bytes in every run, so a failure can be repeated.
         std::mt19937 noise(7);
         for (auto& b : bytes)
             b = static_cast<unsigned char>(noise());
         WriteFile(p, bytes);
     }},
    {"TruncatedToHalf", [](auto&, auto& v, auto& p) { copyWith(v, p, [](auto& b) { b.resize(b.size() / 2); }); }},
    {"TruncatedHeader", [](auto&, auto& v, auto& p) { copyWith(v, p, [](auto& b) { b.resize(60); }); }},
    {"OverwrittenPages",
     [](auto&, auto& v, auto& p) {
         // The first 4096 bytes stay, so the file still begins like a database, and the damage
         // appears when later parts are read.
         copyWith(v, p, [](auto& b) { std::fill(b.begin() + 4096, b.end(), 0x5a); });
     }},
    {"ModuleFile", [](auto& d, auto&, auto& p) { WriteModule(d, p, 1); }},
    {"NewerVersion", [](auto&, auto& v, auto& p) { copyAndExec(v, p, "PRAGMA user_version=2"); }},
    {"ForeignDatabase", [](auto&, auto&, auto& p) { ExecOnFile(p, "CREATE TABLE entry(x)"); }},
    {"ExtraTrigger",
     [](auto&, auto& v, auto& p) {
         // The rows are valid here. With this trigger each insert of a save would delete the whole
         // table, so objects that do not belong to a plan are a reason to refuse it.
         copyAndExec(v, p, "CREATE TRIGGER t AFTER INSERT ON entry BEGIN DELETE FROM entry; END");
     }},
    {"PositionBeyondAnyGrid",
     [](auto&, auto& v, auto& p) { copyAndExec(v, p, "UPDATE entry SET position = 2000000000 WHERE position = 1"); }},
    {"SlideIndexOutOfRange",
     [](auto&, auto& v, auto& p) { copyAndExec(v, p, "UPDATE entry SET slide_index = 1 << 40"); }},
    {"Folder", [](auto&, auto&, auto& p) { fs::create_directory(p); }},
};

INSTANTIATE_TEST_SUITE_P(Files, DamagedPlanTest, ::testing::ValuesIn(kDamages),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
