// Start-up and shut-down of the main window against real offices: one that runs already
// (kept at exit) and one that start-up starts (ended at exit).
#include "Application.h"
#include "MainUnit.h"
#include "OfficeEnvironment.h"
#include "OfficeProcess.h"
#include "PlannerTestSupport.h"
#include "PowerPoint.h"
#include "ProcessShare.h"
#include "SplashUnit.h"
#include "TestFiles.h"
#include "TestModules.h"

#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <vector>

using kavlo::test::OfficeEnvironment;
using kavlo::widgets::Application;

namespace {

// The office layer's own check, as the program's entry passes it.
bool StartedHere(const kavlo::automation::Variant& powerPoint, pid_t process) {
    const pid_t launcher = kavlo::office::LauncherProcessId(powerPoint);
    return launcher != 0 && kavlo::office::DescendsFrom(process, launcher);
}

bool Alive(pid_t pid) {
    return ::kill(pid, 0) == 0;
}

bool HasSocket(const kavlo::test::PrivateOffice& office) {
    return std::filesystem::exists("/tmp/OSL_PIPE_" + std::to_string(::geteuid()) + "_" + office.pipeName());
}

// The main window as the program makes it: it shares the office with other planners.
class MainFormWithOffice : public kavlo::test::PlannerTest {
protected:
    void TearDown() override {
        kavlo::office::RegisterPowerPointClass(OfficeEnvironment::office().options());
        PlannerTest::TearDown();
    }
    std::unique_ptr<TMainForm> start() {
        return std::make_unique<TMainForm>(
            std::vector<std::string>{},
            std::make_unique<TOfficeSession>(StartedHere,
                                             std::make_unique<kavlo::system::ProcessShare>(kShare)));
    }
    bool recorded() const {
        return std::filesystem::exists(dir.file(std::string("kavlo/") + kShare + ".process"));
    }

    static constexpr const char* kShare = "KavloOffice.test";
};

TEST_F(MainFormWithOffice, AttachesToTheRunningOfficeAndKeepsItAtExit) {
    pid_t office = 0;
    {
        auto form = start();
        ASSERT_FALSE(Application::Terminated());
        EXPECT_FALSE(form->StartedPowerPoint());
        ASSERT_TRUE(form->PowerPointProcess().isOpen());
        office = form->PowerPointProcess().pid();
        EXPECT_TRUE(kavlo::office::DescendsFrom(office, OfficeEnvironment::office().launcher()));
        ASSERT_TRUE(form->Frames());
        EXPECT_FALSE(form->Frames()->empty());
        EXPECT_FALSE(recorded()) << "the user's own office";
    }
    EXPECT_TRUE(Alive(office));
    EXPECT_TRUE(HasSocket(OfficeEnvironment::office()));
}

TEST_F(MainFormWithOffice, StartsAnOfficeAndEndsItAtExit) {
    kavlo::test::PrivateOffice own("started");
    own.installMacro();
    kavlo::office::RegisterPowerPointClass(own.options());
    pid_t office = 0;
    {
        auto form = start();
        ASSERT_FALSE(Application::Terminated());
        EXPECT_TRUE(form->StartedPowerPoint());
        ASSERT_TRUE(form->PowerPointProcess().isOpen());
        office = form->PowerPointProcess().pid();
        EXPECT_TRUE(Alive(office));
        EXPECT_TRUE(HasSocket(own));
        EXPECT_TRUE(recorded());
    }
    EXPECT_FALSE(recorded());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !Alive(office); }, 5000));
    EXPECT_FALSE(HasSocket(own)) << "the socket of the office that the planner ended";
}

// The window says nothing; the standard error names the macro and its extension package.
TEST_F(MainFormWithOffice, OfficeWithoutTheMacroEndsStartUpSilently) {
    kavlo::test::PrivateOffice bare("bare"); // no macro in its profile
    kavlo::office::RegisterPowerPointClass(bare.options());
    ::testing::internal::CaptureStderr();
    TMainForm form({}, StartedHere);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("KavloPresenter!GetProcessId"), std::string::npos) << said;
    EXPECT_NE(said.find("build/platform/office/KavloPresenter.oxt"), std::string::npos) << said;
    EXPECT_TRUE(Application::Terminated());
    EXPECT_FALSE(Application::ShowMainForm());
    EXPECT_EQ(form.Frames(), nullptr);
    EXPECT_FALSE(form.PowerPointProcess().isOpen());
    // The planner holds no process to end then; the test ends the office it started.
    if (const pid_t launcher = kavlo::office::LauncherProcessId(form.PowerPoint()))
        kavlo::test::EndOfficeGroup(launcher);
}

} // namespace

namespace {

// A TERM while the started office converts the second of three decks: that conversion
// stops, no later one starts, the main loop ends, and the office goes with the window.
TEST_F(MainFormWithOffice, ATermDuringASaveStopsItAndEndsTheStartedOffice) {
    kavlo::test::WatchEndRequests();
    kavlo::test::PrivateOffice own("saving");
    own.installMacro();
    kavlo::office::RegisterPowerPointClass(own.options());
    const std::string decks[] = {dir.file("First.pptx"), dir.file("Second.pptx"), dir.file("Third.pptx")};
    for (const std::string& deck : decks) {
        std::filesystem::copy_file(OfficeEnvironment::deck("deck", "pptx"), deck);
        kavlo::test::WriteModule(dir, GetDMFileName(deck), 1); // an older module
    }
    std::vector<std::vector<unsigned char>> older;
    for (const std::string& deck : decks)
        older.push_back(kavlo::test::ReadFile(GetDMFileName(deck)));
    pid_t office = 0;
    {
        TMainForm form({}, StartedHere);
        ASSERT_TRUE(form.StartedPowerPoint());
        office = form.PowerPointProcess().pid();
        form.show();
        kavlo::test::PlanToConvert(form, {decks[0], decks[1], decks[2]});
        kavlo::widgets::FileDialog::setNextFileName(QString::fromStdString(dir.file("Show.kvl")));
        // The signal comes once the second module is being written.
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (std::filesystem::exists(GetDMFileName(decks[1]) + ".partial")) {
                watch.stop();
                std::raise(SIGTERM);
            }
        });
        watch.start(0);
        EXPECT_EQ(kavlo::test::ExecWith([&] { QTest::mouseClick(form.SaveImage, Qt::LeftButton); }, 120000),
                  0)
            << "the loop ends";
        EXPECT_FALSE(watch.isActive()) << "the second module was begun";

        EXPECT_TRUE(Application::Terminated());
        EXPECT_TRUE(kavlo::widgets::MessageBox::shown().isEmpty());
        EXPECT_NE(kavlo::test::ReadFile(GetDMFileName(decks[0])), older[0]);
        EXPECT_EQ(kavlo::test::ReadFile(GetDMFileName(decks[1])), older[1]);
        EXPECT_FALSE(std::filesystem::exists(GetDMFileName(decks[1]) + ".partial"));
        EXPECT_EQ(kavlo::test::ReadFile(GetDMFileName(decks[2])), older[2]);
        EXPECT_EQ(form.PowerPoint().get("Presentations").get("Count").toInt(), 0)
            << "the deck it opened is closed";
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return !Alive(office); }, 5000));
    kavlo::widgets::FileDialog::clearShown(); // the plan's dialog, for the tests that follow
}

} // namespace
