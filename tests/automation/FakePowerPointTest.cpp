#include "FakePowerPoint.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace kavlo::fake {
namespace {

using automation::AutomationError;
using automation::CreateOleObject;
using automation::GetActiveOleObject;
using automation::Named;
using automation::Variant;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

std::string errorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const AutomationError& error) {
        return error.what();
    }
    return "no error";
}

std::uint32_t readBigEndian(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

std::uint32_t referenceCrc(std::string_view bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return crc ^ 0xFFFFFFFFu;
}

// Checks the PNG structure: signature, chunk CRCs, IHDR first and IEND last, and an IDAT
// zlib stream of stored blocks whose Adler-32 matches and that holds every scan line.
// Returns the text of the tEXt chunk.
std::string checkPng(std::string_view png) {
    EXPECT_EQ(png.substr(0, 8), std::string_view("\x89PNG\r\n\x1a\n", 8));
    std::vector<std::string> types;
    std::string text, zlib;
    std::uint32_t width = 0, height = 0;
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::uint32_t length = readBigEndian(png, at);
        const std::string_view body = png.substr(at + 4, 4 + length);
        EXPECT_EQ(readBigEndian(png, at + 8 + length), referenceCrc(body));
        types.emplace_back(body.substr(0, 4));
        const std::string_view data = body.substr(4);
        if (types.back() == "IHDR") {
            width = readBigEndian(data, 0);
            height = readBigEndian(data, 4);
        } else if (types.back() == "tEXt") {
            text = std::string(data);
        } else if (types.back() == "IDAT") {
            zlib += data;
        }
        at += 12 + length;
    }
    EXPECT_GE(types.size(), 3u);
    EXPECT_EQ(types.front(), "IHDR");
    EXPECT_EQ(types.back(), "IEND");

    std::string inflated;
    std::size_t at = 2;
    bool last = false;
    while (!last && at + 5 <= zlib.size()) {
        last = zlib[at] & 1;
        EXPECT_EQ((zlib[at] >> 1) & 3, 0) << "only stored blocks are expected";
        const std::size_t length =
            static_cast<unsigned char>(zlib[at + 1]) | static_cast<unsigned char>(zlib[at + 2]) << 8;
        EXPECT_EQ(length ^ 0xFFFF, static_cast<std::size_t>(static_cast<unsigned char>(zlib[at + 3]) |
                                                            static_cast<unsigned char>(zlib[at + 4]) << 8));
        inflated += zlib.substr(at + 5, length);
        at += 5 + length;
    }
    EXPECT_TRUE(last);
    EXPECT_EQ((static_cast<unsigned char>(zlib[0]) * 256 + static_cast<unsigned char>(zlib[1])) % 31, 0);
    std::uint32_t a = 1, b = 0;
    for (unsigned char byte : inflated) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    EXPECT_EQ(at + 4, zlib.size());
    EXPECT_EQ(readBigEndian(zlib, at), (b << 16) | a);
    EXPECT_EQ(inflated.size(), height * (1 + 3 * width));
    return text;
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class FakePowerPointTest : public ::testing::Test {
protected:
    FakePowerPoint ppt;
    Variant app = ppt.application();
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() /
        ("kavlo-fake-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
         ::testing::UnitTest::GetInstance()->current_test_info()->name());

    void SetUp() override {
        std::filesystem::create_directories(folder);
        ppt.addOpenPresentation({.fullName = "/decks/Old.pptx",
                                 .slides = {{.name = "Slide1", .title = "Welcome"},
                                            {.name = "Slide2", .title = "", .hasTitle = false}},
                                 .namedSlideShowCount = 2});
        ppt.addFile({.fullName = "/decks/New.odp", .slides = {{.name = "Only", .title = "New"}}});
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
};

TEST_F(FakePowerPointTest, LogsEveryCallInOrderWithItsFlags) {
    EXPECT_EQ(app.get("Presentations").get("Count").toInt(), 1);
    Variant presentation = app.get("Presentations").call("Item", 1);
    EXPECT_EQ(presentation.get("FullName").toString(), "/decks/Old.pptx");
    EXPECT_EQ(presentation.get("SlideShowSettings").get("NamedSlideShows").get("Count").toInt(), 2);
    Variant slide = presentation.get("Slides").call("Item", 2);
    EXPECT_EQ(slide.get("SlideIndex").toInt(), 2);
    EXPECT_EQ(slide.get("Name").toString(), "Slide2");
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
    EXPECT_THAT(errorOf([&] { untitled.get("Shapes").get("Title"); }), HasSubstr("no title"));
}

TEST_F(FakePowerPointTest, OpenAppendsANewPresentationAndUnknownFilesFail) {
    Variant fileName("/decks/New.odp");
    Variant opened =
        app.get("Presentations").call("Open", Variant::ByRef(fileName), Named("WithWindow", false));
    EXPECT_EQ(opened.get("FullName").toString(), "/decks/New.odp");
    EXPECT_THAT(ppt.openPresentations(), ElementsAre("/decks/Old.pptx", "/decks/New.odp"));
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

    Variant byValue(0);
    app.call("Run", "KavloPresenter!GetProcessId", byValue);
    EXPECT_EQ(byValue.toInt(), 0);
    EXPECT_THAT(errorOf([&] { app.call("Run", "Other!Macro", Variant::ByRef(processId)); }),
                HasSubstr("Other!Macro"));
}

TEST_F(FakePowerPointTest, ExportWritesAValidPngThatNamesItsSlide) {
    Variant slides = app.get("Presentations").call("Item", 1).get("Slides");
    std::vector<std::string> pictures;
    for (int i = 1; i <= 2; ++i) {
        Variant fileName((folder / ("kavlo" + std::to_string(i) + ".png")).string());
        slides.call("Item", i).call("Export", Variant::ByRef(fileName), "png");
        pictures.push_back(readFile(fileName.toString()));
        EXPECT_EQ(pictures.back(), FakePowerPoint::slidePicture("/decks/Old.pptx", i));
        EXPECT_EQ(checkPng(pictures.back()), std::string("Slide\0/decks/Old.pptx#", 22) + std::to_string(i));
    }
    EXPECT_NE(pictures[0], pictures[1]);
    EXPECT_NE(FakePowerPoint::slidePicture("/decks/New.odp", 1), pictures[0]);
    EXPECT_EQ(ppt.log()->lines().back(), "Slide.Export(" + (folder / "kavlo2.png").string() + ",png)");
}

TEST_F(FakePowerPointTest, NthCallOfAMemberFailsWithTheGivenMessage) {
    ppt.failOn("Presentation.FullName", 2, "PowerPoint is busy.");
    Variant presentation = app.get("Presentations").call("Item", 1);
    EXPECT_NO_THROW(presentation.get("FullName"));
    EXPECT_EQ(errorOf([&] { presentation.get("FullName"); }), "PowerPoint is busy.");
    EXPECT_NO_THROW(presentation.get("FullName"));
    EXPECT_EQ(std::count(ppt.log()->lines().begin(), ppt.log()->lines().end(), "Presentation.FullName"), 3);
}

TEST_F(FakePowerPointTest, HookClosesThePresentationInTheMiddleOfASequence) {
    ppt.before("Slides.Item(2)", [&] { ppt.closePresentation("/decks/Old.pptx"); });
    Variant presentation = app.get("Presentations").call("Item", 1);
    Variant slides = presentation.get("Slides");
    Variant first = slides.call("Item", 1);
    EXPECT_THAT(errorOf([&] { slides.call("Item", 2); }), HasSubstr("closed"));
    EXPECT_THAT(errorOf([&] { first.get("SlideIndex"); }), HasSubstr("closed"));
    EXPECT_THAT(errorOf([&] { presentation.get("FullName"); }), HasSubstr("closed"));
    EXPECT_EQ(app.get("Presentations").get("Count").toInt(), 0);
    EXPECT_TRUE(ppt.openPresentations().empty());
}

TEST(FakePowerPointClass, RegistersItsFactoryAndUnregistersOnDestruction) {
    {
        FakePowerPoint ppt;
        ppt.registerClass(false);
        EXPECT_THAT(errorOf([] { GetActiveOleObject(FakePowerPoint::ProgId); }),
                    HasSubstr("no running object"));
        ppt.setCreateFailure("No office is installed.");
        EXPECT_EQ(errorOf([] { CreateOleObject(FakePowerPoint::ProgId); }), "No office is installed.");
        ppt.setCreateFailure("");
        EXPECT_EQ(CreateOleObject(FakePowerPoint::ProgId).get("Presentations").get("Count").toInt(), 0);
        EXPECT_NO_THROW(GetActiveOleObject(FakePowerPoint::ProgId));
        EXPECT_THAT(ppt.log()->lines(),
                    ElementsAre("GetActiveObject", "CreateObject", "CreateObject",
                                "Application.Presentations", "Presentations.Count", "GetActiveObject"));
    }
    EXPECT_THAT(errorOf([] { GetActiveOleObject(FakePowerPoint::ProgId); }), HasSubstr("no class"));
}

} // namespace
} // namespace kavlo::fake
