/*
 * Implements a dynamically typed value: its teardown, numeric conversions, lookups, equality and
 * debug text. Numbers are held as signed, unsigned or real; the 64-bit integer readers convert
 * between these when the result is exact and otherwise give none, and equality builds on that.
 * Lookups answer a wrong kind or a missing entry with null. Destruction works from a list instead
 * of recursing, whereas the debug text does recurse through nested containers.
 */
#include "platform/foundation/Value.hpp"

#include <cmath>
#include <limits>
#include <sstream>
#include <utility>

namespace platform::foundation {

namespace {

// Picks the children worth moving out during destruction; an empty container has nothing below it
// and can go with its parent.
bool isNonEmptyContainer(const Value& value) {
    if (const auto* array = value.asArray()) return !array->empty();
    if (const auto* dictionary = value.asDictionary()) return !dictionary->empty();
    return false;
}

}  // namespace

// Each child that holds a container of its own is moved to a list before its parent goes, and
// the list is worked off in a loop: a destructor never runs inside another more than one level
// deep, however deep the value.
Value::~Value() {
    auto childrenOf = [](Value& value, auto&& visit) {
        if (auto* array = std::get_if<Array>(&value.storage_)) {
            for (auto& child : *array) visit(child);
        } else if (auto* dictionary = std::get_if<Dictionary>(&value.storage_)) {
            for (auto& entry : *dictionary) visit(entry.second);
        }
    };
    bool nested = false;
    childrenOf(*this, [&](Value& child) { nested = nested || isNonEmptyContainer(child); });
    if (!nested) return;  // a flat container, or no container: the members go as they are
    std::vector<Value> pending;
    auto takeNested = [&](Value& value) {
        childrenOf(value, [&](Value& child) {
            // The exchange leaves a null in the parent, so the parent is flat when its own
            // destructor runs.
            if (isNonEmptyContainer(child)) pending.push_back(std::exchange(child, Value()));
        });
    };
    takeNested(*this);
    while (!pending.empty()) {
        // Moved out before pop_back, because takeNested appends to the same vector and could
        // reallocate it under a reference. For [[[1]]] the list first holds [[1]]; taking that one
        // adds [1], and the emptied shell dies flat. [1] then adds nothing, and the loop ends.
        Value next = std::move(pending.back());
        pending.pop_back();
        takeNested(next);
    }
}

// The cast selects the long long constructor whichever type std::int64_t names on the platform;
// the width is then replaced by the one asked for.
Value Value::integer(std::int64_t v, NumberWidth width) {
    Value out(static_cast<long long>(v));
    out.width_ = width;
    return out;
}

Value Value::unsignedInteger(std::uint64_t v, NumberWidth width) {
    Value out(static_cast<unsigned long long>(v));
    out.width_ = width;
    return out;
}

Value Value::real(double v, NumberWidth width) {
    Value out(v);
    out.width_ = width;
    return out;
}

// Gives an integer when the number is exactly one in range: the real 3.0 gives 3, while 3.5, an
// infinity or an unsigned value above 2^63 - 1 gives none.
std::optional<std::int64_t> Value::int64Value() const {
    if (auto* i = std::get_if<std::int64_t>(&storage_)) return *i;
    if (auto* u = std::get_if<std::uint64_t>(&storage_)) {
        if (*u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return static_cast<std::int64_t>(*u);
        return std::nullopt;
    }
    if (auto* d = std::get_if<double>(&storage_)) {
        // 2^63 is exactly representable; anything at or above it does not fit.
        if (std::isfinite(*d) && std::trunc(*d) == *d && *d >= -9223372036854775808.0 && *d < 9223372036854775808.0)
            return static_cast<std::int64_t>(*d);
    }
    return std::nullopt;
}

// The unsigned counterpart: negative numbers give none, and the bound for reals is 2^64, which a
// double holds exactly.
std::optional<std::uint64_t> Value::uint64Value() const {
    if (auto* u = std::get_if<std::uint64_t>(&storage_)) return *u;
    if (auto* i = std::get_if<std::int64_t>(&storage_)) {
        if (*i >= 0) return static_cast<std::uint64_t>(*i);
        return std::nullopt;
    }
    if (auto* d = std::get_if<double>(&storage_)) {
        if (std::isfinite(*d) && std::trunc(*d) == *d && *d >= 0 && *d < 18446744073709551616.0)
            return static_cast<std::uint64_t>(*d);
    }
    return std::nullopt;
}

// Unlike the integer readers this one may round: above 2^53 not every integer has a double, so
// 9007199254740993 comes back as 9007199254740992.
std::optional<double> Value::doubleValue() const {
    if (auto* d = std::get_if<double>(&storage_)) return *d;
    if (auto* i = std::get_if<std::int64_t>(&storage_)) return static_cast<double>(*i);
    if (auto* u = std::get_if<std::uint64_t>(&storage_)) return static_cast<double>(*u);
    return std::nullopt;
}

// The pointer refers into this value's own dictionary and is good until that entry or the value
// changes or goes away.
const Value* Value::find(std::string_view key) const {
    auto* dict = asDictionary();
    if (!dict) return nullptr;
    auto it = dict->find(key);
    return it == dict->end() ? nullptr : &it->second;
}

const Value* Value::at(std::size_t index) const {
    auto* array = asArray();
    if (!array || index >= array->size()) return nullptr;
    return &(*array)[index];
}

bool Value::operator==(const Value& other) const {
    // Numbers compare by value whatever their width; everything else by kind and content.
    if (isNumber() && other.isNumber()) {
        if (type() == Type::Real || other.type() == Type::Real) return doubleValue() == other.doubleValue();
        if (type() == other.type()) return storage_ == other.storage_;
        // One side is signed and the other unsigned here. Going through int64Value avoids a
        // wrapped comparison: the signed -1 and the unsigned 2^64 - 1 differ, since the latter has
        // no signed form.
        auto a = int64Value();
        auto b = other.int64Value();
        return a && b && *a == *b;
    }
    return storage_ == other.storage_;
}

namespace {

// Escapes quotes and backslashes and lets other characters, line breaks included, through as they
// are. The result is meant for reading, not for parsing.
void quote(std::ostringstream& out, const std::string& s) {
    out << '"';
    for (char c : s) {
        if (c == '"' || c == '\\') out << '\\';
        out << c;
    }
    out << '"';
}

// Writes one value and calls itself for children, giving text such as {"a": [1, true]}. Reals use
// the stream's default six significant digits, so 0.1234567 shows as 0.123457; data shows its size
// instead of its content.
void describe(std::ostringstream& out, const Value& v) {
    switch (v.type()) {
        case Value::Type::Null: out << "null"; break;
        case Value::Type::Bool: out << (*v.asBool() ? "true" : "false"); break;
        case Value::Type::Integer: out << *v.int64Value(); break;
        case Value::Type::Unsigned: out << *v.uint64Value(); break;
        case Value::Type::Real: out << *v.doubleValue(); break;
        case Value::Type::String: quote(out, *v.asString()); break;
        case Value::Type::Date: out << "<date " << v.asDate()->timeIntervalSince1970 << ">"; break;
        case Value::Type::Data: out << "<" << v.asData()->size() << " bytes>"; break;
        case Value::Type::URL: out << "<url " << v.asURL()->absoluteString() << ">"; break;
        case Value::Type::Array: {
            out << '[';
            bool first = true;
            for (const auto& e : *v.asArray()) {
                if (!first) out << ", ";
                first = false;
                describe(out, e);
            }
            out << ']';
            break;
        }
        case Value::Type::Dictionary: {
            out << '{';
            bool first = true;
            for (const auto& [k, e] : *v.asDictionary()) {
                if (!first) out << ", ";
                first = false;
                quote(out, k);
                out << ": ";
                describe(out, e);
            }
            out << '}';
            break;
        }
        case Value::Type::Object: out << "<object " << v.asObject()->typeName << ">"; break;
    }
}

}  // namespace

// GoogleTest finds a function of this name and signature by argument-dependent lookup and uses it
// to print values in failure messages.
void PrintTo(const Value& value, std::ostream* os) { *os << value.debugDescription(); }

std::string Value::debugDescription() const {
    std::ostringstream out;
    describe(out, *this);
    return out.str();
}

}  // namespace platform::foundation
