// The office as a process: finding soffice, its pipe, starting it, its process tree.
// No UNO here.
#pragma once

#include <string>
#include <sys/types.h>

namespace kavlo::office {

// The soffice to start: `configured` when given, else KAVLO_OFFICE, else soffice on PATH.
// Raises AutomationError when there is none.
std::string FindOfficeProgram(const std::string& configured);

// The office's program folder (where fundamentalrc lies), from the soffice that starts it.
std::string OfficeProgramFolder(const std::string& officeProgram);

// The socket the office makes for a pipe name: /tmp/OSL_PIPE_<uid>_<name>, or under
// /var/tmp when /tmp is not writable. Raises AutomationError on a name the office would
// not take as one file name.
std::string PipeSocketPath(const std::string& pipeName);

enum class PipeState {
    Missing, // nothing at the path
    Ours,    // a socket of the current user
    Foreign, // a socket of someone else, or not a socket at all
};
PipeState CheckPipe(const std::string& pipeName);

// Which socket lies at the pipe's path: its device and inode, or zeros when there is no
// socket of the current user there.
struct PipeSocket {
    dev_t device = 0;
    ino_t inode = 0;
    bool known() const { return inode != 0; }
    bool operator==(const PipeSocket&) const = default;
};
PipeSocket CurrentPipeSocket(const std::string& pipeName);

// The office leaves its socket behind when it is ended. Removes it once that office is
// gone: only a socket of the current user, `socket` itself when that is known (not one that
// a newer office made since), and only while nothing accepts on it. True when removed.
bool RemoveEndedOfficePipe(const std::string& pipeName, const PipeSocket& socket = {});

// The pipe that an office makes for its profile, through which a second office started on
// that profile hands its arguments over; it too is left behind when the office is ended.
std::string ProfilePipeName(const std::string& profileDir);

// "file://" URL of an absolute or relative path, percent-encoded.
std::string FileUrl(const std::string& path);

// Starts soffice headless, accepting on the pipe, with the given profile (made when
// missing). The launcher runs in a process group of its own. Returns its pid.
pid_t StartOffice(const std::string& officeProgram, const std::string& pipeName,
                  const std::string& profileDir);

// True while the launcher has not ended; reaps it once it has.
bool LauncherRunning(pid_t launcher);

// Ends the launcher's process group (a failed start), and reaps the launcher.
void KillOfficeGroup(pid_t launcher);

} // namespace kavlo::office
