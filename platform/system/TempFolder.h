// The user's private temporary folder, in place of the system-wide one: pictures that
// live there have predictable names, so no other user may be able to plant links there.
#pragma once

#include <string>

namespace kavlo::system {

// $XDG_RUNTIME_DIR/kavlo/ when that is set, else ${TMPDIR:-/tmp}/kavlo-<uid>/; made with
// mode 0700 when missing. Always ends in '/'. Raises std::runtime_error when the folder
// cannot be made or is not a real folder of this user.
//
// A folder that others could enter is made private again and emptied of what they may
// have planted there: every link and every entry of another user is removed, while the
// user's own files (the lock files among them) stay. The repair is said on the standard
// error.
std::string PrivateTempFolder();

// The folder of the planners' named objects (locks, and the record of a shared office): the
// private temporary folder, or when that cannot be used, the planner's data folder
// ${XDG_DATA_HOME:-~/.local/share}/kavlo-planner/, made and checked the same way; the first
// time that happens, why is said in one line on the standard error. Raises
// std::runtime_error when neither can be used.
std::string PrivateLockFolder();

// Creates Name (no '/') in Folder as a new empty regular file of this user with mode
// 0600, never through a link. False when the name is in use by anything, a link
// included; raises std::runtime_error naming the folder on any other failure.
bool CreatePrivateFile(const std::string& Folder, const std::string& Name);

} // namespace kavlo::system
