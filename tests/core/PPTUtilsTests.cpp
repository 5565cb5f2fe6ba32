/*
 * Checks how an open presentation is found by file name and how a slide is exported to a temporary
 * picture, both against a fake PowerPoint. The search tests use the fake's call log as well as the
 * result: it shows how often the count and each item were read, and so which item was chosen.
 * Names are resolved against the current folder, which the search fixture changes for the whole
 * process and puts back afterwards.
 */
#include "PPTUtils.h"

#include "FakePowerPoint.h"
#include "TestFiles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using kavlo::automation::AutomationError;
using kavlo::automation::Variant;
using kavlo::fake::FakePowerPoint;
namespace fs = std::filesystem;

namespace {

struct Search {
    const char* name;
    std::vector<std::string> open; // full names, in PowerPoint's order
    std::string fileName;
    int found; // index into open from 1, 0 for none
};

void PrintTo(const Search& s, std::ostream* os) {
    *os << s.name;
}

// Runs in a folder of its own, which "@" at the start of a name stands for; in it "linked"
// is a link to the folder itself.
class FindOpenPresentationTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Remembered before the change, since TearDown has to return there; the current folder
        // belongs to the process, and later tests would otherwise start in this one.
        saved = fs::current_path();
        fs::current_path(dir.path());
        fs::create_directory_symlink(".", "linked");
        std::ofstream("Intro.pptx") << "deck";
    }
    void TearDown() override { fs::current_path(saved); }

    // "@/Intro.pptx" becomes the current folder followed by "/Intro.pptx"; other names pass
    // unchanged. The folder is asked for anew, so it is spelled as the system reports it.
    std::string here(const std::string& name) const {
        return name.starts_with('@') ? fs::current_path().string() + name.substr(1) : name;
    }

    // The index from 1 of the open presentation found, 0 for none. Count is read once, and
    // the presentations are read in order up to the one found, which is fetched anew.
    int find(const std::vector<std::string>& open, const std::string& fileName) {
        FakePowerPoint ppt;
        for (const std::string& name : open)
            ppt.addOpenPresentation({.fullName = here(name)});
        // Starts out filled, so that an empty result proves the search cleared it.
        Variant presentation = Variant("stale");
        FindOpenPresentation(ppt.application(), here(fileName), presentation);
        const std::vector<std::string> lines = ppt.log()->lines();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "Presentations.Count"), 1);
        for (std::size_t i = 0; i < open.size(); ++i) {
            const std::string item = "Presentations.Item(" + std::to_string(i + 1) + ")";
            const auto reads = std::count(lines.begin(), lines.end(), item);
            // Two reads mark the item found: one while searching, one to fetch it. For
            // "/other/Deck.pptx" and "/a/Deck.pptx" with the second wanted, item 1 is read once
            // and item 2 twice, which gives 2. Items after the one found are not looked at.
            if (reads == 2) {
                EXPECT_FALSE(presentation.isEmpty());
                if (!presentation.isEmpty()) {
                    // lines is a copy taken earlier, so this read does not disturb the counts.
                    EXPECT_EQ(presentation.get("FullName").toString(), here(open[i]));
                }
                return static_cast<int>(i + 1);
            }
            EXPECT_EQ(reads, 1) << item;
        }
        EXPECT_TRUE(presentation.isEmpty());
        return 0;
    }

    kavlo::test::TempDir dir;
    fs::path saved;
};

class FindByName : public FindOpenPresentationTest, public ::testing::WithParamInterface<Search> {};

TEST_P(FindByName, FindsOnlyTheVeryFile) {
    EXPECT_EQ(find(GetParam().open, GetParam().fileName), GetParam().found);
}

