// A fake "PowerPoint.Application" for tests of call order and failures. It serves the
// members the program uses, records every call as a readable line, and fails on demand.
//
//     kavlo::fake::FakePowerPoint ppt;
//     ppt.addFile({.fullName = "/decks/Intro.pptx", .slides = {{.name = "Slide1", .title = "Hello"}}});
//     ppt.addOpenPresentation({.fullName = "/decks/Old.pptx"});
//     ppt.failOn("Slide.Export", 2, "The slide cannot be exported.");
//     ppt.before("Slides.Item(3)", [&] { ppt.closePresentation("/decks/Old.pptx"); });
//     ppt.registerClass();
//     ... run the code under test ...
//     EXPECT_THAT(ppt.log()->lines(), ElementsAre("Application.Presentations", "Presentations.Count", ...));
//
// Log lines: "Object.Member" for a read without arguments (Method | PropertyGet),
// "Object.Member()" or "Object.Member(a,b,Name:=c)" for a call with Method alone; any
// other flags are appended, e.g. "Presentations.Count [PropertyGet]". The class factory
// logs "GetActiveObject" and "CreateObject". Objects are named
// Application, Presentations, Presentation, Slides, Slide, SlideShowSettings,
// NamedSlideShows, Shapes, Shape, TextFrame and TextRange. Flags such as HasTitle come
// back as PowerPoint's tri-state integers (-1 true, 0 false).
#pragma once

#include "Automation.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kavlo::fake {

// An ordered record of calls, which other fakes of a test may share to show the order
// across all of them.
class CallLog {
public:
    void add(std::string line) { lines_.push_back(std::move(line)); }
    const std::vector<std::string>& lines() const { return lines_; }
    void clear() { lines_.clear(); }

private:
    std::vector<std::string> lines_;
};

struct FakeSlide {
    std::string name;
    std::string title;
    bool hasTitle = true;
    bool hasTextFrame = true;
    bool hasText = true;
    // What the slide's SlideIndex reports; 0 reports its place in the deck, as PowerPoint
    // does while nobody changes the presentation.
    int slideIndex = 0;
    // The size of the picture that Slide.Export writes.
    std::uint32_t pictureWidth = 8;
    std::uint32_t pictureHeight = 6;
};

struct FakeDeck {
    std::string fullName;
    std::vector<FakeSlide> slides;
    int namedSlideShowCount = 0;
};

// A deck of slides named "Slide<i>" and titled "Title <i>".
inline FakeDeck NumberedDeck(const std::string& fullName, int slideCount) {
    FakeDeck deck{.fullName = fullName};
    for (int i = 1; i <= slideCount; ++i)
        deck.slides.push_back({.name = "Slide" + std::to_string(i), .title = "Title " + std::to_string(i)});
    return deck;
}

class FakePowerPoint {
public:
    static constexpr const char* ProgId = "PowerPoint.Application";

    explicit FakePowerPoint(std::shared_ptr<CallLog> log = std::make_shared<CallLog>());
    ~FakePowerPoint(); // unregisters the class if this fake registered it
    FakePowerPoint(const FakePowerPoint&) = delete;
    FakePowerPoint& operator=(const FakePowerPoint&) = delete;

    // A file on "disk" that Presentations.Open can load, by its full name. Each Open
    // makes a new presentation from the file's content as it is then.
    void addFile(FakeDeck deck);
    // A presentation already open, after those opened before; its file is added too.
    void addOpenPresentation(FakeDeck deck);
    // The value that Run("KavloPresenter!GetProcessId", id) writes into its by-ref id.
    void setProcessId(std::int32_t processId);

    // Closes the first open presentation of that full name, as the user would: it leaves
    // the Presentations collection, and every later call on it, its slides or any object
    // taken from it fails. False when none of that name is open.
    bool closePresentation(const std::string& fullName);
    // Full names of the open presentations, in collection order.
    std::vector<std::string> openPresentations() const;

    // Calls are matched by "Object.Member" or by their whole log line ("Slides.Item(3)");
    // the count starts when the rule is added, and the call still appears in the log.
    // The nth matching call raises AutomationError with `message`.
    void failOn(std::string call, int nth, std::string message);
    // `hook` runs just before the nth matching call (every one when nth is 0); it may
    // close presentations or change the fake.
    void before(std::string call, std::function<void()> hook, int nth = 1);

    // The application object, as GetActiveOleObject or CreateOleObject would give it.
    automation::Variant application() const;

    // Registers "PowerPoint.Application". `running`: GetActiveObject finds the
    // application; otherwise it finds none until an object is created.
    void registerClass(bool running = true);
    void unregisterClass();
    void setRunning(bool running);
    // Makes CreateObject fail with this message (an empty message lets it succeed).
    void setCreateFailure(std::string message);

    const std::shared_ptr<CallLog>& log() const;

    // The PNG that Slide.Export writes for that slide, 8 x 6 pixels unless the slide says
    // otherwise, and at least one pixel wider than its name ("/decks/A.pptx#2"): every
    // pixel has the colour (53 * index, 97 * index, length of fullName), each modulo 256,
    // except that the red values of the first row spell the name, ended by a 0, for a
    // reader that keeps only the pixels; the tEXt chunk "Slide" holds the name too.
    static std::string slidePicture(const std::string& fullName, int slideIndex, std::uint32_t width = 8,
                                    std::uint32_t height = 6);

    struct State;

private:
    std::shared_ptr<State> state_;
    bool registered_ = false;
};

} // namespace kavlo::fake
