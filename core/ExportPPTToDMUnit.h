// The export of a presentation open in PowerPoint into a designer module file.
#pragma once

#include "Automation.h"
#include "Exports.h"
#include "ProgressStatusIntfUnit.h"

#include <string>

// Writes ModuleFile (a full path) from the presentation's current state in PowerPoint:
// its path relative to the module, its slide and slide-show counts, the show "All slides"
// with every slide, and a PNG picture and description of every slide. Progress gets
// SetParams(0, 0, N) and, per slide, three ProcessMessages, SetStatus(k) and RefreshStatus.
//
// The new module replaces an older one of that name in one step, once it is complete. A
// failure of PowerPoint, of the progress object or of the module file (the library
// refusing a call) passes out; the unfinished module is then discarded, and what stood
// under ModuleFile stays as it was.
KAVLO_EXPORT void ExportPresToDesignerModule(kavlo::automation::Variant Presentation, std::string ModuleFile,
                                             IProgressStatus* Progress);
