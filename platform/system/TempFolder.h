// The user's private temporary folder, in place of the system-wide one: pictures that
// live there have predictable names, so no other user may be able to plant links there.
#pragma once

#include <string>

namespace kavlo::system {

// $XDG_RUNTIME_DIR/kavlo/ when that is set, else ${TMPDIR:-/tmp}/kavlo-<uid>/; made with
// mode 0700 when missing. Always ends in '/'. Raises std::runtime_error when the folder
// cannot be made or is not a real folder of this user that only the user can enter.
std::string PrivateTempFolder();

} // namespace kavlo::system
