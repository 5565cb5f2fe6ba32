/*
 * Runs the registered tests inside one global OfficeEnvironment, which GoogleTest owns and
 * deletes.
 */
#include "OfficeEnvironment.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new kavlo::test::OfficeEnvironment);
    return RUN_ALL_TESTS();
}
