/*
 * Runs the application's message handling with events and timers that throw, and checks that the
 * failure appears in a message box while later events still arrive. Receiver turns event types
 * into throws, counts or reposts, and ProcessMessages delivers them. MessageBox takes an answer
 * queued beforehand and records the box, so no window waits for a user. Termination is state of
 * the whole program, so a test that calls Terminate also resets it.
 */
#include "Application.h"
#include "Dialogs.h"

#include <QEvent>
#include <QEventLoop>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using kavlo::widgets::Application;
using kavlo::widgets::MessageBox;

// Types from QEvent::User upwards are left to applications, and QObject passes them to
// customEvent.
const QEvent::Type kThrowEvent = static_cast<QEvent::Type>(QEvent::User + 1);
const QEvent::Type kCountEvent = static_cast<QEvent::Type>(QEvent::User + 2);
const QEvent::Type kRepostEvent = static_cast<QEvent::Type>(QEvent::User + 3);
const QEvent::Type kUnknownEvent = static_cast<QEvent::Type>(QEvent::User + 4);

class Receiver : public QObject {
public:
    int counted = 0;

protected:
    void customEvent(QEvent* event) override {
        switch (static_cast<int>(event->type())) {
        case kThrowEvent:
            throw std::runtime_error("Cannot open the plan.");
        case kUnknownEvent:
            // Not a std::exception, so there is no what() to show and the general text is
            // expected.
            throw 42;
        // The new event joins the queue before this one is counted, so the queue never runs empty
        // by itself. Qt owns and deletes posted events.
        case kRepostEvent:
            QCoreApplication::postEvent(this, new QEvent(kRepostEvent));
            [[fallthrough]];
        case kCountEvent:
            ++counted;
            break;
        default:
            break;
        }
    }
};

class ApplicationTest : public ::testing::Test {
protected:
    // Answers and records are static and would otherwise carry over from one test to the next.
    void SetUp() override {
        Application::SetTitle(QStringLiteral("Kavlo Planner"));
        MessageBox::clearAnswers();
        MessageBox::clearShown();
    }
    void TearDown() override {
        MessageBox::clearAnswers();
        MessageBox::clearShown();
    }

    static void expectFailureBox(const MessageBox::Shown& box, const QString& text) {
        EXPECT_EQ(box.text, text);
        EXPECT_EQ(box.caption, QStringLiteral("Kavlo Planner"));
        EXPECT_EQ(box.icon, QMessageBox::Critical);
        EXPECT_EQ(box.buttons, QMessageBox::Ok);
        EXPECT_EQ(box.defaultButton, QMessageBox::Ok);
    }
};

TEST_F(ApplicationTest, FailureInAnEventHandlerIsShownAndTheProgramGoesOn) {
    Receiver receiver;
    MessageBox::setNextAnswer(QMessageBox::Ok);
    QCoreApplication::postEvent(&receiver, new QEvent(kThrowEvent));
    // Queued behind the throwing event, so it is counted only if delivery goes on after the
    // failure.
    QCoreApplication::postEvent(&receiver, new QEvent(kCountEvent));
    Application::ProcessMessages();
    ASSERT_EQ(MessageBox::shown().size(), 1);
    expectFailureBox(MessageBox::shown()[0], QStringLiteral("Cannot open the plan."));
    EXPECT_EQ(receiver.counted, 1);
}

TEST_F(ApplicationTest, FailureInATimerIsShownWithItsMessage) {
    MessageBox::setNextAnswer(QMessageBox::Ok);
    // A timer of our own: a single-shot one would not free itself after the throw.
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [] { throw std::logic_error("The grid has no level 3."); });
    timer.start(0);
    ASSERT_TRUE(QTest::qWaitFor([] { return !MessageBox::shown().isEmpty(); }, 2000));
    expectFailureBox(MessageBox::shown()[0], QStringLiteral("The grid has no level 3."));

    // A second timer shows that the event loop still delivers timers after one of them threw.
    bool later = false;
    QTimer::singleShot(0, [&] { later = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return later; }, 2000));
}

TEST_F(ApplicationTest, FailureOfUnknownKindIsShownToo) {
    Receiver receiver;
    MessageBox::setNextAnswer(QMessageBox::Ok);
    QCoreApplication::postEvent(&receiver, new QEvent(kUnknownEvent));
    Application::ProcessMessages();
    ASSERT_EQ(MessageBox::shown().size(), 1);
    expectFailureBox(MessageBox::shown()[0], QStringLiteral("An unknown error occurred."));
}

TEST_F(ApplicationTest, ProcessMessagesHandlesWhatIsPendingAndNeverHangs) {
    Receiver counting;
    for (int i = 0; i < 3; ++i)
        QCoreApplication::postEvent(&counting, new QEvent(kCountEvent));
    Application::ProcessMessages();
    EXPECT_EQ(counting.counted, 3);

    // An event that keeps posting itself: the call still returns.
    Receiver reposting;
    QCoreApplication::postEvent(&reposting, new QEvent(kRepostEvent));
    Application::ProcessMessages();
    // How many rounds one call handles is left open; the test only needs the event delivered and
    // the call to return.
    EXPECT_GE(reposting.counted, 1);
    // The last repost may still be waiting in the queue.
    QCoreApplication::removePostedEvents(&reposting);
}

TEST_F(ApplicationTest, ProcessMessagesFromInsideAHandler) {
    Receiver inner;
    bool done = false;
    QTimer::singleShot(0, [&] {
        QCoreApplication::postEvent(&inner, new QEvent(kCountEvent));
        Application::ProcessMessages();
        // Checked right after the nested call: if the event were left to the outer loop, the count
        // would still be 0 here and done would stay false.
        done = inner.counted == 1;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 2000));
}

// Terminate before the loop runs: the loop ends at once.
TEST_F(ApplicationTest, TerminateEndsALaterMessageLoop) {
    EXPECT_TRUE(Application::ShowMainForm());
    Application::Terminate();
    EXPECT_TRUE(Application::Terminated());
    // Turns a hang into a failure: if the loop ignored Terminate, it would end after five seconds
    // with 1 instead of 0.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    guard.start(5000);
    EXPECT_EQ(QCoreApplication::exec(), 0);
    // Without this the pending end would reach the next test that runs a loop.
    Application::ResetTermination();
}

// A reset between Terminate and the loop leaves the loop running.
TEST_F(ApplicationTest, ResetTerminationDisarmsAPendingEnd) {
    Application::SetShowMainForm(false);
    Application::Terminate();
    Application::ResetTermination();
    EXPECT_FALSE(Application::Terminated());
    // The reset also brings back the main form setting that was switched off above.
    EXPECT_TRUE(Application::ShowMainForm());
    // An end still pending would stop this loop before the timer does, and the result would not be
    // 7.
    QEventLoop loop;
    QTimer::singleShot(50, &loop, [&] { loop.exit(7); });
    EXPECT_EQ(loop.exec(), 7);
}

} // namespace
