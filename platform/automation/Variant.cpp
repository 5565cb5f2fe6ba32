/*
 * Holds one value of several kinds, converts it between them, and calls members on it when it is
 * an object. The conversions first follow by-reference links with deref(), then switch on the kind
 * of the variant they reach; a case that cannot convert falls out of the switch into
 * typeMismatch(), which throws. Texts go through parseNumber() and integers through
 * roundToInteger(), so a number in a text rounds and overflows just as a Double does. Member calls
 * end in invoke(), which passes them to the object's Dispatch.
 */
#include "Automation.h"
#include "Provider.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace kavlo::automation {

namespace {

const char* typeName(Variant::Type type) {
    switch (type) {
    case Variant::Type::Empty:
        return "Empty";
    case Variant::Type::Boolean:
        return "Boolean";
    case Variant::Type::Integer:
        return "Integer";
    case Variant::Type::Double:
        return "Double";
    case Variant::Type::String:
        return "String";
    case Variant::Type::Object:
        return "Object";
    case Variant::Type::ByRef:
        return "ByRef";
    }
    return "unknown";
}

// Quotes the value only when it is a String, for which toString() cannot fail. Quoting an Object
// would come straight back here through toString() and never end.
[[noreturn]] void typeMismatch(const Variant& from, const char* to) {
    std::string message = "Type mismatch: cannot convert ";
    message += typeName(from.type());
    if (from.type() == Variant::Type::String)
        message += " \"" + from.toString() + "\"";
    throw AutomationError(message + " to " + to);
}

// The result is a view into the caller's text, so that text must outlive it.
std::string_view trimmed(std::string_view text) {
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// A decimal number with optional sign, fraction and exponent, spaces around it allowed;
// no hexadecimal, infinity or NaN, as OLE reads numbers.
bool parseNumber(std::string_view text, double& result) {
    text = trimmed(text);
    bool negative = false;
    // from_chars() takes no plus sign, so the sign is read here and put back at the end.
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Keeps out what from_chars() would accept by itself: "inf", "nan", and a second minus, with
    // which "--5" would come out as 5.
    if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text.front())) || text.front() == '.'))
        return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), result);
    // The whole text must be used up: "12abc" stops at the a and "0x10" at the x. `result` may
    // have been written by then, so callers use it only after true.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(result))
        return false;
    if (negative)
        result = -result;
    return true;
}

std::int32_t roundToInteger(double value, const Variant& source) {
    if (std::isnan(value))
        typeMismatch(source, "Integer");
    // Halves go to the even neighbour, as OLE rounds.
    double rounded = std::floor(value);
    // 2.5 has floor 2, which is even, and stays 2; 3.5 has floor 3 and becomes 4; -2.5 has floor
    // -3, which is odd, and becomes -2.
    const double fraction = value - rounded;
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(rounded, 2.0) != 0.0))
        rounded += 1.0;
    // Tested after rounding, so 2147483647.4 still fits and 2147483647.5 does not. Infinity ends
    // here as well. Without the test the cast below would be undefined for such values.
    if (rounded < -2147483648.0 || rounded > 2147483647.0)
        throw AutomationError("Overflow: " + source.toString() + " does not fit in an Integer");
    return static_cast<std::int32_t>(rounded);
}

std::string formatDouble(double value) {
    // Negative zero compares equal too; the format below would print it as "-0".
    if (value == 0.0)
        return "0";
    // Fifteen significant digits, the precision OLE gives a Double as text.
    char buffer[32];
    // The sum 0.1 + 0.2 prints as "0.3", and 1e15 as "1E+15". The longest result, with sign, point
    // and a three-digit exponent, takes 22 characters.
    std::snprintf(buffer, sizeof buffer, "%.15G", value);
    return buffer;
}

} // namespace

Variant::Variant(bool value) : value_(value) {}
Variant::Variant(std::int32_t value) : value_(value) {}
Variant::Variant(double value) : value_(value) {}
Variant::Variant(std::string value) : value_(std::move(value)) {}
// A null pointer gives a String without characters, not an Empty variant.
Variant::Variant(const char* value) : value_(std::string(value ? value : "")) {}
Variant::Variant(DispatchPtr object) {
    if (object)
        value_ = std::move(object);
}

Variant Variant::ByRef(Variant& target) {
    Variant reference;
    // Stores the end of the chain, so a reference to a reference points at the real variant. The
    // pointer owns nothing: `target` must live as long as the reference is used.
    reference.value_ = &target.deref();
    return reference;
}

