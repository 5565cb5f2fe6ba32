/*
 * Drives a PowerPoint fake through Variants, as calling code would, and compares the returned
 * values, the fake's call log and its list of open presentations. The fixture starts with one open
 * deck and one file that can be opened. Failures, hooks and the process id are set on the fake
 * before the call they affect. The last test reaches the fake through the class registry instead.
 */
#include "FakePowerPoint.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace kavlo::fake {
namespace {

using automation::AutomationError;
using automation::CreateOleObject;
using automation::GetActiveOleObject;
using automation::Named;
using automation::Variant;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Gives the message of a raised AutomationError, or "no error", so that a missing error fails the
// comparison with readable text. Other exception types pass through and fail the test.
std::string errorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const AutomationError& error) {
        return error.what();
    }
    return "no error";
}

class FakePowerPointTest : public ::testing::Test {
protected:
    FakePowerPoint ppt;
    Variant app = ppt.application();

    void SetUp() override {
        ppt.addOpenPresentation({.fullName = "/decks/Old.pptx",
                                 .slides = {{.name = "Slide1", .title = "Welcome"},
                                            {.name = "Slide2", .title = "", .hasTitle = false}},
                                 .namedSlideShowCount = 2});
        // Can be opened but is not open yet, so the count of presentations starts at 1.
        ppt.addFile({.fullName = "/decks/New.odp", .slides = {{.name = "Only", .title = "New"}}});
    }
};

TEST_F(FakePowerPointTest, LogsEveryCallInOrderWithItsFlags) {
    EXPECT_EQ(app.get("Presentations").get("Count").toInt(), 1);
    Variant presentation = app.get("Presentations").call("Item", 1);
    EXPECT_EQ(presentation.get("FullName").toString(), "/decks/Old.pptx");
    EXPECT_EQ(presentation.get("SlideShowSettings").get("NamedSlideShows").get("Count").toInt(), 2);
    Variant slide = presentation.get("Slides").call("Item", 2);
    EXPECT_EQ(slide.get("SlideIndex").toInt(), 2);
    EXPECT_EQ(slide.get("Name").toString(), "Slide2");
    // The same kind of member as a method call: the log writes Slides.Count() here, but
    // Presentations.Count for the read above.
    presentation.get("Slides").call("Count");

    EXPECT_THAT(ppt.log()->lines(),
                ElementsAre("Application.Presentations", "Presentations.Count", "Application.Presentations",
                            "Presentations.Item(1)", "Presentation.FullName",
                            "Presentation.SlideShowSettings", "SlideShowSettings.NamedSlideShows",
                            "NamedSlideShows.Count", "Presentation.Slides", "Slides.Item(2)",
                            "Slide.SlideIndex", "Slide.Name", "Presentation.Slides", "Slides.Count()"));
}

TEST_F(FakePowerPointTest, TitleMembersAreTriStateFlags) {
    Variant slides = app.get("Presentations").call("Item", 1).get("Slides");
    Variant titled = slides.call("Item", 1);
    EXPECT_EQ(titled.get("Shapes").get("HasTitle").toInt(), -1);
    Variant title = titled.get("Shapes").get("Title");
    EXPECT_EQ(title.get("HasTextFrame").toInt(), -1);
    EXPECT_EQ(title.get("TextFrame").get("HasText").toInt(), -1);
    EXPECT_EQ(title.get("TextFrame").get("TextRange").get("Text").toString(), "Welcome");

    Variant untitled = slides.call("Item", 2);
    EXPECT_EQ(untitled.get("Shapes").get("HasTitle").toInt(), 0);
    // Title raises instead of giving an empty value, so a caller has to ask HasTitle first.
    EXPECT_THAT(errorOf([&] { untitled.get("Shapes").get("Title"); }), HasSubstr("no title"));
}

TEST_F(FakePowerPointTest, OpenAppendsANewPresentationAndUnknownFilesFail) {
    Variant fileName("/decks/New.odp");
    Variant opened =
        app.get("Presentations").call("Open", Variant::ByRef(fileName), Named("WithWindow", false));
    EXPECT_EQ(opened.get("FullName").toString(), "/decks/New.odp");
    EXPECT_THAT(ppt.openPresentations(), ElementsAre("/decks/Old.pptx", "/decks/New.odp"));
    // Index 0 is the read of Application.Presentations. The by-reference file name is logged as
    // its value, the named argument as name:=value.
    EXPECT_EQ(ppt.log()->lines()[1], "Presentations.Open(/decks/New.odp,WithWindow:=False)");

    opened.call("Close");
    EXPECT_THAT(ppt.openPresentations(), ElementsAre("/decks/Old.pptx"));
    EXPECT_THAT(errorOf([&] { app.get("Presentations").call("Open", "/decks/Missing.pptx"); }),
                HasSubstr("could not open"));
}

