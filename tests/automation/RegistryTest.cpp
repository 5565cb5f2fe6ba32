/*
 * Checks how a class name leads to an object: RegisterClass stores a factory under the name, and
 * GetActiveOleObject and CreateOleObject ask that factory for the running or a new object. A test
 * factory with settable results stands behind one name, registered before each test and removed
 * after it.
 */
#include "Automation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace kavlo::automation {
namespace {

using ::testing::HasSubstr;

// Answers any member with its own name, so a test can tell which object it received.
struct Named : Dispatch {
    explicit Named(std::string name) : name(std::move(name)) {}
    std::string name;
    Variant invoke(std::string_view, CallFlags, std::span<Variant>, std::span<const NamedArgument>) override {
        return Variant(name);
    }
};

// Gives `running` as its active object and `created` (or raises `failure`) on creation.
struct Factory : ClassFactory {
    DispatchPtr running;
    DispatchPtr created;
    std::string failure;
    DispatchPtr getActiveObject() override { return running; }
    DispatchPtr createObject() override {
        if (!failure.empty())
            throw AutomationError(failure);
        return created;
    }
};

std::string errorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const AutomationError& error) {
        return error.what();
    }
    return "no error";
}

class RegistryTest : public ::testing::Test {
protected:
    static constexpr const char* progId = "Kavlo.TestClass";
    std::shared_ptr<Factory> factory = std::make_shared<Factory>();

    void SetUp() override { RegisterClass(progId, factory); }
    // Classes are registered for the whole process, so an entry left behind would reach later
    // tests. The last test has already removed it by now, so unregistering a missing class must do
    // no harm.
    void TearDown() override { UnregisterClass(progId); }
};

TEST_F(RegistryTest, UnknownProgIdRaises) {
    EXPECT_THAT(errorOf([] { GetActiveOleObject("Kavlo.Missing"); }), HasSubstr("Kavlo.Missing"));
    EXPECT_THAT(errorOf([] { CreateOleObject("Kavlo.Missing"); }), HasSubstr("Kavlo.Missing"));
}

TEST_F(RegistryTest, NoRunningObjectRaisesButCreationWorks) {
    factory->created = std::make_shared<Named>("new");
    EXPECT_THAT(errorOf([] { GetActiveOleObject(progId); }), HasSubstr("no running object"));
    EXPECT_EQ(CreateOleObject(progId).get("Name").toString(), "new");
}

TEST_F(RegistryTest, ActiveObjectIsReturned) {
    factory->running = std::make_shared<Named>("running");
    EXPECT_EQ(GetActiveOleObject(progId).toObject(), factory->running);
    // The lookup ignores case.
    EXPECT_EQ(GetActiveOleObject("kavlo.testclass").toObject(), factory->running);
}

TEST_F(RegistryTest, CreationFailureKeepsTheFactoryMessage) {
    factory->failure = "soffice was not found on PATH";
    EXPECT_EQ(errorOf([] { CreateOleObject(progId); }), "soffice was not found on PATH");
    // No failure text and no object: the factory returns null, which must become an error naming
    // the class.
    factory->failure.clear();
    EXPECT_THAT(errorOf([] { CreateOleObject(progId); }), HasSubstr(progId));
}

TEST_F(RegistryTest, ReRegistrationReplacesAndUnregisterRemoves) {
    auto second = std::make_shared<Factory>();
    second->running = std::make_shared<Named>("second");
    // The factory from SetUp has no running object, so the answer "second" proves the replacement.
    RegisterClass(progId, second);
    EXPECT_EQ(GetActiveOleObject(progId).get("Name").toString(), "second");

    UnregisterClass(progId);
    EXPECT_THAT(errorOf([] { GetActiveOleObject(progId); }), HasSubstr("no class is registered"));
}

} // namespace
} // namespace kavlo::automation
