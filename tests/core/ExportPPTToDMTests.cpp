/*
 * Runs ExportPresToDesignerModule against a fake PowerPoint and checks what it did from the
 * outside. The fake, the library and the progress object write their calls as text lines into one
 * shared log, so the order of calls across them can be compared. A test opens a fake deck, often
 * clears the log, runs the export, then looks at the log, the files left on disk and the balance
 * of references on the progress object. Two tests also read the module file back through the
 * library and compare the stored pictures byte for byte. The failure cases share one parameterised
 * test that arranges a fault and expects the same clean-up afterwards.
 */
#include "ExportPPTToDMUnit.h"

#include "FakePowerPoint.h"
#include "ServerCallLog.h"
#include "TestFiles.h"
#include "kavlo/Kavlo_Server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using kavlo::automation::AutomationError;
using kavlo::automation::Variant;
using kavlo::fake::CallLog;
using kavlo::fake::FakeDeck;
using kavlo::fake::FakePowerPoint;
using ::testing::ElementsAreArray;
namespace fs = std::filesystem;

namespace {

// A progress object that writes its calls into the shared log and can fail on demand.
class RecordingProgress : public TUncountedInterface<IProgressStatus> {
public:
    explicit RecordingProgress(std::shared_ptr<CallLog> log) : log_(std::move(log)) {}

    void SetParams(std::int32_t p, std::int32_t mn, std::int32_t mx) override {
        add("SetParams(" + std::to_string(p) + "," + std::to_string(mn) + "," + std::to_string(mx) + ")");
    }
    void SetStatus(std::int32_t p) override {
        add("SetStatus(" + std::to_string(p) + ")");
        // The line is logged before the throw, so a refused status still shows in the log.
        if (p == failAtStatus)
            throw std::runtime_error("the progress bar refused");
    }
    void ProcessMessages() override {
        add("ProcessMessages()");
        // An empty std::function throws when called, so a test that sets no hook has to skip this.
        if (duringMessages)
            duringMessages();
    }
    void RefreshStatus() override { add("RefreshStatus()"); }
    // Keeps a balance of its own while still answering -1. One AddRef followed by one Release
    // brings references back to 0, which the tests take as proof that the export gives back what
    // it took.
    std::int32_t AddRef() override {
        ++references;
        return -1;
    }
    std::int32_t Release() override {
        --references;
        return -1;
    }

    int references = 0;
    // The export reports statuses from 1 upwards, so -1 matches none of them and nothing fails
    // unless a test sets another value.
    int failAtStatus = -1;
    std::function<void()> duringMessages;

private:
    // The "Progress." prefix is what progressAndLibraryCalls recognises these lines by; change
    // both together.
    void add(const std::string& line) { log_->add("Progress." + line); }
    std::shared_ptr<CallLog> log_;
};

class ExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The export's pictures go to the "kavlo" folder below this directory, where
        // temporaryPictures looks for them. The final 1 replaces a value already set in the
        // environment.
        setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
        kavlo::test::ServerCalls = log;
        kavlo::test::OnWriteSlide = [this](const char* picture) {
            // Each picture exists when handed over, and is the only one at that moment.
            EXPECT_TRUE(fs::exists(picture));
            EXPECT_EQ(temporaryPictures().size(), 1u);
        };
    }
    // The log pointer and the hook are globals that outlive the fixture, and the hook captures
    // this, so both are cleared before the fixture is destroyed.
    void TearDown() override {
        kavlo::test::ServerCalls.reset();
        kavlo::test::OnWriteSlide = nullptr;
    }

    // Lists the bare file names in the temporary folder. The folder may not exist when no picture
    // has been made, and directory_iterator would throw then, so that case gives an empty list.
    std::vector<std::string> temporaryPictures() const {
        std::vector<std::string> names;
        if (fs::exists(dir.path() / "kavlo"))
            for (const auto& entry : fs::directory_iterator(dir.path() / "kavlo"))
                names.push_back(entry.path().filename());
        return names;
    }

    // The progress and library calls, without the office's.
    std::vector<std::string> progressAndLibraryCalls() const {
        std::vector<std::string> lines;
        for (const std::string& line : log->lines()) {
            // Only the part before the parenthesis decides, because arguments may hold dots too:
            // "SetDesignerModuleParams(2147483647,Q3.pptx,3,1)" has the head
            // "SetDesignerModuleParams" and is kept. "Slides.Count" has no parenthesis, so find
            // gives npos, the head is the whole line, and its dot drops it.
            const std::string head = line.substr(0, line.find('('));
            if (line.rfind("Progress.", 0) == 0 || head.find('.') == std::string::npos)
                lines.push_back(line);
        }
        return lines;
    }

    // Adds the deck and fetches item 1, so it suits the first deck opened in a test. Fetching goes
    // through the application and is logged as well, which is why tests that look at the office's
    // calls clear the log afterwards.
    Variant openDeck(const FakeDeck& deck) {
        ppt.addOpenPresentation(deck);
        return ppt.application().get("Presentations").call("Item", 1);
    }

    // Builds slides named "Slide1", "Slide2" and so on with matching titles. Their slideIndex is
    // left at its default; a test that needs other numbers sets them itself.
    static FakeDeck deck(const std::string& fullName, int slides, int namedShows = 0) {
        FakeDeck d{fullName, {}, namedShows};
        for (int i = 1; i <= slides; ++i)
            d.slides.push_back({.name = "Slide" + std::to_string(i), .title = "Title " + std::to_string(i)});
        return d;
    }

