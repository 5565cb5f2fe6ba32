// The export of a presentation open in PowerPoint into a designer module file.
#pragma once

#include "Automation.h"
#include "Exports.h"
#include "ProgressStatusIntfUnit.h"

#include <string>

// Writes ModuleFile (a full path; the caller removes an older file of that name first)
// from the presentation's current state in PowerPoint: its path relative to the module,
// its slide and slide-show counts, the show "All slides" with every slide, and a PNG
// picture and description of every slide. Progress gets SetParams(0, 0, N) and, per
// slide, three ProcessMessages, SetStatus(k) and RefreshStatus.
//
// A failure of PowerPoint, of the progress object or of the module file (the library
// refusing a call) passes out; the unfinished module is then discarded and no file stands
// under ModuleFile.
KAVLO_EXPORT void ExportPresToDesignerModule(kavlo::automation::Variant Presentation, std::string ModuleFile,
                                             IProgressStatus* Progress);
