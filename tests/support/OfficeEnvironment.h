// The one private office of a test program, started before the first test, with the
// decks it converted from the fixtures. The program's main adds it:
//     ::testing::AddGlobalTestEnvironment(new kavlo::test::OfficeEnvironment);
#pragma once

#include "PrivateOffice.h"

#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace kavlo::test {

class OfficeEnvironment : public ::testing::Environment {
public:
    void SetUp() override;
    void TearDown() override;

    static PrivateOffice& office();
    // A converted deck: Deck("deck", "pptx") is deck.fodp converted to .pptx.
    static std::string deck(const std::string& name, const std::string& format);
    // The full names of the presentations open in the office, in its order.
    static std::vector<std::string> OpenPresentations(const automation::Variant& powerPoint);
};

} // namespace kavlo::test