public: // the failure cases arrange these
    kavlo::test::TempDir dir;
    // Declared before ppt and progress, since both are initialised from it and members are built
    // in order of declaration.
    std::shared_ptr<CallLog> log = std::make_shared<CallLog>();
    FakePowerPoint ppt{log};
    RecordingProgress progress{log};
};

TEST_F(ExportTest, ThreeSlidesInTheFixedOrder) {
    const std::string moduleFile = dir.file("Q3.kavlo");
    const Variant presentation = openDeck(deck(dir.file("Q3.pptx"), 3));
    // Drops the lines openDeck caused, so the counts below speak of the export alone.
    log->clear();
    ExportPresToDesignerModule(presentation, moduleFile, &progress);

    // The range runs from 0 to the number of slides. The last two numbers of
    // SetDesignerModuleParams are the slides and the shows: 3 slides, and 1 show because "All
    // slides" counts even without named shows.
    std::vector<std::string> expected = {
        "Progress.SetParams(0,0,3)",
        "CreateDesignerModule()",
        "SetDesignerModuleParams(2147483647,Q3.pptx,3,1)",
        "SetSlideShowInfoParams(1,2147483647,All slides,3,1)",
        "CreateDesignerModuleFile(" + moduleFile + ")",
        "WriteDesignerModuleToFile()",
    };
    // Eight lines for each slide, so the whole list has 6 + 3 * 8 + 3 = 33. Messages run twice
    // before the picture is written and once after it, and the status moves only when the slide
    // has been described.
    for (int k = 1; k <= 3; ++k) {
        const std::string i = std::to_string(k);
        expected.insert(expected.end(), {"Progress.ProcessMessages()", "Progress.ProcessMessages()",
                                         "WriteSlideToFile()", "Progress.ProcessMessages()",
                                         "SetSlideInfoParams(" + i + "," + i + ")",
                                         "SetSlideShowInfoIndices(1," + i + "," + i + ")",
                                         "Progress.SetStatus(" + i + ")", "Progress.RefreshStatus()"});
    }
    // The module is written a second time after the last slide, and the file is closed before the
    // module is destroyed.
    expected.insert(expected.end(),
                    {"WriteDesignerModuleToFile()", "CloseDesignerModuleFile()", "DestroyDesignerModule()"});
    // The match is exact in order and length, so an extra or missing call fails too.
    EXPECT_THAT(progressAndLibraryCalls(), ElementsAreArray(expected));

    const auto& lines = log->lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Slides.Count"), 4) << "the count is read four times";
    // The export works from the presentation it was given and does not go back to the
    // application's collection.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Application.Presentations"), 0);
    EXPECT_TRUE(temporaryPictures().empty()) << "every picture is deleted";
    EXPECT_EQ(progress.references, 0) << "the reference taken is released";

    // What the module file holds, read back through the library.
    const std::int32_t module = CreateDesignerModule();
    const std::int32_t file = OpenDesignerModuleFile(moduleFile.c_str());
    // A handle of 0 or less means the file was not opened. ASSERT leaves the test here, because
    // the reads below need a valid handle.
    ASSERT_GT(file, 0);
    ASSERT_EQ(ReadDesignerModuleFromFile(module, file), 1);
    for (int k = 1; k <= 3; ++k) {
        const TSlideInfo* info = FindSlideInfo(module, k);
        ASSERT_NE(info, nullptr);
        const std::string out = dir.file("out.png");
        // Info2 and Info3 of the slide's record are what the library needs to find its picture in
        // the file, so this also proves that the stored record fits the stored data.
        ASSERT_EQ(ExtractSlideFromFile(file, out.c_str(), info->Info2, info->Info3), 1);
        const auto bytes = kavlo::test::ReadFile(out);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), FakePowerPoint::slidePicture(dir.file("Q3.pptx"), k));
    }
    CloseDesignerModuleFile(file);
    DestroyDesignerModule(module);
}

