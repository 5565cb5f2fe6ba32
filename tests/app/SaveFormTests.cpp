// The save window against the fake office, with the real designer server library on
// real files in a private folder.
#include "FinalSaveUnit.h"

#include "Application.h"
#include "FakePowerPoint.h"
#include "FileSystem.h"
#include "PlannerTestSupport.h"
#include "ProgressBar.h"
#include "RadioGroup.h"
#include "TestFiles.h"
#include "TestModules.h"
#include "kavlo/Kavlo_Server.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <QGroupBox>
#include <QRadioButton>
#include <QStyle>
#include <QTest>
#include <QWindow>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <tuple>

using kavlo::automation::AutomationError;
using kavlo::fake::FakeDeck;
using kavlo::fake::FakePowerPoint;
using kavlo::fake::FakeSlide;
using kavlo::widgets::Application;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
namespace fs = std::filesystem;

using kavlo::test::DescribedSlides;

namespace {

// The offsets in the tests count from this moment. The nanosecond part is not zero, so a time one
// nanosecond earlier (499) stays within the same second.
constexpr std::int64_t kBaseSeconds = 1700000000;
constexpr std::int64_t kBaseNanoseconds = 500;

// Sets the access and the write time of an existing file to the same moment. The assertion is
// fatal only inside this helper: a failure is reported and the caller goes on.
void SetWriteTime(const std::string& path, std::int64_t seconds, std::int64_t nanoseconds) {
    const timespec times[2] = {{static_cast<time_t>(seconds), static_cast<long>(nanoseconds)},
                               {static_cast<time_t>(seconds), static_cast<long>(nanoseconds)}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// Slides are numbered from 1: Slides(2) gives "Slide1" with "Title 1" and "Slide2" with "Title 2".
// A count of zero gives a deck without slides.
std::vector<FakeSlide> Slides(int count) {
    std::vector<FakeSlide> slides;
    for (int i = 1; i <= count; ++i)
        slides.push_back({.name = "Slide" + std::to_string(i), .title = "Title " + std::to_string(i)});
    return slides;
}

// A window that notes its percentage each time the bar moves.
class LabelRecordingForm : public TSaveForm {
public:
    // The base class goes first, so the text read afterwards belongs to the new position and not
    // to the one before. Equal texts in a row are all kept, which lets a test count the moves as
    // well as check their values.
    void SetStatus(std::int32_t Position) override {
        TSaveForm::SetStatus(Position);
        labels.push_back(ProgressText().toStdString());
    }
    std::vector<std::string> labels;
};

// Gives each test its own folder, office and designer. Positions are counted from 1 in the calls
// to the designer library, while entries in Slides and the window's task numbers are counted from
// 0.
class SaveFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The variable belongs to the whole process and is not restored, so each SetUp overwrites
        // it (the final 1) with the folder of the test about to run.
        setenv("XDG_RUNTIME_DIR", folder.c_str(), 1); // the export's temporary pictures
        previousFolder = kavlo::system::GetCurrentDirectory();
        designer = CreateDesigner();
        // A fatal failure here keeps the test body from running, so the tests can use the designer
        // without checking it again.
        ASSERT_NE(designer, nullptr);
    }
    void TearDown() override {
        // TearDown runs before the fixture's members are destroyed, so a test that moved into its
        // private folder has left it again by the time `dir` goes.
        kavlo::system::SetCurrentDirectory(previousFolder);
        DestroyDesigner(designer);
    }

    std::string file(const std::string& name) const { return folder + "/" + name; }

    // Position's entry with these files, as the planner stores it.
    void setEntry(int position, const std::string& presentation, const std::string& module,
                  bool modified = true) {
        // The call must come before the flag is set: a position past the end makes Slides grow,
        // and only then is there an entry to index. If the call fails, the assertion returns
        // before that entry is touched. Position 3 is Slides[2].
        ASSERT_EQ(SetDesignerParams(designer, position, presentation.c_str(), module.c_str(), "", 1), 1);
        // Replaces whatever the call left in the flag, so a test can also have an entry that
        // counts as unchanged since its last save.
        designer->Slides[static_cast<std::size_t>(position - 1)].Modified = modified;
    }

    // A presentation that the office can open, and the position that uses it with its
    // module beside it; returns the module's path.
    std::string addPosition(int position, const std::string& base, int slides) {
        // The entry is marked as modified by default, so it becomes a task whatever the write
        // times of its files are.
        ppt.addFile({.fullName = file(base + ".pptx"), .slides = Slides(slides)});
        setEntry(position, file(base + ".pptx"), file(base + ".kavlo"));
        return file(base + ".kavlo");
    }

    // The files that Presentations.Open was asked for, in order.
    std::vector<std::string> openedFiles() const { return openedFiles(ppt); }
    // Takes the office as an argument because some tests use one of their own instead of the
    // fixture's.
    static std::vector<std::string> openedFiles(const FakePowerPoint& office) {
        std::vector<std::string> names;
        const std::string call = "Presentations.Open(";
        // rfind from index 0 accepts the call only at the start of a line. The name runs from
        // there to the first comma: "Presentations.Open(/t/A.pptx,WithWindow:=False)" gives
        // "/t/A.pptx". A path with a comma in it would be cut short, so the tests use none.
        for (const auto& line : office.log()->lines())
            if (line.rfind(call, 0) == 0)
                names.push_back(line.substr(call.size(), line.find(',') - call.size()));
        return names;
    }

    // Must stay declared before `folder`, whose initialiser reads its path; members are
    // initialised in the order of their declaration.
    kavlo::test::TempDir dir;
    // Links resolved: the window's full paths are built on the current folder as it reads.
    const std::string folder = fs::canonical(dir.path()).string();
    std::string previousFolder;
    FakePowerPoint ppt;
    TDesigner* designer = nullptr;
};

// What stands under the module's name, and how its write time compares with the presentation's.
// "Before" means that the module is the older of the two, and so out of date.
enum class Module { Missing, Folder, WrittenBefore, WrittenBeforeByANanosecond, SameTime, WrittenAfter };

// One position of the plan and whether it should be listed. Rows become positions in their order,
// so the row at index 3 is position 4 and entry 3.
struct TaskRule {
    const char* name;
    const char* presentation; // base name; "" for an emptied entry
    bool presentationExists;
    bool modified;
    Module module;
    bool task;
};

// Every row goes into one plan, so the test also checks that tasks keep the order of the positions
// and that skipped positions do not shift the entry numbers of later ones.
TEST_F(SaveFormTest, ListsATaskPerPositionWhosePresentationNeedsConverting) {
    const TaskRule rules[] = {
        {"modified, module up to date", "Edited", true, true, Module::WrittenAfter, true},
        {"no module file", "New", true, false, Module::Missing, true},
        {"a folder in place of the module", "Shadowed", true, false, Module::Folder, true},
        {"presentation saved after its module", "Saved", true, false, Module::WrittenBefore, true},
        {"presentation later by a nanosecond", "Close", true, false, Module::WrittenBeforeByANanosecond,
         true},
        {"equal times", "Same", true, false, Module::SameTime, false},
        {"module written after its presentation", "Done", true, false, Module::WrittenAfter, false},
        {"emptied position, modified", "", false, true, Module::Missing, false},
        {"presentation unreadable: time zero", "Gone", false, false, Module::WrittenAfter, false},
        {"shared presentation, first position", "Shared", true, true, Module::WrittenAfter, true},
        {"shared presentation, second position", "Shared", true, true, Module::WrittenAfter, true},
    };
    std::vector<std::string> expected;
    int position = 0;
    for (const TaskRule& rule : rules) {
        ++position;
        const std::string base = rule.presentation;
        // An emptied entry needs truly empty paths; without this case it would get the path of a
        // file named just ".pptx" in the folder.
        const std::string presentation = base.empty() ? "" : file(base + ".pptx");
        const std::string module = base.empty() ? "" : file(base + ".kavlo");
        setEntry(position, presentation, module, rule.modified);
        if (rule.presentationExists) {
            kavlo::test::WriteFile(presentation, {1, 2, 3});
            SetWriteTime(presentation, kBaseSeconds, kBaseNanoseconds);
        }
        // The folder keeps the time of its creation, which is later than the base time on a clock
        // set past it. So this row is a task because a folder is no module file, not because it is
        // old.
        if (rule.module == Module::Folder)
            fs::create_directory(module);
        else if (rule.module != Module::Missing)
            kavlo::test::WriteFile(module, {4, 5, 6});
        if (rule.module == Module::WrittenBefore)
            SetWriteTime(module, kBaseSeconds - 10, kBaseNanoseconds);
        // 499 against 500 nanoseconds in the same second: a comparison by whole seconds would take
        // the two for equal and miss the task. The file system has to store nanoseconds for this
        // row to hold.
        if (rule.module == Module::WrittenBeforeByANanosecond)
            SetWriteTime(module, kBaseSeconds, kBaseNanoseconds - 1);
        if (rule.module == Module::SameTime)
            SetWriteTime(module, kBaseSeconds, kBaseNanoseconds);
        if (rule.module == Module::WrittenAfter)
            SetWriteTime(module, kBaseSeconds + 10, kBaseNanoseconds);
        // The row's name goes into the expected text, so a mismatch shows which rule broke and not
        // just a number.
        if (rule.task)
            expected.push_back(std::string(rule.name) + ": entry " + std::to_string(position - 1) +
                               ", Convert " + base + ".pptx to Kavlo Module");
    }

    TSaveForm form;
    form.InitTasks(ppt.application(), designer);
    // Reads the window afresh at each call, so the same lambda serves before and after the
    // rebuild. The entry number doubles as the index into `rules`.
    auto listed = [&] {
        std::vector<std::string> tasks;
        for (int task = 0; task < form.TaskCount(); ++task) {
            const int entry = form.TaskEntry(task);
            tasks.push_back(std::string(rules[entry].name) + ": entry " + std::to_string(entry) + ", " +
                            form.TaskText(task).toStdString());
        }
        return tasks;
    };
    EXPECT_THAT(listed(), ElementsAreArray(expected));
    form.BuildTaskList(); // builds anew, never on top of the old list
    EXPECT_THAT(listed(), ElementsAreArray(expected));
    // Building the list looks only at the entries and the files' times; the office is first called
    // when the tasks run.
    EXPECT_THAT(ppt.log()->lines(), IsEmpty());
    EXPECT_FALSE(form.isVisible());
}

// Two different reasons for no task: position 1 is unmodified with a newer module, and position 3
// is marked as modified but has no presentation. Position 2 is never set and must not become a
// task either.
TEST_F(SaveFormTest, WithoutTasksTheWindowIsNeverShownAndNothingConverted) {
    const std::string presentation = file("Done.pptx"), module = file("Done.kavlo");
    kavlo::test::WriteFile(presentation, {1});
    kavlo::test::WriteFile(module, {2});
    SetWriteTime(presentation, kBaseSeconds, 0);
    SetWriteTime(module, kBaseSeconds + 1, 0);
    setEntry(1, presentation, module, false);
    setEntry(3, "", "", true);

    TSaveForm form;
    form.InitTasks(ppt.application(), designer);
    form.RunTasks();

    EXPECT_EQ(form.TaskCount(), 0);
    EXPECT_FALSE(form.isVisible());
    EXPECT_THAT(ppt.log()->lines(), IsEmpty());
    // The module is a single byte that no conversion would produce, so its survival shows that
    // nothing was written.
    EXPECT_EQ(kavlo::test::ReadFile(module), std::vector<unsigned char>{2});
}

// With three slides each step is position * 100 / 3, cut to a whole number: 1 gives 33, 2 gives 66
// and 3 gives 100.
TEST_F(SaveFormTest, PercentageFollowsTheSlidesOfThePresentation) {
    const std::string module = addPosition(1, "Talk", 3);

    LabelRecordingForm form;
    form.InitTasks(ppt.application(), designer);
    form.RunTasks();

    // The window's own start of the task, the export's start, then one per slide.
    EXPECT_THAT(form.labels, ElementsAre("0%", "0%", "33%", "66%", "100%"));
    EXPECT_EQ(form.PresProgressBar->Min(), 0);
    // The range is the slide count, and it is left standing after the run together with the final
    // position.
    EXPECT_EQ(form.PresProgressBar->Max(), 3);
    EXPECT_EQ(form.PresProgressBar->Position(), 3);
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.SelectedTask(), 0);
    EXPECT_EQ(DescribedSlides(module), 3);
    // A second window over the same designer would therefore list this position again, although
    // its module is now up to date.
    EXPECT_TRUE(designer->Slides[0].Modified) << "the window never clears a Modified flag";
}

