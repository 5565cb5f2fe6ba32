/*
 * Acts out PowerPoint's automation objects inside the test process. Every object is a light handle
 * to one shared State, which holds the known files, the open presentations, the rules for hooks
 * and failures, and the log. A call goes through the rules and the log first, then the check that
 * its presentation is still open, then a table of members and argument limits, and only then to
 * its answer. The factory, once registered, hands out Application objects from the same State, so
 * what a test changes through FakePowerPoint is seen at once by objects already given out.
 */
#include "FakePowerPoint.h"

#include "TestPictures.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <map>
#include <optional>

namespace kavlo::fake {

using automation::AutomationError;
using automation::CallFlags;
using automation::DispatchPtr;
using automation::NamedArgument;
using automation::Variant;

namespace {

// The flag outlives the entry in the list of open presentations, so handles still held can tell
// that theirs was closed.
struct Presentation {
    FakeDeck deck;
    bool closed = false;
};
using PresentationPtr = std::shared_ptr<Presentation>;

// Matches either the bare member, such as "Slides.Item", or the whole logged line with its
// arguments. nth counts matching calls from 1; a hook with 0 runs on each of them, while a failure
// with 0 is never due.
struct Rule {
    std::string call;
    int nth = 1;
    int seen = 0;
    std::function<void()> hook; // empty for a failure
    std::string message;
};

} // namespace

// Held through shared pointers by the fake, its factory and its objects, so objects given out stay
// usable after the fake is gone.
struct FakePowerPoint::State {
    std::shared_ptr<CallLog> log;
    // What Presentations.Open can find, by full name; being listed here does not make a deck open.
    std::map<std::string, FakeDeck> files;
    // In the order of opening, which gives the 1-based index for Presentations.Item.
    std::vector<PresentationPtr> presentations;
    std::int32_t processId = 0;
    std::vector<Rule> rules;
    bool running = true;
    // While this is empty, createObject succeeds.
    std::string createFailure;