// PowerPoint's own numbers describe the slides, not the order in which they were fetched:
// the slides report indices that differ from their places.
TEST_F(ExportTest, EachSlideIsDescribedUnderTheIndexItReports) {
    const std::string deckName = dir.file("Moved.pptx"), moduleFile = dir.file("Moved.kavlo");
    FakeDeck moved = deck(deckName, 3);
    // None of these lies in 1 to 3 and they do not rise, so neither using the place as the index
    // nor sorting the slides could pass unnoticed.
    const std::int32_t reported[] = {7, 5, 9};
    for (int k = 0; k < 3; ++k)
        moved.slides[static_cast<std::size_t>(k)].slideIndex = reported[k];
    const Variant presentation = openDeck(moved);
    log->clear();
    ExportPresToDesignerModule(presentation, moduleFile, &progress);

    // Keeps the two calls made for each slide. SetSlideShowInfoParams starts with the same letters
    // but describes the whole show, so it is left out.
    std::vector<std::string> described;
    for (const std::string& line : progressAndLibraryCalls())
        if (line.rfind("SetSlide", 0) == 0 && line.rfind("SetSlideShowInfoParams", 0) != 0)
            described.push_back(line);
    EXPECT_THAT(described, ElementsAreArray(std::vector<std::string>{
                               "SetSlideInfoParams(7,7)", "SetSlideShowInfoIndices(1,7,7)",
                               "SetSlideInfoParams(5,5)", "SetSlideShowInfoIndices(1,5,5)",
                               "SetSlideInfoParams(9,9)", "SetSlideShowInfoIndices(1,9,9)"}));
    EXPECT_THAT(log->lines(), ::testing::Contains("Progress.SetStatus(3)"))
        << "progress counts the slides fetched";

    const std::int32_t module = CreateDesignerModule();
    const std::int32_t file = OpenDesignerModuleFile(moduleFile.c_str());
    ASSERT_GT(file, 0);
    ASSERT_EQ(ReadDesignerModuleFromFile(module, file), 1);
    for (int place = 1; place <= 3; ++place) {
        SCOPED_TRACE("slide fetched as item " + std::to_string(place));
        EXPECT_EQ(FindSlideInfo(module, place), nullptr) << "no slide reported this index";
        // The record of index 7 must hold the picture of item 1, 5 that of item 2 and 9 that of
        // item 3.
        const TSlideInfo* info = FindSlideInfo(module, reported[place - 1]);
        ASSERT_NE(info, nullptr);
        const std::string out = dir.file("out.png");
        ASSERT_EQ(ExtractSlideFromFile(file, out.c_str(), info->Info2, info->Info3), 1);
        const auto bytes = kavlo::test::ReadFile(out);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), FakePowerPoint::slidePicture(deckName, place));
    }
    CloseDesignerModuleFile(file);
    DestroyDesignerModule(module);
}

TEST_F(ExportTest, NamedShowsAreCountedAndThePathIsRelativeToTheModule) {
    // The folder has to be there beforehand: the export does not create it, and a missing one
    // makes it fail.
    fs::create_directory(dir.file("Modules"));
    const Variant presentation = openDeck(deck(dir.file("Q3.pptx"), 1, 2));
    ExportPresToDesignerModule(presentation, dir.file("Modules/Q3.kavlo"), &progress);
    // From Modules the deck lies one folder up, hence "../Q3.pptx". The numbers are 1 slide and 3
    // shows, the 2 named ones plus "All slides".
    EXPECT_THAT(progressAndLibraryCalls(), ::testing::Contains("SetDesignerModuleParams(2147483647,../Q3.pptx,1,3)"));
    EXPECT_TRUE(fs::exists(dir.file("Modules/Q3.kavlo")));
}

TEST_F(ExportTest, APresentationWithoutSlidesStillMakesAModule) {
    const Variant presentation = openDeck(deck(dir.file("Empty.pptx"), 0));
    log->clear();
    ExportPresToDesignerModule(presentation, dir.file("Empty.kavlo"), &progress);
    // With no slides the range is 0 to 0, no picture is made and no status is set, so the two
    // writes of the module follow each other directly.
    EXPECT_THAT(progressAndLibraryCalls(),
                ElementsAreArray(std::vector<std::string>{"Progress.SetParams(0,0,0)", "CreateDesignerModule()",
                                  "SetDesignerModuleParams(2147483647,Empty.pptx,0,1)",
                                  "SetSlideShowInfoParams(1,2147483647,All slides,0,1)",
                                  "CreateDesignerModuleFile(" + dir.file("Empty.kavlo") + ")",
                                  "WriteDesignerModuleToFile()", "WriteDesignerModuleToFile()",
                                  "CloseDesignerModuleFile()", "DestroyDesignerModule()"}));
    EXPECT_TRUE(fs::exists(dir.file("Empty.kavlo")));
}