// The arguments for SetParams, then what the bar should hold and show. barPosition differs from
// position only where position lies outside the range.
struct ProgressCase {
    std::int32_t position, min, max;
    int barPosition;
    const char* label;
};

// The label follows (position - min) * 100 / (max - min), using the position the bar kept. For 15
// in 10..20 that is 5 * 100 / 10 = 50, and for 150 in 0..100 the bar holds 100. In the last row
// 2000000000 * 100 is too large for 32 bits; divided by 2147483647 it gives 93.
TEST(SaveFormProgress, LabelShowsThePercentageOfTheBarAsItStands) {
    const ProgressCase cases[] = {
        {0, 0, 0, 0, "0%"}, // no range: no percentage to compute
        {7, 7, 7, 7, "0%"},
        {5, 0, 10, 5, "50%"},
        {2, 0, 3, 2, "66%"}, // truncated
        {15, 10, 20, 15, "50%"},
        {150, 0, 100, 100, "100%"}, // the bar keeps its position within the range
        {-20, -10, 0, -10, "0%"},
        {-5, -10, 0, -5, "50%"},
        {2000000000, 0, 2147483647, 2000000000, "93%"}, // no overflow on the way
    };
    for (const ProgressCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.position) + " in " + std::to_string(c.min) + ".." +
                     std::to_string(c.max));
        TSaveForm form;
        form.SetParams(c.position, c.min, c.max);
        EXPECT_EQ(form.PresProgressBar->Min(), c.min);
        EXPECT_EQ(form.PresProgressBar->Max(), c.max);
        EXPECT_EQ(form.PresProgressBar->Position(), c.barPosition);
        EXPECT_EQ(form.ProgressText().toStdString(), c.label);
    }
}