    // Counts the call against every rule, runs the hooks that are due, logs the call and
    // then raises an injected failure that is due.
    void intercept(const std::string& member, const std::string& line) {
        // Due hooks are gathered first and run after the loop, because a hook may add a rule, and
        // that could move the vector while it is being walked.
        std::vector<std::function<void()>> hooks;
        std::optional<std::string> failure;
        for (Rule& rule : rules) {
            if (rule.call != member && rule.call != line)
                continue;
            // Counted before the test for being due, and for each matching rule, even when an
            // earlier rule already has a failure waiting.
            ++rule.seen;
            const bool due = rule.seen == rule.nth || (rule.hook && rule.nth == 0);
            if (!due)
                continue;
            if (rule.hook)
                hooks.push_back(rule.hook);
            else if (!failure)
                failure = rule.message;
        }
        // Hooks run before the line is logged, so calls that a hook makes itself appear ahead of
        // the call that set it off.
        for (const auto& hook : hooks)
            hook();
        // Logged before the failure is raised, so the log also shows calls that failed.
        log->add(line);
        if (failure)
            throw AutomationError(*failure);
    }
};

namespace {

using State = FakePowerPoint::State;

enum class Kind {
    Application,
    Presentations,
    Presentation,
    Slides,
    Slide,
    SlideShowSettings,
    NamedSlideShows,
    Shapes,
    Shape,
    TextFrame,
    TextRange
};

// The names stand in the order of Kind, whose value is the index; a new kind needs its name at the
// same place. The log, the rules and the member table all build on these names.
const char* kindName(Kind kind) {
    static constexpr std::array names{"Application", "Presentations",     "Presentation",    "Slides",
                                      "Slide",       "SlideShowSettings", "NamedSlideShows", "Shapes",
                                      "Shape",       "TextFrame",         "TextRange"};
    return names[static_cast<std::size_t>(kind)];
}

// Looks through a reference, so an argument passed by reference is logged with the value it holds
// at the time of the call.
std::string argumentText(const Variant& argument) {
    switch (argument.deref().type()) {
    case Variant::Type::Empty:
        return "<empty>";
    case Variant::Type::Object:
        return "<object>";
    default:
        return argument.toString();
    }
}

// A plain read without arguments is logged bare, as "Slides.Count". Other calls get parentheses,
// and flags other than a pure Method are added: "Presentation.Close()", but "Slides.Item(2)
// [Method|PropertyGet]". Tests match rules against this text, so its form must stay stable.
std::string callLine(Kind kind, std::string_view member, CallFlags flags, std::span<Variant> positional,
                     std::span<const NamedArgument> named) {
    std::string line = std::string(kindName(kind)) + "." + std::string(member);
    const bool hasArguments = !positional.empty() || !named.empty();
    const bool read = flags == (automation::Method | automation::PropertyGet) && !hasArguments;
    if (!read) {
        line += "(";
        const char* separator = "";
        for (const Variant& argument : positional) {
            line += separator + argumentText(argument);
            separator = ",";
        }
        for (const NamedArgument& argument : named) {
            line += separator + argument.name + ":=" + argumentText(argument.value);
            separator = ",";
        }
        line += ")";
        // A pure Method call is the usual form for a call with parentheses and gets no suffix.
        if (flags != automation::Method) {
            line += " [";
            line += flags & automation::Method
                        ? (flags & automation::PropertyGet ? "Method|PropertyGet" : "Method")
                        : (flags & automation::PropertyGet ? "PropertyGet" : "none");
            line += "]";
        }
    }
    return line;
}

// Office's own true is -1, not 1, so a caller that compares with 1 is caught.
Variant msoBool(bool value) {
    return Variant(value ? -1 : 0);
}

// An entry with only a name takes no arguments. A new member needs its entry here as well as a
// branch in dispatch, since invoke refuses names that are not listed.
struct MemberLimits {
    std::string_view name;
    std::size_t positional = 0;
    bool named = false;
};
// The members served, with the most positional arguments each takes.
constexpr std::array<MemberLimits, 24> members{{
    {"Application.Presentations"},
    {"Application.Run", 31},
    {"Presentations.Count"},
    {"Presentations.Item", 1},
    {"Presentations.Open", 4, true},
    {"Presentation.FullName"},
    {"Presentation.Close"},
    {"Presentation.Slides"},
    {"Presentation.SlideShowSettings"},
    {"SlideShowSettings.NamedSlideShows"},
    {"NamedSlideShows.Count"},
    {"Slides.Count"},
    {"Slides.Item", 1},
    {"Slide.SlideIndex"},
    {"Slide.Name"},
    {"Slide.Shapes"},
    {"Slide.Export", 4},
    {"Shapes.HasTitle"},
    {"Shapes.Title"},
    {"Shape.HasTextFrame"},
    {"Shape.TextFrame"},
    {"TextFrame.HasText"},
    {"TextFrame.TextRange"},
    {"TextRange.Text"},
}};

void markClosed(const PresentationPtr& presentation, State& state) {
    // The flag has to be set first: closePresentation passes the list's own element, which the
    // erase changes.
    presentation->closed = true;
    std::erase(state.presentations, presentation);
}

// Holds no data of its own beyond what it points at: a kind, the presentation it belongs to and a
// slide position. Application and Presentations objects have no presentation.
class FakeObject : public automation::Dispatch {
public:
    FakeObject(std::shared_ptr<State> state, Kind kind, PresentationPtr presentation = nullptr, int slide = 0)
        : state_(std::move(state)), kind_(kind), presentation_(std::move(presentation)), slide_(slide) {}

    Variant invoke(std::string_view member, CallFlags flags, std::span<Variant> positional,
                   std::span<const NamedArgument> named) override {
        const std::string name(member);
        const std::string qualified = std::string(kindName(kind_)) + "." + name;
        // Comes before every check, so calls that are refused below are still logged and counted
        // by the rules.
        state_->intercept(qualified, callLine(kind_, member, flags, positional, named));
        // Must follow intercept: a hook may close the presentation, and then this very call has to
        // fail as it would when a user closes it in between.
        checkAlive();
        const auto limits = std::find_if(members.begin(), members.end(),
                                         [&](const MemberLimits& m) { return m.name == qualified; });
        if (limits == members.end())
            throw AutomationError("Unknown name: " + qualified);
        // Only too many arguments are refused here; a missing one is noticed when argument() asks
        // for it.
        if (positional.size() > limits->positional)
            fail(name, "Invalid number of parameters");
        if (!named.empty() && !limits->named)
            fail(name, "Unknown named argument " + named.front().name);
        return dispatch(name, positional, named);
    }

private:
    [[noreturn]] void fail(const std::string& member, const std::string& message) const {
        throw AutomationError(std::string(kindName(kind_)) + "." + member + " : " + message);
    }

