// Helpers over the office engine's automation objects.
#pragma once

#include "Automation.h"

#include <string>

// Presentation := the first presentation open in PowerPoint that is the file FileName
// (resolved against the current folder), or Empty when none is. Its base name must also
// equal the key, letter case counting: the base name of FileName for the presentation
// extensions, else FileName whole, so that a file of another type, or without extension
// but with a folder, is never found open.
void FindOpenPresentation(kavlo::automation::Variant PowerPoint, std::string FileName,
                          kavlo::automation::Variant& Presentation);

// FileName := a new temporary slide picture into which PowerPoint has exported the slide
// as PNG at its default size. The caller deletes the file after use. When the export
// fails, the picture is deleted here and FileName left empty.
void ExportSlideImage(const kavlo::automation::Variant& Slide, std::string& FileName);
