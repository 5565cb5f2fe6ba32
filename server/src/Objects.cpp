/*
 * Issues designers as raw pointers and other objects as numbers, remembering both so later calls
 * can refuse unknown ones.
 */
#include "Objects.h"

#include <limits>

namespace kavlo::server {

TDesigner* Designers::create() {
    auto designer = std::make_unique<TDesigner>();
    designer->Signature = 0x4b56444e; // "KVDN"
    designer->Serial = ++serial_;
    live_.insert(designer.get());
    // Ownership passes to the caller after registration; if the insert throws, the designer is
    // still freed.
    return designer.release();
}

void Designers::destroy(TDesigner* designer) {
    get(designer);
    live_.erase(designer);
    delete designer;
}

TDesigner& Designers::get(TDesigner* designer) const {
    if (!designer || !live_.contains(designer))
        throw Failure("unknown designer");
    return *designer;
}

std::int32_t Handles::add(Object object) {
    if (next_ == std::numeric_limits<std::int32_t>::max())
        throw Failure("out of handles");
    // Counting upwards keeps closed handles from being reused.
    const std::int32_t handle = next_++;
    objects_.emplace(handle, std::move(object));
    return handle;
}

Library& TheLibrary() {
    static Library library;
    return library;
}

} // namespace kavlo::server
