/*
 * Each wrapped call arrives here in place of the library, is turned into one line of text for the
 * shared log, and then goes on to the __real_ function with its arguments unchanged, whose result
 * is handed back. The line is written before the library is called, so a call that the library
 * refuses is in the log too, and the lines stand in the order of the calls. The log and the
 * picture hook are globals that are looked at afresh on each call, so they can be set or cleared
 * between two calls.
 */
#include "ServerCallLog.h"

#include "kavlo/Kavlo_Server.h"

#include <string>

namespace kavlo::test {
std::shared_ptr<fake::CallLog> ServerCalls;
std::function<void(const char* picture)> OnWriteSlide;
} // namespace kavlo::test

using kavlo::test::ServerCalls;

namespace {

// Serves calls that are logged without arguments; the template below stops by itself at its last
// argument and doesn't come here.
std::string join() { return {}; }
// Puts commas without spaces between the values: join(1, "Q3.pptx", 2) gives "1,Q3.pptx,2".
template <typename First, typename... Rest> std::string join(const First& first, const Rest&... rest) {
    std::string text;
    // Decided at compile time, because neither branch compiles for the other's type. A null
    // pointer is replaced by a text, as a std::string can't be assigned from null.
    if constexpr (std::is_convertible_v<First, const char*>)
        text = first ? first : "(null)";
    else
        text = std::to_string(first);
    if constexpr (sizeof...(rest) > 0)
        text += "," + join(rest...);
    return text;
}

// Takes the function's plain name, without the __wrap_ prefix. While the log is null, the text
// isn't even put together.
template <typename... Args> void record(const char* name, const Args&... args) {
    if (ServerCalls)
        ServerCalls->add(std::string(name) + "(" + join(args...) + ")");
}

} // namespace

// Handles and the picture's file name vary from run to run and stay out of the lines.
extern "C" {
// The linker binds these names to the library's own functions. With C linkage it doesn't compare
// parameters, so a signature that changes in the library has to be changed here and in the wrapper
// by hand.
std::int32_t __real_CreateDesignerModule();
std::int32_t __real_SetDesignerModuleParams(std::int32_t, std::int32_t, const char*, std::int32_t, std::int32_t);
std::int32_t __real_SetSlideShowInfoParams(std::int32_t, std::int32_t, std::int32_t, const char*, std::int32_t,
                                           std::int32_t);
std::int32_t __real_CreateDesignerModuleFile(const char*);
std::int32_t __real_WriteDesignerModuleToFile(std::int32_t, std::int32_t);
std::int32_t __real_WriteSlideToFile(std::int32_t, const char*, std::int32_t*, std::int32_t*, std::int32_t*);
std::int32_t __real_SetSlideInfoParams(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                       std::int32_t);
std::int32_t __real_SetSlideShowInfoIndices(std::int32_t, std::int32_t, std::int32_t, std::int32_t);
std::int32_t __real_CloseDesignerModuleFile(std::int32_t);
std::int32_t __real_DestroyDesignerModule(std::int32_t);

std::int32_t __wrap_CreateDesignerModule() {
    record("CreateDesignerModule");
    return __real_CreateDesignerModule();
}
std::int32_t __wrap_SetDesignerModuleParams(std::int32_t m, std::int32_t r, const char* path, std::int32_t slides,
                                            std::int32_t shows) {
    record("SetDesignerModuleParams", r, path, slides, shows);
    return __real_SetDesignerModuleParams(m, r, path, slides, shows);
}
std::int32_t __wrap_SetSlideShowInfoParams(std::int32_t m, std::int32_t show, std::int32_t r, const char* name,
                                           std::int32_t slides, std::int32_t flags) {
    record("SetSlideShowInfoParams", show, r, name, slides, flags);
    return __real_SetSlideShowInfoParams(m, show, r, name, slides, flags);
}
std::int32_t __wrap_CreateDesignerModuleFile(const char* name) {
    // The module file's name does go into the line; of the file names only the picture's is left
    // out.
    record("CreateDesignerModuleFile", name);
    return __real_CreateDesignerModuleFile(name);
}
std::int32_t __wrap_WriteDesignerModuleToFile(std::int32_t m, std::int32_t f) {
    record("WriteDesignerModuleToFile");
    return __real_WriteDesignerModuleToFile(m, f);
}
std::int32_t __wrap_WriteSlideToFile(std::int32_t f, const char* png, std::int32_t* a, std::int32_t* b,
                                     std::int32_t* c) {
    record("WriteSlideToFile");
    // Calling an empty std::function would throw, hence the check. If the hook itself throws, the
    // line is already in the log but the library isn't called.
    if (kavlo::test::OnWriteSlide)
        kavlo::test::OnWriteSlide(png);
    return __real_WriteSlideToFile(f, png, a, b, c);
}
std::int32_t __wrap_SetSlideInfoParams(std::int32_t m, std::int32_t i, std::int32_t i2, std::int32_t a,
                                       std::int32_t b, std::int32_t c) {
    // The last three values stay out of the line, so a call for slide 2 reads
    // SetSlideInfoParams(2,2).
    record("SetSlideInfoParams", i, i2);
    return __real_SetSlideInfoParams(m, i, i2, a, b, c);
}
std::int32_t __wrap_SetSlideShowInfoIndices(std::int32_t m, std::int32_t show, std::int32_t i, std::int32_t i2) {
    record("SetSlideShowInfoIndices", show, i, i2);
    return __real_SetSlideShowInfoIndices(m, show, i, i2);
}
std::int32_t __wrap_CloseDesignerModuleFile(std::int32_t f) {
    record("CloseDesignerModuleFile");
    return __real_CloseDesignerModuleFile(f);
}
std::int32_t __wrap_DestroyDesignerModule(std::int32_t m) {
    record("DestroyDesignerModule");
    return __real_DestroyDesignerModule(m);
}
}
