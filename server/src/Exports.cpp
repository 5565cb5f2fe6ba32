// The library's C interface: every call checks its handles and arguments, and no
// exception leaves it.
#include "kavlo/Kavlo_Server.h"
#include "Objects.h"

#include <algorithm>
#include <cstring>
#include <string>

using namespace kavlo::server;

namespace {

// Why the last call of this thread failed; empty after one that succeeded.
thread_local std::string lastError;

// Keeps a copy of the reason, because the exception that owns the text is gone once the handler
// ends. Copying may itself run out of memory, and an exception leaving a noexcept function would
// end the process.
void noteFailure(const char* reason) noexcept {
    try {
        lastError = reason;
    } catch (...) {
        lastError.clear(); // no memory for the reason: none is given
    }
}

// Runs `work`, turning any failure into `failed` and keeping its reason.
template <typename Work, typename Result = std::invoke_result_t<Work>>
Result guarded(Work&& work, Result failed = Result{}) noexcept {
    // Cleared before the work starts, so an empty reason afterwards means success. The calls below
    // leave `failed` at its default, which makes a failure 0 for the integer results and null for
    // the pointers.
    lastError.clear();
    try {
        return work();
    } catch (const std::exception& failure) {
        noteFailure(failure.what());
    } catch (...) {
        noteFailure("unknown failure");
    }
    return failed;
}

// A null argument counts as empty text; building a std::string from null would be undefined.
std::string text(const char* s) { return s ? std::string(s) : std::string(); }

// Positions count from 1 at the interface and from 0 in the vector: position 1 is element 0, and
// 4096 is the last one accepted. Without the upper bound, one call could make SetDesignerParams
// resize to an enormous vector.
std::int32_t checkedPosition(std::int32_t position) {
    if (position < 1 || position > kMaxPosition)
        throw Failure("position out of range");
    return position;
}

std::int32_t checkedIndex(std::int32_t index) {
    if (index < 1)
        throw Failure("index out of range");
    return index;
}

// Zero is a valid count; negative values are refused.
std::int32_t checkedCount(std::int32_t count) {
    if (count < 0)
        throw Failure("negative count");
    return count;
}

Library& lib() { return TheLibrary(); }

} // namespace

// The caller holds a raw pointer that stays valid until DestroyDesigner. Later calls look it up
// among the live designers before they use it.
TDesigner* CreateDesigner(void) {
    return guarded([]() -> TDesigner* { return lib().designers.create(); });
}

std::int32_t DestroyDesigner(TDesigner* designer) {
    return guarded([&] {
        lib().designers.destroy(designer);
        return 1;
    });
}

// Texts of any length are accepted here; the buffer limit applies when GetDesignerParams copies
// them out. The slide index is stored unchecked.
std::int32_t SetDesignerParams(TDesigner* designer, std::int32_t position, const char* presentationFile,
                               const char* moduleFile, const char* extraText, std::int32_t slideIndex) {
    return guarded([&] {
        TDesigner& d = lib().designers.get(designer);
        const auto index = static_cast<std::size_t>(checkedPosition(position)) - 1;
        // Grows but does not shrink: position 3 on an empty designer gives three elements, the
        // first two with default values.
        if (d.Slides.size() <= index)
            d.Slides.resize(index + 1);
        TDesignerSlide& slide = d.Slides[index];
        slide.PresentationFile = text(presentationFile);
        slide.ModuleFile = text(moduleFile);
        slide.ExtraText = text(extraText);
        slide.SlideIndex = slideIndex;
        return 1;
    });
}