// The same path is known to the office twice with different slide counts, so the number of slides
// in the module tells which copy was exported.
TEST_F(SaveFormTest, AnOpenPresentationStaysOpenAndAnotherIsOpenedHiddenAndClosed) {
    // The open copy has unsaved changes: two slides, where the file holds three.
    ppt.addOpenPresentation({.fullName = file("Open.pptx"), .slides = Slides(2)});
    ppt.addFile({.fullName = file("Open.pptx"), .slides = Slides(3)});
    setEntry(1, file("Open.pptx"), file("Open.kavlo"));
    const std::string closedModule = addPosition(2, "Closed", 1);
    TSaveForm form;
    std::vector<int> selectedWhileExporting;
    // With 0 as its last argument the action runs at every export and not just at one: twice for
    // the open deck and once for the closed one. It refers to `form` and the vector, so both must
    // exist for as long as exports can happen.
    ppt.before(
        "Slide.Export", [&] { selectedWhileExporting.push_back(form.SelectedTask()); }, 0);

    form.InitTasks(ppt.application(), designer);
    form.RunTasks();

    EXPECT_THAT(selectedWhileExporting, ElementsAre(0, 0, 1));
    // The open presentation is used as it stands, so it never appears among the files asked for.
    EXPECT_THAT(openedFiles(), ElementsAre(file("Closed.pptx")));
    EXPECT_THAT(ppt.log()->lines(),
                testing::Contains("Presentations.Open(" + file("Closed.pptx") + ",WithWindow:=False)"));
    EXPECT_EQ(ppt.log()->lines().back(), "Presentation.Close()") << "closed after its export";
    EXPECT_THAT(ppt.openPresentations(), ElementsAre(file("Open.pptx")));
    // Two slides: the module was made from the unsaved copy, not from the three slides of the
    // file.
    EXPECT_EQ(DescribedSlides(file("Open.kavlo")), 2);
    EXPECT_EQ(DescribedSlides(closedModule), 1);
}

