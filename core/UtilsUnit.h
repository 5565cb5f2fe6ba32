// File names, the relative path rule and temporary slide pictures.
//
// Paths are Linux paths: the folder part runs up to and including the last '/', there is
// no drive letter, and folder names compare with letter case counting.
#pragma once

#include "Exports.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class QImage;

// The folder part of a path, up to and including its last '/'; empty without one.
std::string ExtractFilePath(std::string_view FileName);
// What follows the folder part.
std::string ExtractFileName(std::string_view FileName);
// From the last '.' of the name part on, the dot included; empty when the name has none,
// so a dot in a folder name never starts an extension.
std::string ExtractFileExt(std::string_view FileName);
// The name part without its extension.
std::string ExtractBaseName(std::string_view FileName);

// The module file of a presentation: same folder and base name, extension ".kavlo".
// Works on the text alone.
std::string GetDMFileName(std::string_view FileName);

// DestName written relative to the folder of BaseName. Two absolute paths become relative
// to each other; a relative one against an absolute base (and an empty one) stays as it is.
std::string ExtractRelativePath(std::string_view BaseName, std::string_view DestName);

// The user's private temporary folder, ending in '/'. Raises std::runtime_error when it
// cannot be made safe.
std::string GetTempDirectory();

// A new temporary slide picture: "<temp folder>kavlo<n>.png" with n from 0 to 1023, drawn
// from one generator for the process, seeded at its first use. The name is returned only
// once its file has been made, new, empty and the user's own; names in use are passed
// over. The caller writes the picture into it and deletes it after use. Raises
// std::runtime_error naming the folder when every name is in use or no file can be made.
std::string GetTempSlideFileName();

// The program's picture of resource type Type and id Name (the Qt resource ":/<type>/<id>"),
// or null when there is none or it is empty. Raises std::runtime_error when its bytes are
// no readable PNG.
std::unique_ptr<QImage> LoadPNGFromResource(int Name, int Type = 400);

// Writes the module file name of the NUL-terminated presentation file name (null counts
// as empty) into Destination with a NUL, and returns its length. Destination needs room
// for the name's length plus 7 bytes; it may be the same buffer as FileName. A null
// Destination is not written.
KAVLO_EXPORT std::int32_t ConvertPPTToDMFileName(const char* FileName, char* Destination);