// Bits of `mask` choose the outputs: 1, 2 and 4 for the three texts, 8 for the slide index. With
// mask 5, the first and third texts are delivered and the other outputs stay untouched. Text
// buffers must hold kTextBuffer bytes. A null buffer with a length pointer asks for the length
// alone, which works for longer texts too.
std::int32_t GetDesignerParams(TDesigner* designer, std::int32_t position, std::int32_t mask, char* text1,
                               char* text2, char* text3, std::int32_t* length1, std::int32_t* length2,
                               std::int32_t* length3, std::int32_t* slideIndex) {
    return guarded([&] {
        const TDesigner& d = lib().designers.get(designer);
        const auto index = static_cast<std::size_t>(checkedPosition(position)) - 1;
        // A valid position past the end reads as an unset slide and is no failure. Both branches
        // below are const objects, so `slide` refers to one of them without a copy.
        static const TDesignerSlide kUnset;
        const TDesignerSlide& slide = index < d.Slides.size() ? d.Slides[index] : kUnset;
        struct Field {
            std::int32_t bit;
            const std::string& value;
            char* buffer;
            std::int32_t* length;
        };
        const Field fields[] = {{1, slide.PresentationFile, text1, length1},
                                {2, slide.ModuleFile, text2, length2},
                                {4, slide.ExtraText, text3, length3}};
        // The lengths are checked in a pass of their own, so a text that is too long fails the
        // call before any output has changed. 1023 bytes still fit, since the copy adds the
        // terminator; 1024 do not.
        for (const Field& f : fields)
            if ((mask & f.bit) && f.buffer && f.value.size() >= kTextBuffer)
                throw Failure("text longer than its buffer");
        for (const Field& f : fields) {
            if (!(mask & f.bit))
                continue;
            if (f.buffer)
                std::memcpy(f.buffer, f.value.c_str(), f.value.size() + 1);
            if (f.length)
                *f.length = static_cast<std::int32_t>(f.value.size());
        }
        if ((mask & 8) && slideIndex)
            *slideIndex = slide.SlideIndex;
        return 1;
    });
}

// Returns a positive handle, or 0 on failure; handles start at 1, so the two cannot be confused.
// The plan appears under its name with the first WriteDesignerToFile.
std::int32_t CreateDesignerFile(const char* fileName) {
    return guarded([&] { return lib().handles.add(PlanFile::create(text(fileName))); });
}

std::int32_t OpenDesignerFile(const char* fileName) {
    return guarded([&] { return lib().handles.add(PlanFile::open(text(fileName))); });
}

std::int32_t ReadDesignerFromFile(TDesigner* designer, std::int32_t planFile) {
    return guarded([&] {
        TDesigner& d = lib().designers.get(designer);
        // The file is read completely before the assignment, so a failed read leaves the
        // designer's slides as they were.
        d.Slides = lib().handles.get<PlanFile>(planFile).read();
        return 1;
    });
}

std::int32_t WriteDesignerToFile(TDesigner* designer, std::int32_t planFile) {
    return guarded([&] {
        const TDesigner& d = lib().designers.get(designer);
        lib().handles.get<PlanFile>(planFile).write(d);
        return 1;
    });
}

std::int32_t CloseDesignerFile(std::int32_t planFile) {
    return guarded([&] {
        // The returned owner is dropped at once, which destroys the plan file and closes its
        // database. A created plan that was not written by then has not been published.
        lib().handles.take<PlanFile>(planFile);
        return 1;
    });
}

std::int32_t CreateDesignerModule(void) {
    return guarded([] { return lib().handles.add(std::make_unique<Module>()); });
}

std::int32_t DestroyDesignerModule(std::int32_t module) {
    return guarded([&] {
        lib().handles.take<Module>(module);
        return 1;
    });
}

// The two counts are the caller's own figures and are not compared with the slides and shows that
// the module really holds.
std::int32_t SetDesignerModuleParams(std::int32_t module, std::int32_t reserved, const char* presentationPath,
                                     std::int32_t slideCount, std::int32_t slideShowCount) {
    return guarded([&] {
        Module& m = lib().handles.get<Module>(module);
        m.slideCount = checkedCount(slideCount);
        m.slideShowCount = checkedCount(slideShowCount);
        m.reserved = reserved;
        m.presentationPath = text(presentationPath);
        return 1;
    });
}

std::int32_t SetSlideShowInfoParams(std::int32_t module, std::int32_t show, std::int32_t reserved,
                                    const char* name, std::int32_t slideCount, std::int32_t flags) {
    return guarded([&] {
        Module& m = lib().handles.get<Module>(module);
        // Checked before the lookup below, which creates a missing show; a negative count thus
        // leaves no empty show behind. Slides already listed for an existing show are kept.
        const auto count = checkedCount(slideCount);
        SlideShow& s = m.shows[checkedIndex(show)];
        s.reserved = reserved;
        s.name = text(name);
        s.slideCount = count;
        s.flags = flags;
        return 1;
    });
}

std::int32_t CreateDesignerModuleFile(const char* fileName) {
    return guarded([&] { return lib().handles.add(ModuleFile::create(text(fileName))); });
}

std::int32_t OpenDesignerModuleFile(const char* fileName) {
    return guarded([&] { return lib().handles.add(ModuleFile::open(text(fileName))); });
}

