/*
 * Checks what a call on a Variant hands to the object behind it and what comes back. A recording
 * Dispatch logs the member name, the flags and the arguments as text, and a few member names make
 * it return itself, write through an argument or throw. The fixture shares that recorder with the
 * Variant under test, so a test calls through the Variant and then reads the log.
 */
#include "Automation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace kavlo::automation {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Looks through a reference before testing the type, because an object has no text form and
// toString would raise.
std::string text(const Variant& value) {
    return value.deref().type() == Variant::Type::Object ? "<object>" : value.toString();
}

struct Call {
    std::string member;
    CallFlags flags;
    std::vector<std::string> positional;
    std::vector<std::string> named;
};

// Records each call; "Self" returns the object itself, "Fill" writes 1234 into its first
// argument, "Fail" raises with the provider's text.
class Recorder : public Dispatch, public std::enable_shared_from_this<Recorder> {
public:
    std::vector<Call> calls;

    Variant invoke(std::string_view member, CallFlags flags, std::span<Variant> positional,
                   std::span<const NamedArgument> named) override {
        Call call{std::string(member), flags, {}, {}};
        for (const Variant& argument : positional)
            call.positional.push_back(text(argument));
        for (const NamedArgument& argument : named)
            call.named.push_back(argument.name + "=" + text(argument.value));
        calls.push_back(call);
        // shared_from_this works because a shared_ptr already owns the recorder; the result is one
        // more owner.
        if (member == "Self")
            return Variant(DispatchPtr(shared_from_this()));
        // For a reference, deref yields the caller's own variant; for a plain value the write ends
        // in the passed copy. Needs one positional argument.
        if (member == "Fill")
            positional[0].deref() = Variant(1234);
        if (member == "Fail")
            throw AutomationError("Presentations.Item : Integer out of range.");
        // Not an AutomationError, so a test can see how a foreign exception is passed on.
        if (member == "FailStd")
            throw std::runtime_error("bridge lost");
        return Variant("result");
    }
};

class DispatchTest : public ::testing::Test {
protected:
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    Variant object{DispatchPtr(recorder)};
};

TEST_F(DispatchTest, ReadIsMethodAndPropertyGetEveryOtherCallMethodAlone) {
    EXPECT_EQ(object.get("Count").toString(), "result");
    object.call("Close");
    object.call("Item", 2);
    object.invoke("Raw", PropertyGet, {}, {});

    ASSERT_EQ(recorder->calls.size(), 4u);
    EXPECT_EQ(recorder->calls[0].member, "Count");
    EXPECT_EQ(recorder->calls[0].flags, Method | PropertyGet);
    EXPECT_TRUE(recorder->calls[0].positional.empty());
    EXPECT_EQ(recorder->calls[1].flags, Method);
    EXPECT_TRUE(recorder->calls[1].positional.empty());
    EXPECT_EQ(recorder->calls[2].flags, Method);
    EXPECT_THAT(recorder->calls[2].positional, ElementsAre("2"));
    EXPECT_EQ(recorder->calls[3].flags, PropertyGet);
}

TEST_F(DispatchTest, PositionalInOrderNamedApart) {
    object.call("Open", "deck.pptx", Named("WithWindow", false), 3, Named("ReadOnly", true));
    ASSERT_EQ(recorder->calls.size(), 1u);
    EXPECT_THAT(recorder->calls[0].positional, ElementsAre("deck.pptx", "3"));
    EXPECT_THAT(recorder->calls[0].named, ElementsAre("WithWindow=False", "ReadOnly=True"));
}

TEST_F(DispatchTest, ByRefArgumentReceivesTheCalleesValue) {
    Variant processId(0);
    object.call("Fill", Variant::ByRef(processId));
    EXPECT_EQ(processId.type(), Variant::Type::Integer);
    EXPECT_EQ(processId.toInt(), 1234);

    Variant byValue(0);
    object.call("Fill", byValue);
    EXPECT_EQ(byValue.toInt(), 0);
}

// After the two resets self is the recorder's last owner, and Fill then overwrites self while
// invoke is still running. The call must hold its own reference to the object, or the recorder
// would be destroyed in the middle of its method.
TEST_F(DispatchTest, CalleeMayOverwriteTheVariantThatHeldItsObject) {
    Variant self = object.get("Self");
    recorder.reset();
    object = Variant();
    self.call("Fill", Variant::ByRef(self));
    EXPECT_EQ(self.toInt(), 1234);
}

TEST_F(DispatchTest, ChainsAndByRefToObjectCall) {
    EXPECT_EQ(object.get("Self").call("Self").get("Name").toString(), "result");
    Variant reference = Variant::ByRef(object);
    reference.get("Count");
    // Self, Self and Name from the chain, then Count through the reference.
    EXPECT_EQ(recorder->calls.size(), 4u);
}

TEST_F(DispatchTest, ProviderMessagePassesUnchanged) {
    try {
        object.call("Fail");
        FAIL() << "no error";
    } catch (const AutomationError& error) {
        EXPECT_STREQ(error.what(), "Presentations.Item : Integer out of range.");
    }
    try {
        object.get("FailStd");
        FAIL() << "no error";
    } catch (const AutomationError& error) {
        EXPECT_STREQ(error.what(), "bridge lost");
    }
}

TEST(DispatchOnNonObject, RaisesAndNamesTheMember) {
    Variant empty;
    Variant number(3);
    Variant text("PowerPoint");
    Variant referenceToEmpty = Variant::ByRef(empty);
    // A reference to an empty variant has to fail like the empty variant itself, since the check
    // applies to the target.
    for (const Variant* holder : {&empty, &number, &text, &referenceToEmpty}) {
        try {
            holder->get("Presentations");
            // Non-fatal, so the remaining holders are still tried.
            ADD_FAILURE() << "get did not raise";
        } catch (const AutomationError& error) {
            EXPECT_THAT(error.what(), HasSubstr("Presentations"));
            EXPECT_THAT(error.what(), HasSubstr("not an object"));
        }
        EXPECT_THROW(holder->call("Run", "KavloPresenter!GetProcessId", 0), AutomationError);
    }
}

} // namespace
} // namespace kavlo::automation