// A match needs the same folder, name and letter case once the path is normalised:
// "/decks/old/..//./Intro.pptx" finds "/decks/Intro.pptx". A name without a known extension can
// still match when given bare: "Intro" finds "@/Intro", while "/decks/Intro" does not find itself.
INSTANTIATE_TEST_SUITE_P(
    Names, FindByName,
    ::testing::Values(
        Search{"SameNameInAnotherFolder", {"/old/Intro.pptx"}, "/talks/Intro.pptx", 0},
        Search{"SameBaseNameOtherType", {"/talks/Intro.pptx"}, "/talks/Intro.PPT", 0},
        Search{"LetterCaseCounts", {"/talks/intro.ppt"}, "/talks/Intro.ppt", 0},
        Search{"TheFileItselfAfterAnother", {"/other/Deck.pptx", "/a/Deck.pptx"}, "/a/Deck.pptx", 2},
        Search{"FirstOfTwoCopiesOfTheFile", {"/a/Deck.pptx", "/a/Deck.pptx"}, "/a/Deck.pptx", 1},
        Search{
            "CapitalExtensionKnown", {"/e/Q1.final.ppt", "/decks/Q1.final.PPTX"}, "/decks/Q1.final.PPTX", 2},
        Search{"NormalisedPath", {"/decks/Intro.pptx"}, "/decks/old/..//./Intro.pptx", 1},
        Search{"ThroughALinkedFolder", {"@/Intro.pptx"}, "@/linked/Intro.pptx", 1},
        Search{"UnknownExtensionComparedWhole", {"/decks/Intro.odp"}, "/decks/Intro.odp", 0},
        Search{"NoExtensionComparedWhole", {"/decks/Intro"}, "/decks/Intro", 0},
        Search{"DotInFolderOnly", {"/decks.v2/Intro"}, "/decks.v2/Intro", 0},
        Search{"BareNameIsAFileOfTheCurrentFolder", {"/old/Intro.pptx", "@/Intro"}, "Intro", 2},
        Search{"RelativeNameAgainstTheCurrentFolder",
               {"/old/decks/Intro.ppt", "@/decks/Intro.ppt"},
               "decks/Intro.ppt",
               2},
        Search{"UnsavedDocumentsTitle", {"Intro"}, "Intro", 0}, Search{"EmptyFullName", {""}, "", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FindOpenPresentationTest, KnowsTheNinePresentationExtensionsInAnyCase) {
    // A known extension makes the base name the key, so the file itself is found open;
    // any other is compared whole and never is.
    const std::vector<std::pair<std::string, bool>> extensions = {
        {".ppt", true},  {".pps", true},   {".pot", true},   {".pptx", true}, {".pptm", true},
        {".ppsx", true}, {".ppsm", true},  {".potx", true},  {".potm", true}, {".PPT", true},
        {".PpSm", true}, {".POTX", true},  {".odp", false},  {".pp", false},  {".pptxx", false},
        {".ppa", false}, {".potn", false}, {".ppam", false}, {".ppt ", false}};
    // Nine extensions, three of them again in other letter case, then seven near misses such as
    // ".ppam" or ".ppt" with a space after it.
    for (const auto& [extension, known] : extensions) {
        SCOPED_TRACE(extension);
        EXPECT_EQ(find({"/t/A" + extension}, "/t/A" + extension), known ? 1 : 0);
    }
}

TEST_F(FindOpenPresentationTest, AsksNothingMoreWhenNoneIsOpen) {
    FakePowerPoint ppt;
    Variant presentation;
    FindOpenPresentation(ppt.application(), "/talks/Intro.pptx", presentation);
    EXPECT_TRUE(presentation.isEmpty());
    // The match is exact: with a count of 0 no item may be asked for.
    EXPECT_THAT(ppt.log()->lines(),
                ::testing::ElementsAre("Application.Presentations", "Presentations.Count"));
}

TEST_F(FindOpenPresentationTest, AFailureReachesTheCallerWithTheResultEmpty) {
    FakePowerPoint ppt;
    ppt.addOpenPresentation({.fullName = "/a/One.pptx"});
    ppt.addOpenPresentation({.fullName = "/a/Two.pptx"});
    // Closes the second deck after the count of 2 has been read and just before its item is
    // fetched, so the search runs into an item that is gone.
    ppt.before("Presentations.Item(2)", [&] { ppt.closePresentation("/a/Two.pptx"); });
    Variant presentation = Variant(1);
    EXPECT_THROW(FindOpenPresentation(ppt.application(), "/a/Two.pptx", presentation), AutomationError);
    EXPECT_TRUE(presentation.isEmpty());
}

class ExportSlideImageTest : public ::testing::Test {
protected:
    // Sends the temporary pictures below the test's own folder, so the listing at the end sees
    // nothing from elsewhere.
    void SetUp() override { setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1); }
    kavlo::test::TempDir dir;
};

TEST_F(ExportSlideImageTest, WritesTheSlideToANewTemporaryPicture) {
    FakePowerPoint ppt;
    ppt.addOpenPresentation({.fullName = "/a/One.pptx", .slides = {{.name = "S1"}, {.name = "S2"}}});
    // Takes the second slide, so that a picture of the first would show in the comparison below.
    const Variant slide =
        ppt.application().get("Presentations").call("Item", 1).get("Slides").call("Item", 2);
    std::string file;
    ExportSlideImage(slide, file);
    EXPECT_EQ(fs::path(file).parent_path(), dir.path() / "kavlo");
    EXPECT_EQ(ppt.log()->lines().back(), "Slide.Export(" + file + ",png)");
    const auto bytes = kavlo::test::ReadFile(file);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), FakePowerPoint::slidePicture("/a/One.pptx", 2));

    // The first export has already gone through, so this makes the next one of the same slide
    // fail.
    ppt.failOn("Slide.Export", 1, "cannot export");
    std::string failed;
    EXPECT_THROW(ExportSlideImage(slide, failed), AutomationError);
    EXPECT_TRUE(failed.empty()) << "a failed export hands out no name";
    std::vector<fs::path> left;
    for (const auto& entry : fs::directory_iterator(dir.path() / "kavlo"))
        left.push_back(entry.path());
    // The picture of the successful export must survive the failed one and be the only file there.
    EXPECT_EQ(left, std::vector<fs::path>{file}) << "and leaves no empty picture behind";
}

} // namespace