Variant::Type Variant::type() const {
    // Relies on Type listing its kinds in the order of the alternatives of value_: String is 4 in
    // both. A new kind must go to the same place in each.
    return static_cast<Type>(value_.index());
}

Variant& Variant::deref() {
    Variant* target = this;
    // A target may itself have been assigned a reference after ByRef() pointed at it, hence a loop
    // and not a single step.
    while (auto* next = std::get_if<Variant*>(&target->value_))
        target = *next;
    return *target;
}

const Variant& Variant::deref() const {
    // The walk changes nothing, and the result is const again for the caller.
    return const_cast<Variant*>(this)->deref();
}

bool Variant::toBool() const {
    const Variant& v = deref();
    switch (v.type()) {
    case Type::Empty:
        return false;
    case Type::Boolean:
        return std::get<bool>(v.value_);
    case Type::Integer:
        return std::get<std::int32_t>(v.value_) != 0;
    case Type::Double:
        return std::get<double>(v.value_) != 0.0;
    case Type::String: {
        // The words are tried before the number: " true " gives true, "0.0" gives false, and "yes"
        // raises.
        const std::string_view text = trimmed(std::get<std::string>(v.value_));
        if (equalsIgnoringCase(text, "True"))
            return true;
        if (equalsIgnoringCase(text, "False"))
            return false;
        double number = 0;
        if (parseNumber(text, number))
            return number != 0.0;
        break;
    }
    default:
        break;
    }
    typeMismatch(v, "Boolean");
}

std::int32_t Variant::toInt() const {
    const Variant& v = deref();
    switch (v.type()) {
    case Type::Empty:
        return 0;
    case Type::Boolean:
        return std::get<bool>(v.value_) ? -1 : 0;
    case Type::Integer:
        return std::get<std::int32_t>(v.value_);
    case Type::Double:
        return roundToInteger(std::get<double>(v.value_), v);
    case Type::String: {
        double number = 0;
        // "2.5" gives 2 and "3e9" overflows. The words "True" and "False" are not numbers and
        // raise, though toBool() takes them.
        if (parseNumber(std::get<std::string>(v.value_), number))
            return roundToInteger(number, v);
        break;
    }
    default:
        break;
    }
    typeMismatch(v, "Integer");
}

double Variant::toDouble() const {
    const Variant& v = deref();
    switch (v.type()) {
    case Type::Empty:
        return 0.0;
    case Type::Boolean:
        return std::get<bool>(v.value_) ? -1.0 : 0.0;
    case Type::Integer:
        // A Double holds any 32-bit integer exactly.
        return std::get<std::int32_t>(v.value_);
    case Type::Double:
        return std::get<double>(v.value_);
    case Type::String: {
        double number = 0;
        if (parseNumber(std::get<std::string>(v.value_), number))
            return number;
        break;
    }
    default:
        break;
    }
    typeMismatch(v, "Double");
}

std::string Variant::toString() const {
    const Variant& v = deref();
    switch (v.type()) {
    case Type::Empty:
        return {};
    case Type::Boolean:
        return std::get<bool>(v.value_) ? "True" : "False";
    case Type::Integer:
        return std::to_string(std::get<std::int32_t>(v.value_));
    case Type::Double:
        return formatDouble(std::get<double>(v.value_));
    case Type::String:
        return std::get<std::string>(v.value_);
    default:
        break;
    }
    typeMismatch(v, "String");
}

DispatchPtr Variant::toObject() const {
    const Variant& v = deref();
    // An Object variant never holds a null pointer, since the constructor turns null into Empty.
    if (const auto* object = std::get_if<DispatchPtr>(&v.value_))
        return *object;
    typeMismatch(v, "Object");
}

Variant Variant::get(std::string_view member) const {
    return invoke(member, Method | PropertyGet, {}, {});
}

Variant Variant::invoke(std::string_view member, CallFlags flags, std::span<Variant> positional,
                        std::span<const NamedArgument> named) const {
    const Variant& v = deref();
    const auto* object = std::get_if<DispatchPtr>(&v.value_);
    if (!object)
        throw AutomationError("Object required: cannot call " + std::string(member) + " on " +
                              typeName(v.type()) + ", which is not an object");
    // Our own reference: a by-ref argument may overwrite the variant this call came from.
    const DispatchPtr target = *object;
    // The arguments are passed as views, so what the callee writes through a by-ref argument lands
    // in the caller's own variant.
    return detail::callProvider([&] { return target->invoke(member, flags, positional, named); });
}

} // namespace kavlo::automation
