// "PowerPoint.Application" over LibreOffice Impress. The office is reached through the
// UNO remote bridge on a named pipe; nothing of UNO shows through this header.
//
//     kavlo::office::RegisterPowerPointClass(kavlo::office::DefaultOfficeOptions());
//     Variant ppt = CreateOleObject("PowerPoint.Application");
//     pid_t launcher = kavlo::office::LauncherProcessId(ppt); // 0 when attached
//     ... Run("KavloPresenter!GetProcessId", ByRef(pid)) ...
//     if (launcher != 0 && kavlo::office::DescendsFrom(pid, launcher)) ... end pid at exit
#pragma once

#include "Automation.h"

#include <chrono>
#include <string>
#include <sys/types.h>

namespace kavlo::office {

struct OfficeOptions {
    // The pipe the office accepts on; the running object is the office of this user
    // listening on it.
    std::string pipeName = "kavlo-planner";
    // The office profile (the folder -env:UserInstallation names) of an office we start.
    std::string profileDir;
    // The soffice to start; empty: looked up on PATH.
    std::string officeProgram;
    // A new office must accept a connection within this time (a first start on a new
    // profile takes seconds).
    std::chrono::milliseconds startTimeout{60000};
    // Every call to the office must be answered within this time.
    std::chrono::milliseconds callTimeout{30000};
};

// The planner's own settings: pipe KAVLO_OFFICE_PIPE or "kavlo-planner"; profile
// KAVLO_OFFICE_PROFILE or $XDG_DATA_HOME/kavlo-planner/office (XDG_DATA_HOME defaulting to
// ~/.local/share); office KAVLO_OFFICE or soffice on PATH.
OfficeOptions DefaultOfficeOptions();

// Registers "PowerPoint.Application" with the automation registry.
void RegisterPowerPointClass(const OfficeOptions& options = DefaultOfficeOptions());

// The launcher process that CreateObject started for this application object; 0 for an
// attached office or any other object. The launcher stays the office's ancestor.
pid_t LauncherProcessId(const automation::Variant& application);

// True when `process` is `ancestor` or one of its descendants (per /proc).
bool DescendsFrom(pid_t process, pid_t ancestor);

} // namespace kavlo::office
