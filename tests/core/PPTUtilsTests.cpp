#include "PPTUtils.h"

#include "FakePowerPoint.h"
#include "TestFiles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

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

void PrintTo(const Search& s, std::ostream* os) { *os << s.name; }

class FindOpenPresentationTest : public ::testing::TestWithParam<Search> {};

TEST_P(FindOpenPresentationTest, MatchesTheBaseNameOfPresentationFiles) {
    FakePowerPoint ppt;
    for (const std::string& name : GetParam().open)
        ppt.addOpenPresentation({.fullName = name});
    Variant presentation = Variant("stale");
    FindOpenPresentation(ppt.application(), GetParam().fileName, presentation);
    if (GetParam().found == 0) {
        EXPECT_TRUE(presentation.isEmpty());
        return;
    }
    ASSERT_FALSE(presentation.isEmpty());
    // Identity by what the fake logs: the presentation found is the one at that place.
    EXPECT_EQ(presentation.get("FullName").toString(), GetParam().open[GetParam().found - 1]);
    const auto& lines = ppt.log()->lines();
    const std::string lastItem = "Presentations.Item(" + std::to_string(GetParam().found) + ")";
    EXPECT_EQ(std::count(lines.begin(), lines.end(), lastItem), 2) << "read, then fetched anew";
}

INSTANTIATE_TEST_SUITE_P(
    Names, FindOpenPresentationTest,
    ::testing::Values(
        Search{"FolderAndTypeIgnored", {"/old/Intro.pptx"}, "/talks/Intro.PPT", 1},
        Search{"LetterCaseCounts", {"/talks/intro.ppt"}, "/talks/Intro.PPT", 0},
        Search{"FirstOfTwoSameNames", {"/a/Deck.ppt", "/b/Deck.pptx"}, "/c/Deck.pptm", 1},
        Search{"CapitalExtensionKnown", {"/x/Other.ppt", "/e/Q1.final.ppt"}, "/decks/Q1.final.PPTX", 2},
        Search{"UnknownExtensionComparedWhole", {"/decks/Intro.odp"}, "/decks/Intro.odp", 0},
        Search{"NoExtensionComparedWhole", {"/decks/Intro"}, "/decks/Intro", 0},
        Search{"BareNameMatches", {"/old/Intro.pptx"}, "Intro", 1},
        Search{"OpenNameWithoutFolderOrExtension", {"Intro"}, "Intro", 1},
        Search{"RelativeNameByBaseName", {"/old/Intro.pptx"}, "decks/Intro.ppt", 1},
        Search{"EveryKnownExtension", {"/o/A.potm"}, "/t/A.potx", 1},
        Search{"DotInFolderOnly", {"/o/Intro.pptx"}, "/decks.v2/Intro", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FindOpenPresentationTest, AsksNothingMoreWhenNoneIsOpen) {
    FakePowerPoint ppt;
    Variant presentation;
    FindOpenPresentation(ppt.application(), "/talks/Intro.pptx", presentation);
    EXPECT_TRUE(presentation.isEmpty());
    EXPECT_THAT(ppt.log()->lines(), ::testing::ElementsAre("Application.Presentations", "Presentations.Count"));
}

TEST(FindOpenPresentationTest, AFailureReachesTheCallerWithTheResultEmpty) {
    FakePowerPoint ppt;
    ppt.addOpenPresentation({.fullName = "/a/One.pptx"});
    ppt.addOpenPresentation({.fullName = "/a/Two.pptx"});
    ppt.before("Presentations.Item(2)", [&] { ppt.closePresentation("/a/Two.pptx"); });
    Variant presentation = Variant(1);
    EXPECT_THROW(FindOpenPresentation(ppt.application(), "/a/Two.pptx", presentation), AutomationError);
    EXPECT_TRUE(presentation.isEmpty());
}

class ExportSlideImageTest : public ::testing::Test {
protected:
    void SetUp() override { setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1); }
    kavlo::test::TempDir dir;
};

TEST_F(ExportSlideImageTest, WritesTheSlideToANewTemporaryPicture) {
    FakePowerPoint ppt;
    ppt.addOpenPresentation({.fullName = "/a/One.pptx", .slides = {{.name = "S1"}, {.name = "S2"}}});
    const Variant slide = ppt.application().get("Presentations").call("Item", 1).get("Slides").call("Item", 2);
    std::string file;
    ExportSlideImage(slide, file);
    EXPECT_EQ(fs::path(file).parent_path(), dir.path() / "kavlo");
    EXPECT_EQ(ppt.log()->lines().back(), "Slide.Export(" + file + ",png)");
    const auto bytes = kavlo::test::ReadFile(file);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), FakePowerPoint::slidePicture("/a/One.pptx", 2));

    ppt.failOn("Slide.Export", 1, "cannot export");
    std::string failed;
    EXPECT_THROW(ExportSlideImage(slide, failed), AutomationError);
    EXPECT_TRUE(failed.empty()) << "a failed export hands out no name";
    std::vector<fs::path> left;
    for (const auto& entry : fs::directory_iterator(dir.path() / "kavlo"))
        left.push_back(entry.path());
    EXPECT_EQ(left, std::vector<fs::path>{file}) << "and leaves no empty picture behind";
}

} // namespace