std::int32_t WriteDesignerModuleToFile(std::int32_t module, std::int32_t moduleFile) {
    return guarded([&] {
        const Module& m = lib().handles.get<Module>(module);
        lib().handles.get<ModuleFile>(moduleFile).write(m);
        return 1;
    });
}

std::int32_t ReadDesignerModuleFromFile(std::int32_t module, std::int32_t moduleFile) {
    return guarded([&] {
        Module& m = lib().handles.get<Module>(module);
        // Read into a separate object first, so a failure leaves the module unchanged. The move
        // then replaces the whole slide map, and pointers obtained earlier from FindSlideInfo for
        // this module become invalid.
        Module read = lib().handles.get<ModuleFile>(moduleFile).read();
        m = std::move(read);
        return 1;
    });
}

std::int32_t WriteSlideToFile(std::int32_t moduleFile, const char* pngFile, std::int32_t* info1,
                              std::int32_t* info2, std::int32_t* info3) {
    return guarded([&] {
        // Checked before the picture is stored: without its number and check value, the caller
        // could not extract it again.
        if (!info1 || !info2 || !info3)
            throw Failure("no place for the picture's numbers");
        const PictureInfo info = lib().handles.get<ModuleFile>(moduleFile).addPicture(text(pngFile));
        *info1 = info.size;
        *info2 = info.number;
        *info3 = info.check;
        return 1;
    });
}

// `info2` and `info3` must be the values WriteSlideToFile returned for this picture: its number in
// the file and its check value.
std::int32_t ExtractSlideFromFile(std::int32_t moduleFile, const char* pngFile, std::int32_t info2,
                                  std::int32_t info3) {
    return guarded([&] {
        lib().handles.get<ModuleFile>(moduleFile).extractPicture(text(pngFile), info2, info3);
        return 1;
    });
}

std::int32_t SetSlideInfoParams(std::int32_t module, std::int32_t slideIndex, std::int32_t slideIndex2,
                                std::int32_t info1, std::int32_t info2, std::int32_t info3) {
    return guarded([&] {
        Module& m = lib().handles.get<Module>(module);
        // An existing entry is overwritten in place, so a pointer from FindSlideInfo stays valid
        // and sees the new values.
        TSlideInfo& info = m.slides[checkedIndex(slideIndex)];
        info = TSlideInfo{info1, info2, info3, slideIndex, slideIndex2};
        return 1;
    });
}

std::int32_t SetSlideShowInfoIndices(std::int32_t module, std::int32_t show, std::int32_t slideIndex,
                                     std::int32_t slideIndex2) {
    return guarded([&] {
        Module& m = lib().handles.get<Module>(module);
        // Appends to the show, creating it if it is new. The order of calls becomes the order of
        // the slides, and a slide added twice is listed twice.
        m.shows[checkedIndex(show)].slides.emplace_back(checkedIndex(slideIndex), slideIndex2);
        return 1;
    });
}

// Null means either that the module has no such slide or that the call failed; the reason is empty
// in the first case. The pointer leads into the module itself and ends with the module or when the
// module is read anew from a file.
TSlideInfo* FindSlideInfo(std::int32_t module, std::int32_t slideIndex) {
    return guarded([&]() -> TSlideInfo* {
        Module& m = lib().handles.get<Module>(module);
        auto it = m.slides.find(slideIndex);
        return it == m.slides.end() ? nullptr : &it->second;
    });
}

std::int32_t CloseDesignerModuleFile(std::int32_t moduleFile) {
    return guarded([&] {
        // The handle is given up before the file is closed, so it is invalid afterwards even when
        // this call fails, and closing cannot be retried.
        auto file = lib().handles.take<ModuleFile>(moduleFile);
        if (!file->close())
            throw Failure("the module was not complete and has been discarded");
        return 1;
    });
}

// Must run on the thread whose call failed, as the reason is kept per thread. The copy is cut to
// fit and terminated, while the result is the full length: "unknown designer" with size 8 gives
// "unknown" and returns 16. A null buffer can therefore be used to ask for the size first.
std::int32_t GetDesignerServerError(char* text, std::int32_t size) {
    // Read without `guarded`, which would clear what it reports.
    const std::string& reason = lastError;
    if (text && size > 0) {
        const std::size_t n = std::min(reason.size(), static_cast<std::size_t>(size) - 1);
        std::memcpy(text, reason.data(), n);
        text[n] = '\0';
    }
    return static_cast<std::int32_t>(reason.size());
}
