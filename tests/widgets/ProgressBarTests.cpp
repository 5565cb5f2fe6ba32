/*
 * Checks the progress bar's rules for its minimum, maximum and position. An end moved past the
 * other end is refused with an exception and changes nothing, while a position outside the range
 * is taken to the nearer end. The tests bring a bar to a known state, call the setters and compare
 * the three values as one Range.
 */
#include "ProgressBar.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

using kavlo::widgets::EInvalidOperation;
using kavlo::widgets::TProgressBar;

struct Range {
    int min, max, position;
    // The defaulted comparison lets EXPECT_EQ check the three values together.
    bool operator==(const Range&) const = default;
};

void PrintTo(const Range& range, std::ostream* out) {
    *out << range.min << ".." << range.max << " at " << range.position;
}

Range stateOf(const TProgressBar& bar) {
    return {bar.Min(), bar.Max(), bar.Position()};
}

// Lowering the minimum to INT_MIN first means no maximum can be refused for lying below it.
// Setting a maximum of -5 on a new bar, whose minimum is 0, would throw. The position comes last,
// when both ends are final.
void setUp(TProgressBar& bar, const Range& range) {
    bar.SetMin(INT_MIN);
    bar.SetMax(range.max);
    bar.SetMin(range.min);
    bar.SetPosition(range.position);
}

TEST(ProgressBarTest, StartsAtZeroOfZeroToHundredWithoutText) {
    TProgressBar bar;
    EXPECT_EQ(stateOf(bar), (Range{0, 100, 0}));
    EXPECT_FALSE(bar.isTextVisible());
}

// The steps a progress window takes: the minimum, then the maximum, then the position.
struct ParamsCase {
    const char* name;
    Range start;
    int position, min, max;
    bool refused;
    Range after;
};

void PrintTo(const ParamsCase& c, std::ostream* out) {
    *out << c.name;
}

class ProgressBarRangeTest : public ::testing::TestWithParam<ParamsCase> {};

TEST_P(ProgressBarRangeTest, KeepsTheClassLibraryRangeRule) {
    const ParamsCase& c = GetParam();
    TProgressBar bar;
    setUp(bar, c.start);
    bool refused = false;
    try {
        // A refusal skips the remaining calls but keeps the ones already made. From 0..100 at 70,
        // minimum 60 is accepted and maximum 40 throws, so position 5 is never set and the bar
        // stays at 60..100 at 70.
        bar.SetMin(c.min);
        bar.SetMax(c.max);
        bar.SetPosition(c.position);
    } catch (const EInvalidOperation& failure) {
        refused = true;
        EXPECT_STREQ(failure.what(), "TProgressBar property out of range");
    }
    EXPECT_EQ(refused, c.refused);
    EXPECT_EQ(stateOf(bar), c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgressBarRangeTest,
    ::testing::Values(
        ParamsCase{"MinimumAboveMaximumRefusedAtOnce", {0, 100, 30}, 250, 200, 300, true, {0, 100, 30}},
        ParamsCase{"WideningFirst", {0, 100, 30}, 0, 0, 300, false, {0, 300, 0}},
        ParamsCase{"ThenNarrowing", {0, 300, 0}, 250, 200, 300, false, {200, 300, 250}},
        ParamsCase{"BelowTheOldRange", {50, 100, 60}, 0, 10, 20, false, {10, 20, 10}},
        ParamsCase{"MaximumBelowNewMinimumKeepsNewMinimum", {0, 100, 70}, 5, 60, 40, true, {60, 100, 70}},
        ParamsCase{"EmptyRangeAccepted", {0, 100, 50}, 0, 0, 0, false, {0, 0, 0}},
        ParamsCase{"NegativeRange", {0, 100, 0}, -10, -20, -5, false, {-20, -5, -10}},
        ParamsCase{"PositionAboveTakenToMaximum", {0, 100, 0}, 500, 0, 100, false, {0, 100, 100}},
        ParamsCase{"PositionBelowTakenToMinimum", {0, 100, 50}, -5, 0, 100, false, {0, 100, 0}}),
    [](const ::testing::TestParamInfo<ParamsCase>& info) { return std::string(info.param.name); });

// QProgressBar would reset the position (to minimum - 1) when a new range leaves it out.
TEST(ProgressBarTest, RangeChangeTakesThePositionToTheNearerEnd) {
    TProgressBar bar;
    bar.SetPosition(90);
    bar.SetMax(50);
    EXPECT_EQ(stateOf(bar), (Range{0, 50, 50}));
    // Widening the range leaves the position where the earlier clamp put it; the 90 from before
    // does not come back.
    bar.SetMin(-10);
    EXPECT_EQ(stateOf(bar), (Range{-10, 50, 50}));
    bar.SetPosition(-10);
    bar.SetMin(20);
    EXPECT_EQ(stateOf(bar), (Range{20, 50, 20}));
}

TEST(ProgressBarTest, EachEndAloneIsRefusedPastTheOther) {
    TProgressBar bar;
    setUp(bar, {10, 20, 15});
    EXPECT_THROW(bar.SetMin(21), EInvalidOperation);
    EXPECT_THROW(bar.SetMax(9), EInvalidOperation);
    EXPECT_EQ(stateOf(bar), (Range{10, 20, 15}));
    // Equal ends are allowed. Raising the minimum to 20 also carries the position from 15 to 20.
    bar.SetMin(20);
    bar.SetMax(20);
    EXPECT_EQ(stateOf(bar), (Range{20, 20, 20}));
}

} // namespace
