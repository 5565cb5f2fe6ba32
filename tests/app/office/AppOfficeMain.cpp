// The windows against one private office for the whole program, inside the program's
// application object on the offscreen platform.
#include "Application.h"
#include "OfficeEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    kavlo::widgets::Application app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new kavlo::test::OfficeEnvironment);
    return RUN_ALL_TESTS();
}
