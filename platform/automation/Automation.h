// Late-bound automation: variants, objects called by member name, and a registry of
// classes by ProgID. It stands in for OLE Automation: the program calls the office
// engine only through these types, and the class behind "PowerPoint.Application" is
// registered by a provider (the office layer, or a fake in tests).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace kavlo::automation {

// A failing call. Carries the provider's own message, as the office reports it.
// Visible by default so that it is caught by type across shared objects.
class __attribute__((visibility("default"))) AutomationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The invoke flags of a late-bound call. A member read without arguments goes out as
// Method | PropertyGet; every other call as Method alone.
enum CallFlags : std::uint16_t {
    Method = 1,
    PropertyGet = 2,
};

constexpr CallFlags operator|(CallFlags a, CallFlags b) {
    return static_cast<CallFlags>(static_cast<std::uint16_t>(a) | static_cast<std::uint16_t>(b));
}

class Dispatch;
using DispatchPtr = std::shared_ptr<Dispatch>;
struct NamedArgument;

class Variant {
public:
    enum class Type { Empty, Boolean, Integer, Double, String, Object, ByRef };

    Variant() = default;
    Variant(bool value);
    Variant(std::int32_t value);
    Variant(double value);
    Variant(std::string value);
    Variant(const char* value);
    Variant(DispatchPtr object); // a null pointer makes an Empty variant
    // Any other pointer would silently become a Boolean; use ByRef() for a reference.
    template <typename T>
    requires(!std::is_same_v<std::remove_cv_t<T>, char>) Variant(T*)
    = delete;

    // A by-reference argument: the callee reads and writes `target` during the call.
    static Variant ByRef(Variant& target);

    Type type() const;
    bool isEmpty() const { return type() == Type::Empty; }

    // Conversions follow OLE's rules (Boolean true is -1, numbers and texts convert both
    // ways); a value that cannot be converted raises AutomationError. A by-reference
    // variant converts its target.
    bool toBool() const;
    std::int32_t toInt() const;
    double toDouble() const;
    std::string toString() const;
    DispatchPtr toObject() const; // raises on anything that holds no object

    // The variant that a by-reference variant points at; *this for any other.
    Variant& deref();
    const Variant& deref() const;

    // Late-bound calls on the object this variant holds (raise when it holds none):
    // get("Count") reads a member without arguments (Method | PropertyGet);
    // call("Item", 2) and call("Open", Variant::ByRef(name), Named("WithWindow", false))
    // invoke with Method alone. So a chain reads naturally:
    //     presentation.get("Slides").call("Item", 2).get("Name").toString()
    Variant get(std::string_view member) const;
    template <typename... Args> Variant call(std::string_view member, Args&&... args) const;

    Variant invoke(std::string_view member, CallFlags flags, std::span<Variant> positional,
                   std::span<const NamedArgument> named) const;

private:
    std::variant<std::monostate, bool, std::int32_t, double, std::string, DispatchPtr, Variant*> value_;
};

struct NamedArgument {
    std::string name;
    Variant value;
};

inline NamedArgument Named(std::string name, Variant value) {
    return {std::move(name), std::move(value)};
}

// An object called by member name. Providers implement invoke(); arguments arrive in
// call order (the positional ones, then the named ones).
class Dispatch {
public:
    virtual ~Dispatch() = default;
    virtual Variant invoke(std::string_view member, CallFlags flags, std::span<Variant> positional,
                           std::span<const NamedArgument> named) = 0;
};

// A class registered under a ProgID.
class ClassFactory {
public:
    virtual ~ClassFactory() = default;
    // The running object of the class, or null when none runs.
    virtual DispatchPtr getActiveObject() = 0;
    // A new object; raises AutomationError when it cannot be made.
    virtual DispatchPtr createObject() = 0;
};

void RegisterClass(const std::string& progId, std::shared_ptr<ClassFactory> factory);
void UnregisterClass(const std::string& progId);

// Raise AutomationError when the ProgID is unknown, when no object runs (active), or
// when the object cannot be made (create).
Variant GetActiveOleObject(const std::string& progId);
Variant CreateOleObject(const std::string& progId);

template <typename... Args> Variant Variant::call(std::string_view member, Args&&... args) const {
    std::vector<Variant> positional;
    std::vector<NamedArgument> named;
    [[maybe_unused]] auto add = [&](auto&& arg) {
        if constexpr (std::is_same_v<std::decay_t<decltype(arg)>, NamedArgument>)
            named.push_back(std::forward<decltype(arg)>(arg));
        else
            positional.emplace_back(std::forward<decltype(arg)>(arg));
    };
    (add(std::forward<Args>(args)), ...);
    return invoke(member, CallFlags::Method, positional, named);
}

} // namespace kavlo::automation
