// The designer server library: plans (.kvl) and designer modules (.kavlo) in memory and
// in their files.
//
// Results: a handle (a positive number, 0 on failure) or 1 on success and 0 on failure.
// An unknown, closed or wrong-kind handle, a null or unknown designer, a position or index
// below 1, a file of the other type, of a newer version, truncated or damaged: the call
// fails and changes nothing. Texts are NUL-terminated UTF-8 and copied; null counts as "".
//
// Files: every write is one transaction, so a crash mid-write leaves the previous
// content whole. A plan created over an existing file replaces it only when the first
// write completes. A new module file stays under a temporary name in its folder
// (<name>.partial) until it is complete, that is until the module has been written again
// after its slides (at least twice in all, the last time after the last slide) and the
// file is closed; only then does it appear under its name. The temporary file is always
// created anew and exclusively; nothing is ever written through what stood there.
//
// A failed call tells why through GetDesignerServerError.
#pragma once

#include <cstdint>

#include "DesignerTypes.h"

#define KAVLO_SERVER_API extern "C" __attribute__((visibility("default")))

// Plans.
KAVLO_SERVER_API TDesigner* CreateDesigner(void);
KAVLO_SERVER_API std::int32_t DestroyDesigner(TDesigner* designer);
// Makes entries up to `position` exist; null, null, null, 0 empties the position (its entry stays).
KAVLO_SERVER_API std::int32_t SetDesignerParams(TDesigner* designer, std::int32_t position,
                                                const char* presentationFile, const char* moduleFile,
                                                const char* extraText, std::int32_t slideIndex);
// Mask bits: 1 presentation file into text1, 2 module file into text2, 4 extra text into
// text3, 8 slide index. Buffers hold 1024 bytes; a longer text fails the call and writes
// nothing. Null pointers are skipped. A position without an entry reads as empty, 0.
KAVLO_SERVER_API std::int32_t GetDesignerParams(TDesigner* designer, std::int32_t position, std::int32_t mask,
                                                char* text1, char* text2, char* text3, std::int32_t* length1,
                                                std::int32_t* length2, std::int32_t* length3,
                                                std::int32_t* slideIndex);
KAVLO_SERVER_API std::int32_t CreateDesignerFile(const char* fileName);
KAVLO_SERVER_API std::int32_t OpenDesignerFile(const char* fileName);
// Replaces the designer's entries with those of the file.
KAVLO_SERVER_API std::int32_t ReadDesignerFromFile(TDesigner* designer, std::int32_t planFile);
// Stores the designer; its entries are left as they are.
KAVLO_SERVER_API std::int32_t WriteDesignerToFile(TDesigner* designer, std::int32_t planFile);
KAVLO_SERVER_API std::int32_t CloseDesignerFile(std::int32_t planFile);

// Modules.
KAVLO_SERVER_API std::int32_t CreateDesignerModule(void);
KAVLO_SERVER_API std::int32_t DestroyDesignerModule(std::int32_t module);
KAVLO_SERVER_API std::int32_t SetDesignerModuleParams(std::int32_t module, std::int32_t reserved,
                                                      const char* presentationPath, std::int32_t slideCount,
                                                      std::int32_t slideShowCount);
KAVLO_SERVER_API std::int32_t SetSlideShowInfoParams(std::int32_t module, std::int32_t show,
                                                     std::int32_t reserved, const char* name,
                                                     std::int32_t slideCount, std::int32_t flags);
// An existing file under the name (links followed) is replaced only when it is a designer
// module: any other file makes the call fail and is left as it is. A leftover
// <name>.partial of an earlier, unfinished conversion (a regular file of the user's with no
// other link) is removed; anything else under that name, or one that another process is
// still writing, makes the call fail. The same holds for CreateDesignerFile's <name>.partial.
KAVLO_SERVER_API std::int32_t CreateDesignerModuleFile(const char* fileName);
KAVLO_SERVER_API std::int32_t OpenDesignerModuleFile(const char* fileName);
KAVLO_SERVER_API std::int32_t WriteDesignerModuleToFile(std::int32_t module, std::int32_t moduleFile);
KAVLO_SERVER_API std::int32_t ReadDesignerModuleFromFile(std::int32_t module, std::int32_t moduleFile);
// Stores the bytes of a PNG file (refused when they are none). info1: size, info2: the
// picture's number, info3: its check value.
KAVLO_SERVER_API std::int32_t WriteSlideToFile(std::int32_t moduleFile, const char* pngFile,
                                               std::int32_t* info1, std::int32_t* info2, std::int32_t* info3);
// Writes exactly the stored bytes; fails, leaving no file, when the picture is missing
// or its check does not match.
KAVLO_SERVER_API std::int32_t ExtractSlideFromFile(std::int32_t moduleFile, const char* pngFile,
                                                   std::int32_t info2, std::int32_t info3);
KAVLO_SERVER_API std::int32_t SetSlideInfoParams(std::int32_t module, std::int32_t slideIndex,
                                                 std::int32_t slideIndex2, std::int32_t info1,
                                                 std::int32_t info2, std::int32_t info3);
// Appends the slide to the show's list.
KAVLO_SERVER_API std::int32_t SetSlideShowInfoIndices(std::int32_t module, std::int32_t show,
                                                      std::int32_t slideIndex, std::int32_t slideIndex2);
// Valid until the module is destroyed or read again; null when the slide is not described.
KAVLO_SERVER_API TSlideInfo* FindSlideInfo(std::int32_t module, std::int32_t slideIndex);
// For a new module file: 1 when it was complete and now stands under its name; 0 when it
// was not complete and has been discarded. The handle is closed either way.
KAVLO_SERVER_API std::int32_t CloseDesignerModuleFile(std::int32_t moduleFile);

// Failures. Why the last call of this thread failed, as one line of text for the user,
// written into `text` with a NUL (cut to `size` bytes, NUL included); "" after a call that
// succeeded. Returns the reason's whole length. Changes nothing else.
KAVLO_SERVER_API std::int32_t GetDesignerServerError(char* text, std::int32_t size);