TEST_F(FakePowerPointTest, RunWritesTheProcessIdOnlyThroughAReference) {
    ppt.setProcessId(4242);
    Variant processId(0);
    app.call("Run", "KavloPresenter!GetProcessId", Variant::ByRef(processId));
    EXPECT_EQ(processId.toInt(), 4242);

    // A plain variant is passed as a copy, so the caller's 0 stays.
    Variant byValue(0);
    app.call("Run", "KavloPresenter!GetProcessId", byValue);
    EXPECT_EQ(byValue.toInt(), 0);
    EXPECT_THAT(errorOf([&] { app.call("Run", "Other!Macro", Variant::ByRef(processId)); }),
                HasSubstr("Other!Macro"));
}

TEST_F(FakePowerPointTest, NthCallOfAMemberFailsWithTheGivenMessage) {
    // Fails just the second read of FullName: the first and third succeed, so the failure does not
    // stick. The failed read is logged as well, which makes three entries.
    ppt.failOn("Presentation.FullName", 2, "PowerPoint is busy.");
    Variant presentation = app.get("Presentations").call("Item", 1);
    EXPECT_NO_THROW(presentation.get("FullName"));
    EXPECT_EQ(errorOf([&] { presentation.get("FullName"); }), "PowerPoint is busy.");
    EXPECT_NO_THROW(presentation.get("FullName"));
    EXPECT_EQ(std::count(ppt.log()->lines().begin(), ppt.log()->lines().end(), "Presentation.FullName"), 3);
}

TEST_F(FakePowerPointTest, HookClosesThePresentationInTheMiddleOfASequence) {
    // The key is the log text with its argument, so Item(1) passes untouched. The hook runs before
    // the call is carried out, so Item(2) itself already finds the presentation closed.
    ppt.before("Slides.Item(2)", [&] { ppt.closePresentation("/decks/Old.pptx"); });
    Variant presentation = app.get("Presentations").call("Item", 1);
    Variant slides = presentation.get("Slides");
    Variant first = slides.call("Item", 1);
    EXPECT_THAT(errorOf([&] { slides.call("Item", 2); }), HasSubstr("closed"));
    // Objects fetched while the presentation was open fail too; the application above them goes on
    // and counts 0.
    EXPECT_THAT(errorOf([&] { first.get("SlideIndex"); }), HasSubstr("closed"));
    EXPECT_THAT(errorOf([&] { presentation.get("FullName"); }), HasSubstr("closed"));
    EXPECT_EQ(app.get("Presentations").get("Count").toInt(), 0);
    EXPECT_TRUE(ppt.openPresentations().empty());
}

TEST(FakePowerPointClass, RegistersItsFactoryAndUnregistersOnDestruction) {
    {
        FakePowerPoint ppt;
        // Registered with false, the class is known but has no running object, which is a
        // different error from the unregistered class at the end.
        ppt.registerClass(false);
        EXPECT_THAT(errorOf([] { GetActiveOleObject(FakePowerPoint::ProgId); }),
                    HasSubstr("no running object"));
        ppt.setCreateFailure("No office is installed.");
        EXPECT_EQ(errorOf([] { CreateOleObject(FakePowerPoint::ProgId); }), "No office is installed.");
        ppt.setCreateFailure("");
        // The created object is a temporary that is gone after this line, yet GetActiveOleObject
        // then finds a running office.
        EXPECT_EQ(CreateOleObject(FakePowerPoint::ProgId).get("Presentations").get("Count").toInt(), 0);
        EXPECT_NO_THROW(GetActiveOleObject(FakePowerPoint::ProgId));
        // Both failed requests appear in the log too: the first GetActiveObject and the first
        // CreateObject.
        EXPECT_THAT(ppt.log()->lines(),
                    ElementsAre("GetActiveObject", "CreateObject", "CreateObject",
                                "Application.Presentations", "Presentations.Count", "GetActiveObject"));
    }
    EXPECT_THAT(errorOf([] { GetActiveOleObject(FakePowerPoint::ProgId); }), HasSubstr("no class"));
}

} // namespace
} // namespace kavlo::fake