// A file of the user's under the module's name is not a module: the library refuses to
// replace it, and the save's failure says so.
TEST_F(SaveFormTest, AFileThatIsNoModuleIsLeftAsItIsAndTheFailureSaysWhy) {
    // The entry is modified, so the file under the module's name does not keep the position from
    // being listed; the refusal comes only when the module is to be written.
    const std::string module = addPosition(1, "Talk", 2);
    const std::vector<unsigned char> notes{'n', 'o', 't', 'e', 's'};
    kavlo::test::WriteFile(module, notes);
    TSaveForm form;
    form.InitTasks(ppt.application(), designer);
    try {
        form.RunTasks();
        // Reached only if RunTasks returns normally. An exception not derived from runtime_error
        // passes the handler and fails the test by itself.
        ADD_FAILURE() << "the save went on";
    } catch (const std::runtime_error& error) {
        // The message has layers: the window puts the position and the presentation in front, then
        // comes the failed write, then the library's own reason. The user needs the first part to
        // find the entry and the last to know what to do.
        EXPECT_EQ(error.what(),
                  "Position 1 (" + file("Talk.pptx") + ") could not be converted: The designer module " +
                      module + " could not be written: " + module +
                      " is not a designer module, so it is not replaced by one; it was left as it is.");
    }
    EXPECT_EQ(kavlo::test::ReadFile(module), notes);
    // The name with ".partial" is checked too, since a half-written module must not be left beside
    // the untouched file.
    EXPECT_FALSE(fs::exists(module + ".partial"));
    // The presentation had been opened for this task, so it has to be closed on the way out of the
    // failure as well.
    EXPECT_THAT(ppt.openPresentations(), IsEmpty());
}

// Which office call fails, and at which occurrence, counted from 1.
struct TaskFailure {
    const char* name;
    const char* call;
    int nth;
};

TEST_F(SaveFormTest, AFailingTaskEndsTheSaveAndClosesWhatItOpened) {
    const TaskFailure failures[] = {
        {"the presentation cannot be opened", "Presentations.Open", 1},
        {"a slide cannot be exported", "Slide.Export", 2},
    };
    for (const TaskFailure& failure : failures) {
        SCOPED_TRACE(failure.name);
        // A new office for each row, so neither the armed failure nor an open presentation of one
        // row reaches the next. The designer is shared, and its two entries are set anew.
        FakePowerPoint office;
        office.addFile({.fullName = file("First.pptx"), .slides = Slides(3)});
        office.addFile({.fullName = file("Second.pptx"), .slides = Slides(1)});
        for (const char* base : {"First", "Second"})
            setEntry(base[0] == 'F' ? 1 : 2, file(std::string(base) + ".pptx"),
                     file(std::string(base) + ".kavlo"));
        {
            // An ordinary save first, so that both modules exist and the failing save has
            // something it could damage.
            TSaveForm earlier;
            earlier.InitTasks(office.application(), designer);
            earlier.RunTasks();
        }
        const auto first = kavlo::test::ReadFile(file("First.kavlo")),
                   second = kavlo::test::ReadFile(file("Second.kavlo"));
        // Armed after the earlier save, and counted from here: that save has already exported four
        // slides, yet the second export of the next one is expected to fail.
        office.failOn(failure.call, failure.nth, "The office gave up.");

        TSaveForm form;
        form.InitTasks(office.application(), designer);
        // The inner handler checks the text and then throws the same exception on, so that
        // EXPECT_THROW can still check its type. Without the rethrow the outer check would see no
        // exception.
        EXPECT_THROW(
            {
                try {
                    form.RunTasks();
                } catch (const AutomationError& error) {
                    // The position, to find in the grid, and the file.
                    EXPECT_EQ(error.what(), "Position 1 (" + file("First.pptx") +
                                                ") could not be converted: The office gave up.");
                    throw;
                }
            },
            AutomationError);

        // The selection stays on the task that failed, so the window did not move on to the second
        // one.
        EXPECT_EQ(form.SelectedTask(), 0);
        EXPECT_THAT(office.openPresentations(), IsEmpty()) << "no hidden document stays behind";
        EXPECT_EQ(kavlo::test::ReadFile(file("First.kavlo")), first) << "what stood is kept";
        EXPECT_FALSE(fs::exists(file("First.kavlo.partial")));
        EXPECT_EQ(kavlo::test::ReadFile(file("Second.kavlo")), second) << "not started";
    }
}

