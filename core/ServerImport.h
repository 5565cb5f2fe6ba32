// The designer server library's functions, as the planner imports them.
#pragma once

#include <kavlo/Kavlo_Server.h>

#include <string>

// `Failed` (a sentence without its full stop) followed by the library's reason for the
// failure of its last call, when it gave one: the text shown to the user.
inline std::string ServerFailureText(const std::string& Failed) {
    const std::int32_t length = GetDesignerServerError(nullptr, 0);
    if (length <= 0)
        return Failed + ".";
    std::string reason(static_cast<std::size_t>(length) + 1, '\0');
    GetDesignerServerError(reason.data(), length + 1);
    reason.resize(static_cast<std::size_t>(length));
    return Failed + ": " + reason + ".";
}
