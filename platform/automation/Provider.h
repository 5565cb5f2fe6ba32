// Internal: runs provider code so that whatever standard exception it raises reaches the
// caller as an AutomationError with the provider's own text.
#pragma once

#include "Automation.h"

namespace kavlo::automation::detail {

template <typename Call> auto callProvider(Call&& call) {
    try {
        return call();
    } catch (const AutomationError&) {
        throw;
    } catch (const std::exception& error) {
        throw AutomationError(error.what());
    }
}

} // namespace kavlo::automation::detail