// A complete module outlives a conversion that fails half-way: it still opens, with the
// picture of every slide, until a conversion completes and replaces it.
TEST_F(SaveFormTest, AFailedConversionKeepsTheCompleteModuleItWasToReplace) {
    // The entry stays modified through all three saves of this test, so each of them lists the
    // position without its files being touched.
    const std::string deck = file("Talk.pptx"), module = addPosition(1, "Talk", 4);
    {
        TSaveForm form;
        form.InitTasks(ppt.application(), designer);
        form.RunTasks();
    }
    ASSERT_EQ(DescribedSlides(module), 4);
    const auto complete = kavlo::test::ReadFile(module);

    // The first of the four slides has been exported when the failure comes, so the conversion is
    // truly under way.
    ppt.failOn("Slide.Export", 2, "The office has gone.");
    {
        TSaveForm form;
        form.InitTasks(ppt.application(), designer);
        EXPECT_THROW(form.RunTasks(), AutomationError);
    }
    EXPECT_EQ(kavlo::test::ReadFile(module), complete);
    EXPECT_FALSE(fs::exists(module + ".partial"));
    // Reading takes two handles: one for the open file and one for the module described in memory.
    // The file must stay open while pictures are extracted, since the module in memory only says
    // where to find them.
    const std::int32_t moduleFile = OpenDesignerModuleFile(module.c_str());
    ASSERT_GT(moduleFile, 0);
    const std::int32_t handle = CreateDesignerModule();
    ASSERT_EQ(ReadDesignerModuleFromFile(handle, moduleFile), 1);
    for (int slide = 1; slide <= 4; ++slide) {
        const TSlideInfo* info = FindSlideInfo(handle, slide);
        ASSERT_NE(info, nullptr) << slide;
        const std::string out = file("out.png");
        // The two values go from the slide's entry straight to the extraction, so this also checks
        // that the entries still fit the pictures in the file.
        ASSERT_EQ(ExtractSlideFromFile(moduleFile, out.c_str(), info->Info2, info->Info3), 1) << slide;
        const auto bytes = kavlo::test::ReadFile(out);
        // Compared with the picture the fake makes for this very deck and slide, so a picture
        // under the wrong slide number would be noticed.
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), FakePowerPoint::slidePicture(deck, slide));
    }
    // Both handles are given back before the next save, which has to replace this same file.
    CloseDesignerModuleFile(moduleFile);
    DestroyDesignerModule(handle);

    // The next save that succeeds replaces it.
    ppt.addFile({.fullName = deck, .slides = Slides(2)});
    TSaveForm form;
    form.InitTasks(ppt.application(), designer);
    form.RunTasks();
    EXPECT_EQ(DescribedSlides(module), 2);
}

// After a plan is read back, its positions carry no mark of earlier runs: only a module
// that is missing or older than its presentation is written again.
TEST_F(SaveFormTest, AfterAReloadOnlyStaleModulesAreConverted) {
    const std::string current = addPosition(1, "Current", 1), stale = addPosition(2, "Stale", 1),
                      missing = addPosition(3, "Missing", 1);
    // Real files are needed here, because after the reload the decision rests on write times and a
    // presentation that cannot be read would give no task.
    for (const char* base : {"Current", "Stale", "Missing"})
        kavlo::test::WriteFile(file(std::string(base) + ".pptx"), {1});
    {
        TSaveForm form;
        form.InitTasks(ppt.application(), designer);
        ASSERT_EQ(form.TaskCount(), 3);
        // Converts all three, so that each module is a real one before the times are set and one
        // of them is removed.
        form.RunTasks();
    }
    const std::string planName = file("Show.kvl");
    std::int32_t plan = CreateDesignerFile(planName.c_str());
    ASSERT_EQ(WriteDesignerToFile(designer, plan), 1);
    CloseDesignerFile(plan);
    // Both modules get the base time. "Current" was saved a second before it and is up to date;
    // "Stale" was saved a second after it and has to be converted again. The times are set after
    // the conversion, which would otherwise overwrite them.
    for (const std::string& module : {current, stale})
        SetWriteTime(module, kBaseSeconds, 0);
    SetWriteTime(file("Current.pptx"), kBaseSeconds - 1, 0);
    SetWriteTime(file("Stale.pptx"), kBaseSeconds + 1, 0);
    fs::remove(missing);

    kavlo::system::FileTime before;
    // Taken after the times were set by hand, so any rewrite of the module would show as a
    // different time.
    GetFileWriteTime(current, before);
    TDesigner* loaded = CreateDesigner();
    plan = OpenDesignerFile(planName.c_str());
    ASSERT_EQ(ReadDesignerFromFile(loaded, plan), 1);
    CloseDesignerFile(plan);
    TSaveForm form;
    form.InitTasks(ppt.application(), loaded);
    // Forgets the calls of the first save, so that openedFiles reports only what the reloaded plan
    // caused.
    ppt.log()->clear();
    form.RunTasks();
    // From here on only the list the window already built is read; running the tasks again would
    // need the designer.
    DestroyDesigner(loaded);

    ASSERT_EQ(form.TaskCount(), 2);
    EXPECT_EQ(form.TaskText(0).toStdString(), "Convert Stale.pptx to Kavlo Module");
    EXPECT_EQ(form.TaskText(1).toStdString(), "Convert Missing.pptx to Kavlo Module");
    EXPECT_THAT(openedFiles(), ElementsAre(file("Stale.pptx"), file("Missing.pptx")));
    kavlo::system::FileTime after;
    GetFileWriteTime(current, after);
    EXPECT_EQ(after, before) << "the up-to-date module is not written again";
    EXPECT_EQ(DescribedSlides(missing), 1);
}