    // Objects without a presentation pass. The second check also keeps slide() within the deck.
    void checkAlive() const {
        if (presentation_ && presentation_->closed)
            throw AutomationError("Object does not exist: the presentation " + presentation_->deck.fullName +
                                  " has been closed");
        if (slide_ > 0 && static_cast<std::size_t>(slide_) > presentation_->deck.slides.size())
            throw AutomationError("Object does not exist: the slide has been deleted");
    }

    // Gives a reference into the caller's own arguments, not a copy; run needs that to hand a
    // value back.
    Variant& argument(const std::string& member, std::span<Variant> positional, std::size_t index) const {
        if (index >= positional.size())
            fail(member, "Argument not optional");
        return positional[index];
    }

    // The new object inherits this one's presentation, so closing it ends the whole chain from
    // Slides down to TextRange.
    Variant object(Kind kind, int slide = 0) const {
        return Variant(std::make_shared<FakeObject>(state_, kind, presentation_, slide));
    }

    // Positions start at 1 and the vector at 0. Only for objects made with a slide, as 0 would
    // give a wrong index.
    const FakeSlide& slide() const {
        return presentation_->deck.slides[static_cast<std::size_t>(slide_ - 1)];
    }

    // Counts from 1 as Office collections do: with three slides, 0 and 4 are refused and 3 is the
    // last one.
    int itemIndex(const std::string& member, std::span<Variant> positional, std::size_t count) const {
        const int index = argument(member, positional, 0).toInt();
        if (index < 1 || static_cast<std::size_t>(index) > count)
            fail(member, "Integer out of range. " + std::to_string(index) +
                             " is not in the valid range of 1 to " + std::to_string(count) + ".");
        return index;
    }

    // invoke has already refused unknown members, so the last return of a kind stands for its
    // remaining member without a test. A member added to the table but not here would be answered
    // as that last one.
    Variant dispatch(const std::string& member, std::span<Variant> positional,
                     std::span<const NamedArgument> named) const {
        switch (kind_) {
        case Kind::Application:
            if (member == "Presentations")
                return object(Kind::Presentations);
            return run(member, positional);
        case Kind::Presentations:
            if (member == "Count")
                return Variant(static_cast<std::int32_t>(state_->presentations.size()));
            if (member == "Item") {
                const int index = itemIndex(member, positional, state_->presentations.size());
                // Not made with object(), which would pass on this object's own presentation, and
                // a Presentations object has none.
                return Variant(std::make_shared<FakeObject>(
                    state_, Kind::Presentation, state_->presentations[static_cast<std::size_t>(index - 1)]));
            }
            return open(member, positional, named);
        case Kind::Presentation:
            if (member == "FullName")
                return Variant(presentation_->deck.fullName);
            if (member == "Close") {
                // This object keeps its pointer, so a later call on it reports the closed
                // presentation.
                markClosed(presentation_, *state_);
                return {};
            }
            if (member == "Slides")
                return object(Kind::Slides);
            return object(Kind::SlideShowSettings);
        case Kind::SlideShowSettings:
            return object(Kind::NamedSlideShows);
        case Kind::NamedSlideShows:
            return Variant(static_cast<std::int32_t>(presentation_->deck.namedSlideShowCount));
        case Kind::Slides:
            if (member == "Count")
                return Variant(static_cast<std::int32_t>(presentation_->deck.slides.size()));
            return object(Kind::Slide, itemIndex(member, positional, presentation_->deck.slides.size()));
        case Kind::Slide:
            // A deck may give a slide an index other than its position; 0 means the position is
            // used.
            if (member == "SlideIndex")
                return Variant(static_cast<std::int32_t>(slide().slideIndex ? slide().slideIndex : slide_));
            if (member == "Name")
                return Variant(slide().name);
            if (member == "Shapes")
                return object(Kind::Shapes, slide_);
            return exportSlide(member, positional);
        case Kind::Shapes:
            if (member == "HasTitle")
                return msoBool(slide().hasTitle);
            // Asking for the title of a slide without one raises an error, so callers have to read
            // HasTitle first.
            if (!slide().hasTitle)
                fail(member, "Invalid request. This slide has no title.");
            return object(Kind::Shape, slide_);
        case Kind::Shape:
            if (member == "HasTextFrame")
                return msoBool(slide().hasTextFrame);
            // The same holds for HasTextFrame before TextFrame. HasText guards nothing: the text
            // can be read whatever it says.
            if (!slide().hasTextFrame)
                fail(member, "This shape does not have a text frame.");
            return object(Kind::TextFrame, slide_);
        case Kind::TextFrame:
            if (member == "HasText")
                return msoBool(slide().hasText);
            return object(Kind::TextRange, slide_);
        case Kind::TextRange:
            return Variant(slide().title);
        }
        throw AutomationError("Unknown name: " + member);
    }

