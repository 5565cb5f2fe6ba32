// Helpers over the office engine's automation objects.
#pragma once

#include "Automation.h"

#include <string>

// Presentation := the first presentation open in PowerPoint whose base name equals that
// of FileName, letter case counting, or Empty when none does. Folder and file type play no
// part for the presentation extensions; any other name is compared whole.
void FindOpenPresentation(kavlo::automation::Variant PowerPoint, std::string FileName,
                          kavlo::automation::Variant& Presentation);

// FileName := a new temporary slide picture into which PowerPoint has exported the slide
// as PNG at its default size. The caller deletes the file after use. When the export
// fails, the picture is deleted here and FileName left empty.
void ExportSlideImage(const kavlo::automation::Variant& Slide, std::string& FileName);