// From "plans", "../Rel.pptx" is Rel.pptx in the private folder and "out/Rel.kavlo" is
// plans/out/Rel.kavlo. The current folder must be set before InitTasks, which already looks up the
// files to compare their times.
TEST_F(SaveFormTest, RelativePathsResolveAgainstTheCurrentFolder) {
    fs::create_directories(file("plans/out"));
    ASSERT_TRUE(kavlo::system::SetCurrentDirectory(file("plans")));
    ppt.addFile({.fullName = file("Rel.pptx"), .slides = Slides(2)});
    setEntry(1, "../Rel.pptx", "out/Rel.kavlo");
    // Up to date only when its module is looked for in the current folder.
    kavlo::test::WriteFile(file("Up.pptx"), {1});
    kavlo::test::WriteFile(file("plans/Up.kavlo"), {2});
    SetWriteTime(file("Up.pptx"), kBaseSeconds, 0);
    SetWriteTime(file("plans/Up.kavlo"), kBaseSeconds + 1, 0);
    setEntry(2, "../Up.pptx", "Up.kavlo", false);

    TSaveForm form;
    form.InitTasks(ppt.application(), designer);
    // Two tasks here would mean that Up.kavlo was looked for somewhere else and taken as missing.
    ASSERT_EQ(form.TaskCount(), 1);
    EXPECT_EQ(form.TaskText(0).toStdString(), "Convert Rel.pptx to Kavlo Module");
    form.RunTasks();

    // The office is given the full path, with "plans/.." already resolved, not the relative one
    // from the entry.
    EXPECT_THAT(openedFiles(), ElementsAre(file("Rel.pptx")));
    EXPECT_EQ(DescribedSlides(file("plans/out/Rel.kavlo")), 2);
    EXPECT_EQ(designer->Slides[0].PresentationFile, "../Rel.pptx") << "the entry keeps its paths";
}

class DesignerChangeTest : public SaveFormTest {
protected:
    // Three modified positions; `change` runs while the first one is being exported.
    void runWhileChanging(const std::function<void()>& change) {
        addPosition(1, "A", 2);
        addPosition(2, "B", 1);
        addPosition(3, "C", 1);
        ppt.before("Slide.Export", change);
        TSaveForm form;
        form.InitTasks(ppt.application(), designer);
        // The list is fixed before the change happens. The changes made during the save alter what
        // the tasks find, not how many there are.
        ASSERT_EQ(form.TaskCount(), 3);
        form.RunTasks();
        // The last task is selected at the end even where its position was emptied or is gone, so
        // the selection moves on for skipped tasks too.
        EXPECT_EQ(form.SelectedTask(), 2);
    }
};

// Only entry numbers may be kept from the list, never the paths. Growing to 500 positions can also
// move the entries of Slides, so a reference held across an export would no longer be valid.
TEST_F(DesignerChangeTest, ALaterTaskConvertsWhatItsPositionHoldsWhenItStarts) {
    ppt.addFile({.fullName = file("D.pptx"), .slides = Slides(3)});
    runWhileChanging([&] {
        SetDesignerParams(designer, 2, nullptr, nullptr, nullptr, 0); // emptied
        SetDesignerParams(designer, 3, file("D.pptx").c_str(), file("D.kavlo").c_str(), "", 2);
        SetDesignerParams(designer, 500, file("E.pptx").c_str(), file("E.kavlo").c_str(), "", 1); // grows
    });

    // A finishes as it began, B is skipped because it is empty by then, and the third task opens D
    // in place of C. E came after the list was built and is not converted.
    EXPECT_THAT(openedFiles(), ElementsAre(file("A.pptx"), file("D.pptx")));
    EXPECT_EQ(DescribedSlides(file("A.kavlo")), 2);
    EXPECT_EQ(DescribedSlides(file("D.kavlo")), 3);
    EXPECT_FALSE(fs::exists(file("B.kavlo")));
    EXPECT_FALSE(fs::exists(file("C.kavlo")));
}