    // The first argument names the macro and the second receives the process id, so a call without
    // the second fails.
    Variant run(const std::string& member, std::span<Variant> positional) const {
        const std::string macro = argument(member, positional, 0).toString();
        if (macro != "KavloPresenter!GetProcessId")
            fail(member, "Macro cannot be found or has been disabled: " + macro);
        // Only a by-reference argument carries the value back to the caller.
        argument(member, positional, 1).deref() = Variant(state_->processId);
        return {};
    }

    Variant open(const std::string& member, std::span<Variant> positional,
                 std::span<const NamedArgument> named) const {
        static constexpr std::array parameters{"FileName", "ReadOnly", "Untitled", "WithWindow"};
        // Named arguments are checked by name only and their values have no effect. The file name
        // itself must come by position.
        for (const NamedArgument& argument : named)
            if (std::find(parameters.begin(), parameters.end(), std::string_view(argument.name)) ==
                parameters.end())
                fail(member, "Unknown named argument " + argument.name);
        const std::string fileName = argument(member, positional, 0).toString();
        const auto file = state_->files.find(fileName);
        if (file == state_->files.end())
            fail(member, "PowerPoint could not open the file " + fileName + ".");
        // Copies the deck, so opening one file twice gives two presentations that are closed
        // separately.
        auto presentation = std::make_shared<Presentation>(Presentation{file->second});
        state_->presentations.push_back(presentation);
        return Variant(std::make_shared<FakeObject>(state_, Kind::Presentation, std::move(presentation)));
    }

    // Up to two more arguments after the filter are accepted and ignored; the size comes from the
    // deck.
    Variant exportSlide(const std::string& member, std::span<Variant> positional) const {
        const std::string fileName = argument(member, positional, 0).toString();
        std::string filter = argument(member, positional, 1).toString();
        // The filter name is matched without regard to case. The lambda takes unsigned char
        // because tolower is undefined for negative values.
        std::transform(filter.begin(), filter.end(), filter.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        if (filter != "png")
            fail(member, "Invalid filter name " + filter);
        std::ofstream out(fileName, std::ios::binary | std::ios::trunc);
        // Uses the slide's position, not an index the deck may have set, so tests can work out the
        // same picture with slidePicture.
        out << FakePowerPoint::slidePicture(presentation_->deck.fullName, slide_, slide().pictureWidth,
                                            slide().pictureHeight);
        // Closed before the check, since a write error may show only when the last bytes are
        // flushed.
        out.close();
        if (!out)
            fail(member, "PowerPoint can't export the slide(s) because no installed converter supports this "
                         "file type: cannot write " +
                             fileName);
        return {};
    }

    std::shared_ptr<State> state_;
    Kind kind_;
    PresentationPtr presentation_;
    // Position in the deck from 1; 0 for objects that belong to no single slide.
    int slide_;
};

class Factory : public automation::ClassFactory {
public:
    explicit Factory(std::shared_ptr<State> state) : state_(std::move(state)) {}

    // A null result means that no instance is running; the attempt is logged either way.
    DispatchPtr getActiveObject() override {
        state_->log->add("GetActiveObject");
        return state_->running ? std::make_shared<FakeObject>(state_, Kind::Application) : nullptr;
    }

