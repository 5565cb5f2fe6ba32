// "PowerPoint.Application" against a real office: the private office of this test
// program (attached), and one that the class starts itself.
#include "OfficeEnvironment.h"

#include "Automation.h"
#include "OfficeProcess.h"
#include "PowerPoint.h"
#include "ProcessHandle.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace kavlo::automation;
using kavlo::test::OfficeEnvironment;
using kavlo::test::PrivateOffice;
namespace fs = std::filesystem;

namespace {

const char* const ProgId = "PowerPoint.Application";

Variant Attach() {
    return GetActiveOleObject(ProgId);
}

Variant Open(const Variant& ppt, const std::string& path) {
    Variant name = path;
    return ppt.get("Presentations").call("Open", Variant::ByRef(name), Named("WithWindow", false));
}

std::vector<std::string> OpenFullNames(const Variant& ppt) {
    std::vector<std::string> names;
    for (int i = 1, n = ppt.get("Presentations").get("Count").toInt(); i <= n; ++i)
        names.push_back(ppt.get("Presentations").call("Item", i).get("FullName").toString());
    return names;
}

// The open presentation with that full name, or empty.
Variant FindOpen(const Variant& ppt, const std::string& fullName) {
    auto names = OpenFullNames(ppt);
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == fullName)
            return ppt.get("Presentations").call("Item", static_cast<std::int32_t>(i + 1));
    return {};
}