TEST_F(DesignerChangeTest, ATaskWhosePositionIsGoneIsSkipped) {
    // A plan of a single position, read into the designer during the save.
    TDesigner* shorter = CreateDesigner();
    // The single position equals the first one in runWhileChanging, so the running task finds its
    // entry unchanged after the plan is replaced.
    SetDesignerParams(shorter, 1, file("A.pptx").c_str(), file("A.kavlo").c_str(), "", 1);
    const std::int32_t plan = CreateDesignerFile(file("Short.kvl").c_str());
    ASSERT_EQ(WriteDesignerToFile(shorter, plan), 1);
    DestroyDesigner(shorter);
    // The same handle serves for writing and reading, so it is closed only after the save. The
    // assertion inside the lambda ends just the lambda, not the test.
    runWhileChanging([&] { ASSERT_EQ(ReadDesignerFromFile(designer, plan), 1); });
    CloseDesignerFile(plan);

    // The second and third tasks point to entries 1 and 2, past the end of a list of one; the
    // number must be checked against the size before each use.
    ASSERT_EQ(designer->Slides.size(), 1u);
    EXPECT_THAT(openedFiles(), ElementsAre(file("A.pptx")));
    EXPECT_EQ(DescribedSlides(file("A.kavlo")), 2);
}

} // namespace

namespace {

TEST_F(SaveFormTest, TheUserCannotPickATaskButTheWindowKeepsItsLook) {
    addPosition(1, "First", 1);
    addPosition(2, "Second", 1);
    TSaveForm form;
    form.InitTasks(ppt.application(), designer);
    form.RunTasks();
    ASSERT_EQ(form.TaskCount(), 2);
    // The second button has to be the selected one, or a click on the first could not show a
    // change.
    ASSERT_EQ(form.SelectedTask(), 1);
    auto buttons = form.TaskRadioGroup->findChildren<QRadioButton*>();
    ASSERT_EQ(buttons.size(), 2);
    // Through the window, as a real click finds its widget: on the button's indicator.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // Near the left edge and half-way down, where the button draws its circle.
    const QPoint indicator(8, buttons[0]->height() / 2);
    // Sent to the window with the point in its coordinates, so Qt decides which widget receives
    // it. A click sent straight to the button would bypass whatever the window does to keep clicks
    // away.
    QTest::mouseClick(form.windowHandle(), Qt::LeftButton, {}, buttons[0]->mapTo(&form, indicator));
    EXPECT_EQ(form.SelectedTask(), 1);
    EXPECT_TRUE(buttons[0]->isEnabled()) << "drawn as the class library draws it, not greyed";
    EXPECT_TRUE(form.PresProgressBar->isEnabled());
}

} // namespace

namespace {

// The rows of a radio button's label that hold ink: text drawn dark on the button face.
int LabelInkRows(QRadioButton& button) {
    // Draws the button into an image of its own, so the result does not depend on other windows on
    // the screen.
    const QImage shot = button.grab().toImage();
    // Skips the round indicator and the gap after it, whose dark pixels would otherwise count as
    // text in every row they touch.
    const int textStart = button.style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, &button) +
                          button.style()->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, &button);
    int rows = 0;
    for (int y = 0; y < shot.height(); ++y) {
        bool ink = false;
        // One dark pixel is enough for a row, so the scan stops at the first. Dark means a grey
        // value below 128 on a scale of 0 to 255.
        for (int x = textStart; x < shot.width() && !ink; ++x)
            ink = qGray(shot.pixel(x, y)) < 128;
        rows += ink ? 1 : 0;
    }
    return rows;
}

TEST_F(SaveFormTest, EveryTaskIsReadableInItsOwnSlot) {
    int positions = 0;
    for (const int tasks : {1, 15}) {
        SCOPED_TRACE(std::to_string(tasks) + " tasks");
        // Positions are added to the same plan, so the second round adds 2 to 15 and keeps the
        // first.
        while (positions < tasks) {
            ++positions;
            addPosition(positions, "Quarterly review " + std::to_string(positions), 1);
        }
        TSaveForm form;
        form.InitTasks(ppt.application(), designer);
        // Shown directly instead of through RunTasks: only the layout matters, and no task is run.
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        EXPECT_EQ(form.size(), QSize(526, 281));
        EXPECT_EQ(form.TaskRadioGroup->geometry(), QRect(8, 9, 489, 201));

        // Direct children only, so that a radio button nested deeper would not be counted as a
        // task.
        const QList<QRadioButton*> buttons =
            form.TaskRadioGroup->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly);
        ASSERT_EQ(buttons.size(), tasks);
        const int captionHeight = QFontMetrics(form.TaskRadioGroup->font()).height();
        int below = captionHeight; // the first row free below the caption or the previous task
        for (QRadioButton* button : buttons) {
            const QRect slot = button->geometry();
            EXPECT_GE(slot.top(), below) << button->text().toStdString();
            // QRect's bottom is the last row inside the rectangle, so in a group 201 high the
            // lowest allowed value is 200.
            EXPECT_LE(slot.bottom(), form.TaskRadioGroup->height() - 1);
            // Carries the end of this slot into the next round, where a slot that begins higher
            // would overlap it.
            below = slot.bottom() + 1;
            // Drawn in its slot, the label keeps every row of ink it has when drawn at its
            // natural size, and its whole width.
            QRadioButton unclipped(button->text());
            // Both drawings need the same font, or their rows of ink could not be compared.
            unclipped.setFont(button->font());
            unclipped.resize(unclipped.sizeHint());
            EXPECT_EQ(LabelInkRows(*button), LabelInkRows(unclipped)) << button->text().toStdString();
            EXPECT_LE(unclipped.width(), slot.width());
        }
    }
}

} // namespace