    DispatchPtr createObject() override {
        state_->log->add("CreateObject");
        // An injected failure leaves running as it was, so a later getActiveObject does not find
        // an instance that never started.
        if (!state_->createFailure.empty())
            throw AutomationError(state_->createFailure);
        state_->running = true;
        return std::make_shared<FakeObject>(state_, Kind::Application);
    }

private:
    std::shared_ptr<State> state_;
};

} // namespace

FakePowerPoint::FakePowerPoint(std::shared_ptr<CallLog> log) : state_(std::make_shared<State>()) {
    state_->log = std::move(log);
}

// Leaves no class registered for the next test. It skips the call when a test has already
// unregistered it.
FakePowerPoint::~FakePowerPoint() {
    if (registered_)
        unregisterClass();
}

void FakePowerPoint::addFile(FakeDeck deck) {
    // Copied out before the deck is moved, because the key comes from the deck itself.
    std::string name = deck.fullName;
    // Adding the same name again replaces the file; presentations already open keep their own
    // copy.
    state_->files.insert_or_assign(std::move(name), std::move(deck));
}

void FakePowerPoint::addOpenPresentation(FakeDeck deck) {
    // Also registered as a file, so it can be opened again after it has been closed.
    addFile(deck);
    state_->presentations.push_back(std::make_shared<Presentation>(Presentation{std::move(deck)}));
}

void FakePowerPoint::setProcessId(std::int32_t processId) {
    state_->processId = processId;
}

// Closes as a user would, from outside: no call is logged and no rule counts it. Only the first
// presentation with this name is closed, and false means that none was open.
bool FakePowerPoint::closePresentation(const std::string& fullName) {
    const auto found = std::find_if(state_->presentations.begin(), state_->presentations.end(),
                                    [&](const PresentationPtr& p) { return p->deck.fullName == fullName; });
    if (found == state_->presentations.end())
        return false;
    markClosed(*found, *state_);
    return true;
}

std::vector<std::string> FakePowerPoint::openPresentations() const {
    std::vector<std::string> names;
    for (const auto& presentation : state_->presentations)
        names.push_back(presentation->deck.fullName);
    return names;
}

// Counting starts when the rule is added; earlier calls do not matter.
void FakePowerPoint::failOn(std::string call, int nth, std::string message) {
    state_->rules.push_back({std::move(call), nth, 0, {}, std::move(message)});
}

// The hook must not be empty, because an empty hook is what marks a rule as a failure.
void FakePowerPoint::before(std::string call, std::function<void()> hook, int nth) {
    state_->rules.push_back({std::move(call), nth, 0, std::move(hook), {}});
}

// Skips the factory, so it works without registration, whatever running says, and logs nothing.
Variant FakePowerPoint::application() const {
    return Variant(std::make_shared<FakeObject>(state_, Kind::Application));
}

// running decides whether getActiveObject finds an instance or the caller has to create one.
void FakePowerPoint::registerClass(bool running) {
    state_->running = running;
    automation::RegisterClass(ProgId, std::make_shared<Factory>(state_));
    registered_ = true;
}

void FakePowerPoint::unregisterClass() {
    automation::UnregisterClass(ProgId);
    registered_ = false;
}

void FakePowerPoint::setRunning(bool running) {
    state_->running = running;
}

// An empty message lets creation succeed again.
void FakePowerPoint::setCreateFailure(std::string message) {
    state_->createFailure = std::move(message);
}

const std::shared_ptr<CallLog>& FakePowerPoint::log() const {
    return state_->log;
}

// Gives the same bytes for the same arguments, so a test can compare an exported file with a
// picture it makes itself.
std::string FakePowerPoint::slidePicture(const std::string& fullName, int slideIndex, std::uint32_t width,
                                         std::uint32_t height) {
    const std::string name = fullName + "#" + std::to_string(slideIndex);
    // Leaves room in the first row for the name and a closing NUL: "/talks/Q3.pptx#2" has 16
    // characters and needs at least 17 pixels.
    width = std::max(width, static_cast<std::uint32_t>(name.size()) + 1);
    // One colour per slide and presentation, so the pixels differ too.
    const std::string colour = {static_cast<char>(slideIndex * 53), static_cast<char>(slideIndex * 97),
                                static_cast<char>(fullName.size())};
    std::string pixels;
    pixels.reserve(colour.size() * width * height);
    for (std::uint32_t n = 0; n < width * height; ++n)
        pixels += colour;
    // Writes the name into the first byte of each pixel in the top row, one character per pixel,
    // and then the NUL. Slides whose colours happen to agree still differ by it.
    for (std::size_t column = 0; column <= name.size(); ++column)
        pixels[3 * column] = column < name.size() ? name[column] : '\0';
    return test::EncodePng(width, height, test::PngColour::Rgb, pixels, "Slide", name);
}

} // namespace kavlo::fake