// A failure ends the export, reaches the caller, and leaves neither a module under its
// name nor a temporary picture; the library's handles are released.
struct Failure {
    const char* name;
    // Called once the deck is open and before the export starts; deck is the full name it was
    // opened under.
    std::function<void(ExportTest&, FakePowerPoint&, RecordingProgress&, const std::string& deck)> arrange;
};

// GoogleTest finds this by argument type and prints the case's name instead of the raw bytes of
// the struct.
void PrintTo(const Failure& f, std::ostream* os) { *os << f.name; }

class ExportFailureTest : public ExportTest, public ::testing::WithParamInterface<Failure> {};

TEST_P(ExportFailureTest, PassesOutAndLeavesNothingBehind) {
    const std::string deckName = dir.file("Q3.pptx"), moduleFile = dir.file("Q3.kavlo");
    const Variant presentation = openDeck(deck(deckName, 3));
    GetParam().arrange(*this, ppt, progress, deckName);
    // Only the PictureRefused case makes this file. The hook then overwrites the exported picture
    // with its single byte at the moment of handing over, and it replaces the hook from SetUp
    // together with its checks.
    if (fs::exists(dir.file("broken.png")))
        kavlo::test::OnWriteSlide = [this](const char* picture) {
            fs::copy_file(dir.file("broken.png"), picture, fs::copy_options::overwrite_existing);
        };
    log->clear();
    // The type is left open because the cases fail in different places: in the office, in the
    // progress object or in the library.
    EXPECT_ANY_THROW(ExportPresToDesignerModule(presentation, moduleFile, &progress));
    EXPECT_FALSE(fs::exists(moduleFile));
    EXPECT_FALSE(fs::exists(moduleFile + ".partial"));
    EXPECT_TRUE(temporaryPictures().empty());
    EXPECT_EQ(progress.references, 0);
    const auto calls = progressAndLibraryCalls();
    // Exactly one of each: the handles are released once, and the failure came after the module
    // and its file had been made.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "CloseDesignerModuleFile()"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "DestroyDesignerModule()"), 1);
}

// The faults strike at different depths. ProgressRefuses, for one, throws at SetStatus(2), when
// two pictures are already in the file, and even then no module may remain.
INSTANTIATE_TEST_SUITE_P(
    Failures, ExportFailureTest,
    ::testing::Values(
        Failure{"ClosedWhileMessagesRun",
                [](auto&, auto& ppt, auto& progress, const std::string& deck) {
                    progress.duringMessages = [&ppt, &progress, deck] {
                        ppt.closePresentation(deck);
                        progress.duringMessages = nullptr;
                    };
                }},
        Failure{"SecondSlideCannotBeExported",
                [](auto&, auto& ppt, auto&, auto&) { ppt.failOn("Slide.Export", 2, "cannot export"); }},
        Failure{"SlideIndexFails",
                [](auto&, auto& ppt, auto&, auto&) { ppt.failOn("Slide.SlideIndex", 3, "gone"); }},
        Failure{"ProgressRefuses", [](auto&, auto&, auto& progress, auto&) { progress.failAtStatus = 2; }},
        // The library refuses the picture: the module would lack it, so the export fails.
        Failure{"PictureRefused",
                [](auto& test, auto&, auto&, auto&) { kavlo::test::WriteFile(test.dir.file("broken.png"), {'x'}); }}),
    [](const auto& info) { return std::string(info.param.name); });

// The folder "missing" does not exist, so making the module file fails; the reference to the
// progress object must be given back on this path too.
TEST_F(ExportTest, AModuleFileThatCannotBeMadeFailsTheExport) {
    const Variant presentation = openDeck(deck(dir.file("Q3.pptx"), 2));
    EXPECT_THROW(ExportPresToDesignerModule(presentation, dir.file("missing/Q3.kavlo"), &progress),
                 std::runtime_error);
    EXPECT_TRUE(temporaryPictures().empty());
    EXPECT_EQ(progress.references, 0);
}

TEST_F(ExportTest, NoPresentationFailsBeforeAnyModuleIsMade) {
    EXPECT_THROW(ExportPresToDesignerModule(Variant(), dir.file("X.kavlo"), &progress), AutomationError);
    // Not even SetParams was called, so an empty presentation is noticed before the progress
    // object is told anything. This has to stand before the second export.
    EXPECT_TRUE(progressAndLibraryCalls().empty());
    EXPECT_THROW(ExportPresToDesignerModule(openDeck(deck(dir.file("Q3.pptx"), 1)), dir.file("X.kavlo"), nullptr),
                 std::invalid_argument);
}

} // namespace
