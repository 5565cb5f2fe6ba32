/*
 * Maps ProgIDs to class factories in one process-wide table and makes or finds objects through
 * them. The lookups share the factory pointer under the lock, release the lock and only then run
 * provider code, so a class may be unregistered while its factory is still at work. An unknown
 * class, a standard exception from the provider and a null object all reach the caller as
 * AutomationError.
 */
#include "Automation.h"
#include "Provider.h"

#include <map>
#include <mutex>

namespace kavlo::automation {

namespace {

// ProgIDs compare without regard to letter case, as class names do in the system registry.
std::string registryKey(std::string_view progId) {
    std::string key(progId);
    for (char& c : key)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return key;
}

struct Registry {
    // Guards `classes`; the functions that touch the map hold it.
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<ClassFactory>> classes;
};

Registry& registry() {
    // Built on first use, so a registration made from another file's static initializer finds it
    // ready.
    static Registry instance;
    return instance;
}

// The factory is called outside the lock: starting an office takes seconds, and a
// provider may register further classes meanwhile.
std::shared_ptr<ClassFactory> findClass(const std::string& progId) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    const auto found = r.classes.find(registryKey(progId));
    if (found == r.classes.end())
        throw AutomationError("Invalid class string: no class is registered as " + progId);
    return found->second;
}

} // namespace

void RegisterClass(const std::string& progId, std::shared_ptr<ClassFactory> factory) {
    if (!factory)
        throw AutomationError("Cannot register " + progId + " without a class factory");
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    // The later registration wins: "PowerPoint.Application" and "POWERPOINT.application" fold to
    // one key.
    r.classes[registryKey(progId)] = std::move(factory);
}

void UnregisterClass(const std::string& progId) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    // Erasing a ProgID that was not registered does nothing.
    r.classes.erase(registryKey(progId));
}

Variant GetActiveOleObject(const std::string& progId) {
    const auto factory = findClass(progId);
    DispatchPtr object = detail::callProvider([&] { return factory->getActiveObject(); });
    if (!object)
        throw AutomationError("Operation unavailable: no running object of " + progId);
    return Variant(std::move(object));
}

Variant CreateOleObject(const std::string& progId) {
    const auto factory = findClass(progId);
    DispatchPtr object = detail::callProvider([&] { return factory->createObject(); });
    if (!object)
        throw AutomationError("Server execution failed: " + progId + " made no object");
    return Variant(std::move(object));
}

} // namespace kavlo::automation
