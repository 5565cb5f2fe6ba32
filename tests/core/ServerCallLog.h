// Records the calls that the code under test makes into the designer server library.
// The test program is linked with --wrap for these functions, so each call passes
// through a recorder on its way to the real library.
#pragma once

#include "FakePowerPoint.h"

#include <functional>
#include <memory>

namespace kavlo::test {

// Where the recorders write; none while null.
extern std::shared_ptr<fake::CallLog> ServerCalls;
// Runs at each WriteSlideToFile with the picture's name, before the library takes it.
extern std::function<void(const char* picture)> OnWriteSlide;

} // namespace kavlo::test