bool WaitFor(const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

// Closes a presentation that the test opened, also when an expectation fails.
struct Opened {
    Variant presentation;
    ~Opened() {
        try {
            presentation.call("Close");
        } catch (const AutomationError&) {
        }
    }
};

// Registers the class for other options for one test, and the private office's again after.
struct ScopedClass {
    explicit ScopedClass(const kavlo::office::OfficeOptions& options) {
        kavlo::office::RegisterPowerPointClass(options);
    }
    ~ScopedClass() { kavlo::office::RegisterPowerPointClass(OfficeEnvironment::office().options()); }
};

std::string SocketPath(const std::string& pipe) {
    return "/tmp/OSL_PIPE_" + std::to_string(::geteuid()) + "_" + pipe;
}

// Width and height from a PNG file's header; {0, 0} when it is no PNG.
std::pair<std::uint32_t, std::uint32_t> PngSize(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    unsigned char header[24] = {};
    file.read(reinterpret_cast<char*>(header), sizeof header);
    static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (!file || std::memcmp(header, signature, 8) != 0 || std::memcmp(header + 12, "IHDR", 4) != 0)
        return {0, 0};
    auto be = [&](int at) {
        return std::uint32_t(header[at]) << 24 | std::uint32_t(header[at + 1]) << 16 |
               std::uint32_t(header[at + 2]) << 8 | header[at + 3];
    };
    return {be(16), be(20)};
}

// --- the decks, in every format the office converts them to ---

struct SlideCase {
    std::string name;
    bool hasTitle;
    std::string title; // empty: an empty title placeholder (when hasTitle)
};

struct DeckCase {
    std::string format;
    std::vector<SlideCase> slides;
};

void PrintTo(const DeckCase& deck, std::ostream* os) {
    *os << deck.format;
}

// The PowerPoint formats keep no page names of their own: the office names a slide
// after its title (pptx) or by its number.
const DeckCase DeckCases[] = {
    {"odp",
     {{"Intro", true, "Quarterly review"},
      {"Numbers", true, "Figures for Q3"},
      {"Empty title", true, ""},
      {"No title", false, ""}}},
    {"pptx",
     {{"Quarterly review", true, "Quarterly review"},
      {"Figures for Q3", true, "Figures for Q3"},
      {"page3", true, ""},
      {"page4", false, ""}}},
    {"ppt",
     {{"page1", true, "Quarterly review"},
      {"page2", true, "Figures for Q3"},
      {"page3", true, ""},
      {"page4", false, ""}}},
};

class Deck : public ::testing::TestWithParam<DeckCase> {};

TEST_P(Deck, SlidesTitlesAndShowsAreRead) {
    const DeckCase& deck = GetParam();
    Variant ppt = Attach();
    std::string path = OfficeEnvironment::deck("deck", deck.format);
    Opened opened{Open(ppt, path)};
    Variant presentation = opened.presentation;

    EXPECT_EQ(presentation.get("FullName").toString(), path);
    EXPECT_EQ(presentation.get("SlideShowSettings").get("NamedSlideShows").get("Count").toInt(), 2);
    ASSERT_EQ(presentation.get("Slides").get("Count").toInt(), static_cast<int>(deck.slides.size()));
    for (std::int32_t i = 1; i <= static_cast<std::int32_t>(deck.slides.size()); ++i) {
        SCOPED_TRACE("slide " + std::to_string(i));
        const SlideCase& expected = deck.slides[i - 1];
        Variant slide = presentation.get("Slides").call("Item", i);
        EXPECT_EQ(slide.get("SlideIndex").toInt(), i);
        EXPECT_EQ(slide.get("Name").toString(), expected.name);
        Variant shapes = slide.get("Shapes");
        EXPECT_EQ(shapes.get("HasTitle").toInt(), expected.hasTitle ? -1 : 0);
        if (!expected.hasTitle) {
            EXPECT_THROW(shapes.get("Title"), AutomationError);
            continue;
        }
        Variant title = shapes.get("Title");
        EXPECT_TRUE(title.get("HasTextFrame").toBool());
        EXPECT_EQ(title.get("TextFrame").get("HasText").toBool(), !expected.title.empty());
        EXPECT_EQ(title.get("TextFrame").get("TextRange").get("Text").toString(), expected.title);
    }
}

TEST_P(Deck, PlainDeckHasNoNamedShows) {
    Variant ppt = Attach();
    Opened opened{Open(ppt, OfficeEnvironment::deck("plain", GetParam().format))};
    EXPECT_EQ(opened.presentation.get("SlideShowSettings").get("NamedSlideShows").get("Count").toInt(), 0);
    EXPECT_EQ(opened.presentation.get("Slides").get("Count").toInt(), 1);
}

TEST_P(Deck, ExportWritesThePageAsPngAtItsShape) {
    Variant ppt = Attach();
    Opened opened{Open(ppt, OfficeEnvironment::deck("deck", GetParam().format))};
    Variant file = OfficeEnvironment::office().scratchDir() + "/export-" + GetParam().format + ".png";
    opened.presentation.get("Slides").call("Item", 2).call("Export", Variant::ByRef(file), "png");
    auto [width, height] = PngSize(file.toString());
    ASSERT_GT(width, 0u) << "no PNG at " << file.toString();
    ASSERT_GT(height, 0u);
    // The page is 28 cm x 15.75 cm.
    EXPECT_NEAR(double(width) / height, 28.0 / 15.75, 0.02);
    fs::remove(file.toString());
}

INSTANTIATE_TEST_SUITE_P(Formats, Deck, ::testing::ValuesIn(DeckCases),
                         [](const auto& info) { return info.param.format; });

// --- opening, closing, the collection ---

TEST(Presentations, OpenGivesAHiddenReadOnlyCopyThatCloseRemoves) {
    Variant ppt = Attach();
    std::string path = OfficeEnvironment::deck("plain", "odp");
    int before = ppt.get("Presentations").get("Count").toInt();
    Variant presentation = Open(ppt, path);
    EXPECT_EQ(ppt.get("Presentations").get("Count").toInt(), before + 1);
    EXPECT_EQ(presentation.get("ReadOnly").toInt(), -1);
    EXPECT_EQ(presentation.get("Windows").get("Count").toInt(), 0);

    presentation.call("Close");
    EXPECT_EQ(ppt.get("Presentations").get("Count").toInt(), before);
    EXPECT_TRUE(FindOpen(ppt, path).isEmpty());
    EXPECT_THROW(presentation.get("Slides").get("Count"), AutomationError);
    EXPECT_THROW(presentation.get("FullName"), AutomationError);
}

TEST(Presentations, FindsTheUsersDocumentsAndClosingACopyLeavesThemAlone) {
    Variant ppt = Attach();
    std::string deck = OfficeEnvironment::deck("users-deck", "odp");
    std::string letter = OfficeEnvironment::deck("users-letter", "fodt");
    // The office opens them at its start, the letter first.
    ASSERT_TRUE(WaitFor([&] { return !FindOpen(ppt, deck).isEmpty(); })) << "the user's deck never showed up";

    for (const auto& name : OpenFullNames(ppt))
        EXPECT_NE(name, letter) << "a text document is listed as a presentation";
    Variant users = FindOpen(ppt, deck);
    EXPECT_EQ(users.get("ReadOnly").toInt(), 0);
    EXPECT_EQ(users.get("Windows").get("Count").toInt(), 1);

    int before = ppt.get("Presentations").get("Count").toInt();
    Variant copy = Open(ppt, deck);
    EXPECT_EQ(ppt.get("Presentations").get("Count").toInt(), before + 1);
    EXPECT_EQ(copy.get("ReadOnly").toInt(), -1);
    copy.call("Close");

    EXPECT_EQ(ppt.get("Presentations").get("Count").toInt(), before);
    EXPECT_EQ(users.get("Slides").get("Count").toInt(), 4);
    EXPECT_FALSE(FindOpen(ppt, deck).isEmpty());
    users.call("Close");
}

TEST(Presentations, OpenRefusesMissingEmptyAndTextFiles) {
    Variant ppt = Attach();
    kavlo::test::TempDir dir;
    const std::string empty = dir.file("Empty.pptx");
    std::ofstream{empty};
    const std::vector<std::pair<std::string, std::string>> cases = {
        {dir.file("missing.pptx"), dir.file("missing.pptx") + " does not exist."},
        // Loaded, it would be a new blank deck of one slide.
        {empty, "the office could not open " + empty + "."},
        {PrivateOffice::fixture("letter.fodt"), ""}, // refused in the office's own words
    };
    int before = ppt.get("Presentations").get("Count").toInt();
    for (const auto& [file, message] : cases) {
        try {
            Open(ppt, file);
            ADD_FAILURE() << file << " was opened";
        } catch (const AutomationError& error) {
            if (!message.empty()) {
                EXPECT_EQ(error.what(), "Presentations.Open: " + message);
            }
        }
    }
    EXPECT_EQ(ppt.get("Presentations").get("Count").toInt(), before);
}

TEST(Calls, BadIndexesAndNamesFail) {
    Variant ppt = Attach();
    Opened opened{Open(ppt, OfficeEnvironment::deck("deck", "pptx"))};
    Variant slides = opened.presentation.get("Slides");
    int count = ppt.get("Presentations").get("Count").toInt();
    EXPECT_THROW(ppt.get("Presentations").call("Item", 0), AutomationError);
    EXPECT_THROW(ppt.get("Presentations").call("Item", count + 1), AutomationError);
    EXPECT_THROW(slides.call("Item", 0), AutomationError);
    EXPECT_THROW(slides.call("Item", 5), AutomationError);
    EXPECT_THROW(slides.call("Item"), AutomationError);
    EXPECT_THROW(slides.get("NoSuchMember"), AutomationError);
    EXPECT_THROW(slides.call("Item", 1).call("Export", Variant("/tmp/x.gif"), "gif"), AutomationError);
}

TEST(Calls, ReadsAnswerToBothCallFlags) {
    Variant ppt = Attach();
    Opened opened{Open(ppt, OfficeEnvironment::deck("deck", "odp"))};
    Variant slide = opened.presentation.get("Slides").call("Item", 3);
    for (const char* member : {"SlideIndex", "Name"}) {
        SCOPED_TRACE(member);
        Variant read = slide.invoke(member, CallFlags(Method | PropertyGet), {}, {});
        Variant method = slide.invoke(member, Method, {}, {});
        EXPECT_EQ(read.toString(), method.toString());
    }
    // A slide taken by reference, as the selection dialog passes its index.
    Variant index = 2;
    EXPECT_EQ(opened.presentation.get("Slides").call("Item", Variant::ByRef(index)).get("SlideIndex").toInt(),
              2);
}

// --- the macro and the office process ---

TEST(Macro, ReportsTheOfficeProcessOfTheAttachedOffice) {
    Variant ppt = Attach();
    EXPECT_EQ(kavlo::office::LauncherProcessId(ppt), 0);
    auto offices = kavlo::test::DescendantsNamed(OfficeEnvironment::office().launcher(), "soffice.bin");
    ASSERT_EQ(offices.size(), 1u);
    for (const char* macro : {"KavloPresenter!GetProcessId", "KavloPresenter!ProcessInfo.GetProcessId"}) {
        SCOPED_TRACE(macro);
        Variant pid = 0;
        ppt.call("Run", macro, Variant::ByRef(pid));
        EXPECT_EQ(pid.toInt(), offices[0]);
    }
}

TEST(Macro, AMissingMacroOrLibraryFails) {
    Variant ppt = Attach();
    for (const char* macro : {"KavloPresenter!NoSuchMacro", "NoSuchLibrary!GetProcessId"}) {
        Variant pid = 0;
        EXPECT_THROW(ppt.call("Run", macro, Variant::ByRef(pid)), AutomationError) << macro;
        EXPECT_EQ(pid.toInt(), 0);
    }
}

// --- the pipe ---

enum class PipeCase { Missing, PlainFile, StaleSocket, ForeignSocket };

class Pipe : public ::testing::TestWithParam<PipeCase> {};

TEST_P(Pipe, OnlyAnOfficeOfThisUserIsAttached) {
    if (GetParam() == PipeCase::ForeignSocket && ::geteuid() != 0)
        GTEST_SKIP() << "making a socket of another user needs root";
    auto options = OfficeEnvironment::office().options();
    options.pipeName += "-other";
    std::string path = SocketPath(options.pipeName);
    ::unlink(path.c_str());
    int fd = -1;
    if (GetParam() == PipeCase::PlainFile)
        std::ofstream(path) << "not a socket";
    if (GetParam() == PipeCase::StaleSocket || GetParam() == PipeCase::ForeignSocket) {
        fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        if (GetParam() == PipeCase::ForeignSocket) {
            ::listen(fd, 1); // someone listens, but not us
            ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
        }
    }
    ScopedClass scoped(options);
    try {
        GetActiveOleObject(ProgId);
        ADD_FAILURE() << "attached through " << path;
    } catch (const AutomationError& error) {
        bool refused = std::string(error.what()).find("not a socket of this user") != std::string::npos;
        EXPECT_EQ(refused, GetParam() == PipeCase::PlainFile || GetParam() == PipeCase::ForeignSocket)
            << error.what();
    }
    if (fd >= 0)
        ::close(fd);
    ::unlink(path.c_str());
}

std::string PipeCaseName(const ::testing::TestParamInfo<PipeCase>& info) {
    const char* names[] = {"Missing", "PlainFile", "StaleSocket", "ForeignSocket"};
    return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Cases, Pipe,
                         ::testing::Values(PipeCase::Missing, PipeCase::PlainFile, PipeCase::StaleSocket,
                                           PipeCase::ForeignSocket),
                         PipeCaseName);

// --- starting an office ---

TEST(Start, NoOfficeInstalledFailsWithAClearMessage) {
    auto options = OfficeEnvironment::office().options();
    options.pipeName += "-none";
    options.officeProgram = "/nonexistent/soffice";
    ScopedClass scoped(options);
    try {
        CreateOleObject(ProgId);
        ADD_FAILURE() << "an office was made";
    } catch (const AutomationError& error) {
        EXPECT_NE(std::string(error.what()).find("not installed"), std::string::npos) << error.what();
    }
}

// Runs a call on another thread, so that a hang fails the test instead of stopping it.
template <typename Call> std::future_status Within(std::chrono::seconds limit, Call call) {
    auto future = std::async(std::launch::async, call);
    auto status = future.wait_for(limit);
    if (status == std::future_status::ready)
        future.get();
    else
        future.wait(); // the office call is bounded; the test still fails
    return status;
}

// True once every thread of the process is stopped. kill() returns before they all are:
// the thread that takes the signal stops the others when it next runs, and on a busy
// machine the others may meanwhile still answer a call.
bool WaitUntilStopped(pid_t process) {
    return WaitFor([&] {
        const fs::path tasks = "/proc/" + std::to_string(process) + "/task";
        std::error_code error;
        for (const auto& task : fs::directory_iterator(tasks, error)) {
            std::ifstream file(task.path() / "stat");
            const std::string stat{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
            const auto afterName = stat.rfind(") ");
            if (afterName == std::string::npos || stat[afterName + 2] != 'T')
                return false;
        }
        return !error;
    });
}

TEST(Start, CreatesAnOfficeThatFailsCallsWhenStoppedOrKilled) {
    PrivateOffice started("started");
    started.installMacro();
    auto options = started.options();
    options.callTimeout = std::chrono::milliseconds(2000);
    ScopedClass scoped(options);

    Variant ppt = CreateOleObject(ProgId);
    pid_t launcher = kavlo::office::LauncherProcessId(ppt);
    ASSERT_GT(launcher, 0);
    struct EndOffice {
        pid_t launcher;
        ~EndOffice() { kavlo::test::EndOfficeGroup(launcher); }
    } end{launcher};
    Variant pid = 0;
    ppt.call("Run", "KavloPresenter!GetProcessId", Variant::ByRef(pid));
    pid_t office = pid.toInt();
    EXPECT_TRUE(kavlo::office::DescendsFrom(office, launcher));
    EXPECT_FALSE(kavlo::office::DescendsFrom(::getpid(), launcher));
    EXPECT_EQ(kavlo::test::DescendantsNamed(launcher, "soffice.bin"), std::vector<pid_t>{office});

    // The office runs: the class attaches to it, and a new object is that same office.
    Variant attached = GetActiveOleObject(ProgId);
    EXPECT_EQ(kavlo::office::LauncherProcessId(attached), 0);
    EXPECT_EQ(kavlo::office::LauncherProcessId(CreateOleObject(ProgId)), 0);
    EXPECT_EQ(attached.get("Presentations").get("Count").toInt(), 0);

    // A stopped office: the call gives up after its timeout, and the object stays failed.
    ASSERT_EQ(::kill(office, SIGSTOP), 0);
    ASSERT_TRUE(WaitUntilStopped(office));
    auto stopped = Within(std::chrono::seconds(20),
                          [&] { EXPECT_THROW(ppt.get("Presentations").get("Count"), AutomationError); });
    EXPECT_EQ(stopped, std::future_status::ready);
    ::kill(office, SIGCONT);
    EXPECT_THROW(ppt.get("Presentations").get("Count"), AutomationError);
    EXPECT_THROW(attached.get("Presentations").get("Count"), AutomationError); // the same bridge
    // Once the failed objects are gone, the office can be attached anew.
    ppt = Variant();
    attached = Variant();
    attached = GetActiveOleObject(ProgId);
    EXPECT_EQ(attached.get("Presentations").get("Count").toInt(), 0);

    // A killed office: the next call fails, it does not hang. Like a stop, the kill takes
    // effect after kill() returns.
    const kavlo::system::ProcessHandle officeProcess = kavlo::system::ProcessHandle::Open(office);
    ASSERT_EQ(::kill(office, SIGKILL), 0);
    ASSERT_TRUE(officeProcess.WaitForExit(30000));
    auto killed = Within(std::chrono::seconds(20), [&] {
        EXPECT_THROW(attached.get("Presentations").get("Count"), AutomationError);
        EXPECT_THROW(attached.get("Presentations").get("Count"), AutomationError);
    });
    EXPECT_EQ(killed, std::future_status::ready);
    // The socket of the running office stayed while the first objects went; the ended one's
    // goes with the last object of it.
    EXPECT_TRUE(fs::exists(SocketPath(options.pipeName)));
    attached = Variant();
    EXPECT_FALSE(fs::exists(SocketPath(options.pipeName)));
}

// An office that the class started and that was then ended leaves neither its pipe's
// socket nor its profile's behind once its last object goes; while it runs, both stay.
// The profile's path holds signs that the office writes unencoded in its own form of the
// URL, and one that it encodes.
TEST(Start, AnEndedOfficeThatTheClassStartedLeavesNoSocket) {
    PrivateOffice started("sockets");
    auto options = started.options();
    options.profileDir = started.scratchDir() + "/Jo Doe+;!@/profile";
    ScopedClass scoped(options);
    const std::string sockets[] = {SocketPath(options.pipeName),
                                   SocketPath(kavlo::office::ProfilePipeName(options.profileDir))};

    Variant ppt = CreateOleObject(ProgId);
    const pid_t launcher = kavlo::office::LauncherProcessId(ppt);
    ASSERT_GT(launcher, 0);
    for (const std::string& socket : sockets)
        EXPECT_TRUE(fs::is_socket(socket)) << socket;

    kavlo::test::EndOfficeGroup(launcher);
    EXPECT_THROW(ppt.get("Presentations").get("Count"), AutomationError);
    ppt = Variant();
    for (const std::string& socket : sockets)
        EXPECT_FALSE(fs::exists(socket)) << socket;
}

// --- the extension package ---

TEST(ExtensionPackage, UnopkgAddsItToAUserProfile) {
    kavlo::test::TempDir dir;
    fs::path profile = dir.path() / "profile";
    fs::create_directories(profile);
    fs::path package = dir.path() / "KavloPresenter.oxt";
    fs::copy_file(KAVLO_PRESENTER_OXT, package);
    std::vector<std::string> command = {"unopkg", "add", "--suppress-license",
                                        "-env:UserInstallation=file://" + profile.string(), package.string()};
    if (::geteuid() == 0) {
        // unopkg refuses a user installation as root; run it as nobody.
        fs::permissions(dir.path(), fs::perms::all);
        ASSERT_EQ(::chown(profile.c_str(), 65534, 65534), 0);
        command.insert(command.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "env",
                                         "HOME=" + profile.string()});
    }
    ASSERT_EQ(kavlo::test::RunProgram(command), 0);
    bool deployed = false;
    for (const auto& entry : fs::recursive_directory_iterator(profile))
        deployed |= entry.path().filename() == "ProcessInfo.xba" &&
                    entry.path().string().find("uno_packages") != std::string::npos;
    EXPECT_TRUE(deployed) << "no KavloPresenter module under the profile's packages";
}

} // namespace
