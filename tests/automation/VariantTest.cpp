/*
 * Pins down how a Variant converts between its types and how references to variants behave. The
 * conversion rules sit in one table of input, target type and expected text; convert turns the
 * outcome, value or error, into a string, so a single test body can compare all rows. Plain tests
 * after the table cover the type each constructor gives and reading and writing through
 * references.
 */
#include "Automation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kavlo::automation {
namespace {

// Serves as a non-null object; the tests here convert and compare it but do not call its members.
struct NoMembers : Dispatch {
    Variant invoke(std::string_view, CallFlags, std::span<Variant>, std::span<const NamedArgument>) override {
        return {};
    }
};

enum class Target { Boolean, Integer, Double, String, Object };

// The converted value as text, or "error: <message>".
std::string convert(const Variant& value, Target target) {
    try {
        switch (target) {
        case Target::Boolean:
            return value.toBool() ? "true" : "false";
        case Target::Integer:
            return std::to_string(value.toInt());
        case Target::Double: {
            char buffer[40];
            // Seventeen significant digits tell any two doubles apart, so the text comparison is
            // exact. The longest such text has 24 characters, which leaves room in the buffer.
            std::snprintf(buffer, sizeof buffer, "%.17g", value.toDouble());
            return buffer;
        }
        case Target::String:
            // The quotes keep an empty string visible and a text of digits apart from a number.
            return "\"" + value.toString() + "\"";
        case Target::Object:
            return value.toObject() ? "object" : "null";
        }
    } catch (const AutomationError& error) {
        return std::string("error: ") + error.what();
    }
    // Each case returns, so this is reached just for a value outside the enum.
    return "unreachable";
}

struct Conversion {
    // Also the last part of the test's name, so it must be unique and use letters and digits.
    const char* name;
    Variant input;
    Target target;
    std::string expected; // exact text, or the start of an error message
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name on failure instead
// of the bytes of the struct.
void PrintTo(const Conversion& row, std::ostream* out) {
    *out << row.name;
}

class VariantConversion : public ::testing::TestWithParam<Conversion> {};

TEST_P(VariantConversion, FollowsOleRules) {
    const Conversion& row = GetParam();
    const std::string result = convert(row.input, row.target);
    // Errors are compared by their start, so a row may leave out the details that follow, such as
    // the rejected text; values must match whole.
    if (row.expected.starts_with("error: "))
        EXPECT_TRUE(result.starts_with(row.expected)) << result;
    else
        EXPECT_EQ(result, row.expected);
}

const auto object = std::make_shared<NoMembers>();

// Halves round to the even neighbour: 2.5 gives 2, 3.5 gives 4. The range applies to the rounded
// number: 2147483647.4 becomes the largest integer and fits, 2147483647.5 becomes 2147483648 and
// overflows, and -2147483648.5 goes to the even -2147483648 and fits. True counts as -1. Number
// text may have blanks around it and rounds the same way, so "2.5" gives 2, but trailing letters,
// hex, inf and nan are refused. Text made from a double keeps 15 significant digits.
INSTANTIATE_TEST_SUITE_P(
    Table, VariantConversion,
    ::testing::Values(
        Conversion{"EmptyToBoolean", Variant(), Target::Boolean, "false"},
        Conversion{"EmptyToInteger", Variant(), Target::Integer, "0"},
        Conversion{"EmptyToDouble", Variant(), Target::Double, "0"},
        Conversion{"EmptyToString", Variant(), Target::String, "\"\""},
        Conversion{"EmptyToObject", Variant(), Target::Object, "error: Type mismatch"},
        Conversion{"TrueToInteger", Variant(true), Target::Integer, "-1"},
        Conversion{"FalseToInteger", Variant(false), Target::Integer, "0"},
        Conversion{"TrueToDouble", Variant(true), Target::Double, "-1"},
        Conversion{"TrueToString", Variant(true), Target::String, "\"True\""},
        Conversion{"FalseToString", Variant(false), Target::String, "\"False\""},
        Conversion{"ZeroToBoolean", Variant(0), Target::Boolean, "false"},
        Conversion{"NonZeroToBoolean", Variant(-7), Target::Boolean, "true"},
        Conversion{"IntegerToDouble", Variant(-3), Target::Double, "-3"},
        Conversion{"IntegerToString", Variant(-2147483647 - 1), Target::String, "\"-2147483648\""},
        Conversion{"IntegerToObject", Variant(5), Target::Object, "error: Type mismatch"},
        Conversion{"HalfRoundsDownToEven", Variant(2.5), Target::Integer, "2"},
        Conversion{"HalfRoundsUpToEven", Variant(3.5), Target::Integer, "4"},
        Conversion{"NegativeHalfToEven", Variant(-2.5), Target::Integer, "-2"},
        Conversion{"NegativeHalfAwayToEven", Variant(-3.5), Target::Integer, "-4"},
        Conversion{"BelowHalfRoundsDown", Variant(2.4999), Target::Integer, "2"},
        Conversion{"AboveHalfRoundsUp", Variant(-2.6), Target::Integer, "-3"},
        Conversion{"LargestInteger", Variant(2147483647.4), Target::Integer, "2147483647"},
        Conversion{"RoundsPastLargest", Variant(2147483647.5), Target::Integer, "error: Overflow"},
        Conversion{"SmallestInteger", Variant(-2147483648.5), Target::Integer, "-2147483648"},
        Conversion{"FarOutOfRange", Variant(3e10), Target::Integer, "error: Overflow"},
        Conversion{"NaNToInteger", Variant(std::nan("")), Target::Integer, "error: Type mismatch"},
        Conversion{"DoubleZeroToBoolean", Variant(0.0), Target::Boolean, "false"},
        Conversion{"SmallDoubleToBoolean", Variant(0.01), Target::Boolean, "true"},
        Conversion{"FractionToString", Variant(0.1), Target::String, "\"0.1\""},
        Conversion{"WholeDoubleToString", Variant(42.0), Target::String, "\"42\""},
        Conversion{"NegativeZeroToString", Variant(-0.0), Target::String, "\"0\""},
        Conversion{"LargeDoubleToString", Variant(1e20), Target::String, "\"1E+20\""},
        Conversion{"FifteenDigits", Variant(1.0 / 3.0), Target::String, "\"0.333333333333333\""},
        Conversion{"SpacedTextToInteger", Variant(" \t42 "), Target::Integer, "42"},
        Conversion{"SignedTextToInteger", Variant("+7"), Target::Integer, "7"},
        Conversion{"FractionTextRounds", Variant("2.5"), Target::Integer, "2"},
        Conversion{"ExponentTextToInteger", Variant("-1e3"), Target::Integer, "-1000"},
        Conversion{"HugeTextToInteger", Variant("99999999999"), Target::Integer, "error: Overflow"},
        Conversion{"WordToInteger", Variant("abc"), Target::Integer,
                   "error: Type mismatch: cannot convert String \"abc\""},
        Conversion{"EmptyTextToInteger", Variant(""), Target::Integer, "error: Type mismatch"},
        Conversion{"TrailingGarbage", Variant("12abc"), Target::Integer, "error: Type mismatch"},
        Conversion{"InfinityText", Variant("inf"), Target::Double, "error: Type mismatch"},
        Conversion{"NaNText", Variant("nan"), Target::Double, "error: Type mismatch"},
        Conversion{"HexText", Variant("0x10"), Target::Integer, "error: Type mismatch"},
        Conversion{"TextToDouble", Variant(" 1.5 "), Target::Double, "1.5"},
        Conversion{"TrueText", Variant("True"), Target::Boolean, "true"},
        Conversion{"FalseTextAnyCase", Variant(" fALSE "), Target::Boolean, "false"},
        Conversion{"NumberTextToBoolean", Variant("0"), Target::Boolean, "false"},
        Conversion{"NonZeroTextToBoolean", Variant("-2"), Target::Boolean, "true"},
        Conversion{"WordToBoolean", Variant("yes"), Target::Boolean, "error: Type mismatch"},
        Conversion{"TextKeepsUtf8",
                   Variant(std::string("Gr\xc3\xb6\xc3\x9f"
                                       "e")),
                   Target::String,
                   "\"Gr\xc3\xb6\xc3\x9f"
                   "e\""},
        Conversion{"ObjectToInteger", Variant(DispatchPtr(object)), Target::Integer, "error: Type mismatch"},
        Conversion{"ObjectToString", Variant(DispatchPtr(object)), Target::String, "error: Type mismatch"},
        Conversion{"ObjectToBoolean", Variant(DispatchPtr(object)), Target::Boolean, "error: Type mismatch"},
        Conversion{"ObjectToObject", Variant(DispatchPtr(object)), Target::Object, "object"},
        Conversion{"NullObjectIsEmpty", Variant(DispatchPtr()), Target::Object, "error: Type mismatch"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Variant, TypesOfConstructedValues) {
    EXPECT_EQ(Variant().type(), Variant::Type::Empty);
    EXPECT_EQ(Variant(true).type(), Variant::Type::Boolean);
    EXPECT_EQ(Variant(1).type(), Variant::Type::Integer);
    EXPECT_EQ(Variant(1.0).type(), Variant::Type::Double);
    // A literal prefers the built-in pointer-to-bool conversion over one to std::string, so this
    // guards against text turning into a Boolean.
    EXPECT_EQ(Variant("x").type(), Variant::Type::String);
    // A null text pointer still makes a String, while a null object pointer makes an Empty.
    EXPECT_EQ(Variant(static_cast<const char*>(nullptr)).type(), Variant::Type::String);
    EXPECT_EQ(Variant(DispatchPtr(object)).type(), Variant::Type::Object);
    EXPECT_TRUE(Variant(DispatchPtr()).isEmpty());
}

TEST(Variant, ByRefConvertsAndWritesItsTarget) {
    Variant target(5);
    Variant reference = Variant::ByRef(target);
    EXPECT_EQ(reference.type(), Variant::Type::ByRef);
    EXPECT_EQ(reference.toString(), "5");
    EXPECT_EQ(reference.toDouble(), 5.0);

    // Assigning to what deref returns replaces the target's value and type; the reference goes on
    // pointing at it.
    reference.deref() = Variant("changed");
    EXPECT_EQ(target.toString(), "changed");

    // A reference to a reference points at the variant itself.
    Variant outer = Variant::ByRef(reference);
    // With target behind reference behind outer, one deref reaches target, so the write turns its
    // String into a Boolean.
    outer.deref() = Variant(true);
    EXPECT_EQ(target.type(), Variant::Type::Boolean);
    EXPECT_EQ(&outer.deref(), &target);

    // Changed directly this time: the reference reads the target's current value, not one kept
    // from its creation.
    target = Variant(DispatchPtr(object));
    EXPECT_EQ(reference.toObject(), object);
}

} // namespace
} // namespace kavlo::automation