namespace {

// The planner's own route for a signal: the handler's byte, the application's request
// to end, the save's next check.
class EndRequestTest : public SaveFormTest {
protected:
    void SetUp() override {
        SaveFormTest::SetUp();
        // Comes before a test raises TERM, whose default action would end the whole test process.
        kavlo::test::WatchEndRequests();
        // The request to end is held for the whole application and not per window, so one left
        // over from earlier would stop the next save. It is cleared before and after each test.
        Application::ResetTermination();
    }
    void TearDown() override {
        Application::ResetTermination();
        SaveFormTest::TearDown();
    }
};

struct EndMoment {
    const char* name;
    const char* call; // TERM arrives just before the nth of these calls
    int nth;
};

// Exports are counted across decks: First takes the first two, so the fourth is the second of
// Second's three slides. In both rows the request arrives during the second task, which leaves one
// complete, one interrupted and one not begun.
TEST_F(EndRequestTest, ATermStopsTheConversionAtItsNextStepAndStartsNoLaterTask) {
    const EndMoment moments[] = {
        {"while the second deck opens", "Presentations.Open", 2},
        {"half-way through the second deck", "Slide.Export", 4}, // First has 2 slides
    };
    for (const EndMoment& moment : moments) {
        SCOPED_TRACE(moment.name);
        // The row before ended with the request set, and this one would otherwise stop before its
        // first deck.
        Application::ResetTermination();
        FakePowerPoint office;
        for (const auto& [position, base, slides] :
             {std::tuple{1, "First", 2}, std::tuple{2, "Second", 3}, std::tuple{3, "Third", 1}}) {
            office.addFile({.fullName = file(std::string(base) + ".pptx"), .slides = Slides(slides)});
            setEntry(position, file(std::string(base) + ".pptx"), file(std::string(base) + ".kavlo"));
            // Each older module describes one slide. First must describe two afterwards, which
            // shows that it was replaced, while the other two must keep their bytes.
            kavlo::test::WriteModule(dir, file(std::string(base) + ".kavlo"), 1); // an older module
        }
        const auto second = kavlo::test::ReadFile(file("Second.kavlo")),
                   third = kavlo::test::ReadFile(file("Third.kavlo"));
        // The handler has run by the time raise returns, so the request is already pending when
        // the office call itself goes ahead.
        office.before(
            moment.call, [] { std::raise(SIGTERM); }, moment.nth);

        TSaveForm form;
        form.InitTasks(office.application(), designer);
        // The request leaves RunTasks as its own type, not turned into a message about a position
        // that could not be converted, so the caller can tell an ending from a failure.
        EXPECT_THROW(form.RunTasks(), kavlo::widgets::EndRequest);

        EXPECT_TRUE(Application::Terminated());
        EXPECT_EQ(form.SelectedTask(), 1);
        EXPECT_EQ(DescribedSlides(file("First.kavlo")), 2) << "the task before is complete";
        EXPECT_EQ(kavlo::test::ReadFile(file("Second.kavlo")), second) << "the old module is kept";
        EXPECT_FALSE(fs::exists(file("Second.kavlo.partial")));
        EXPECT_EQ(kavlo::test::ReadFile(file("Third.kavlo")), third);
        EXPECT_THAT(openedFiles(office), ElementsAre(file("First.pptx"), file("Second.pptx")))
            << "no later task ran";
        EXPECT_THAT(office.openPresentations(), IsEmpty());
        // The export puts its pictures in this folder below XDG_RUNTIME_DIR, which SetUp pointed
        // at the private folder. It may be gone or empty, but no picture may remain in it.
        const std::string pictures = folder + "/kavlo";
        EXPECT_TRUE(!fs::exists(pictures) || fs::is_empty(pictures)) << "no slide picture left";
    }
}

TEST_F(SaveFormTest, TheWindowRefusesToCloseWhileItWorks) {
    addPosition(1, "First", 2);
    TSaveForm form;
    form.InitTasks(ppt.application(), designer);
    // Starts as true, so the test fails if the export never calls the action.
    bool closedWhileWorking = true;
    ppt.before("Slide.Export", [&] {
        form.close();
        closedWhileWorking = !form.isVisible();
    });
    form.RunTasks();
    EXPECT_FALSE(closedWhileWorking);
    // The attempt to close must not cut the work short either: both slides are in the module.
    EXPECT_EQ(DescribedSlides(file("First.kavlo")), 2);
    form.close();
    EXPECT_FALSE(form.isVisible()) << "once done it closes";
}

} // namespace
