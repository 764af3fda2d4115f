#pragma once
// The dynamic value graph that property lists, JSON and free-form host data are made of.
// A bool is never a number; integers remember the width they were held in, so code that
// cares (the JSON sanitiser) can tell a boxed platform number from a fixed-width one.
#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <variant>
#include <vector>

#include "platform/foundation/Date.hpp"
#include "platform/foundation/URL.hpp"

namespace platform::foundation {

using Data = std::vector<std::uint8_t>;

class Value;
using Array = std::vector<Value>;
using Dictionary = std::map<std::string, Value, std::less<>>;

/// How a number was held when it entered the graph.
enum class NumberWidth : std::uint8_t {
    Bits8,
    Bits16,
    Bits32,
    Bits64,
    Platform,  ///< Int / UInt / CGFloat: the machine word
    Boxed,     ///< a platform number object (what JSON parsing and property lists give)
};

/// Any other object: identity plus the name of its type, never serialised.
struct OpaqueObject {
    std::shared_ptr<const void> object;
    std::string typeName;
    bool operator==(const OpaqueObject& other) const { return object == other.object; }
};

struct Null {
    bool operator==(const Null&) const = default;
};

class Value {
public:
    enum class Type : std::uint8_t { Null, Bool, Integer, Unsigned, Real, String, Date, Data, URL, Array, Dictionary, Object };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(Null) {}
    Value(bool b) : storage_(b) {}
    Value(int v) : storage_(std::int64_t{v}), width_(NumberWidth::Platform) {}
    Value(long v) : storage_(std::int64_t{v}), width_(NumberWidth::Platform) {}
    Value(long long v) : storage_(std::int64_t{v}), width_(NumberWidth::Platform) {}
    Value(unsigned v) : storage_(std::uint64_t{v}), width_(NumberWidth::Platform) {}
    Value(unsigned long v) : storage_(std::uint64_t{v}), width_(NumberWidth::Platform) {}
    Value(unsigned long long v) : storage_(std::uint64_t{v}), width_(NumberWidth::Platform) {}
    Value(double v) : storage_(v), width_(NumberWidth::Bits64) {}
    Value(float v) : storage_(double{v}), width_(NumberWidth::Bits32) {}
    Value(const char* s) : storage_(std::string(s)) {}
    Value(std::string s) : storage_(std::move(s)) {}
    Value(std::string_view s) : storage_(std::string(s)) {}
    Value(foundation::Date d) : storage_(d) {}
    Value(foundation::Data d) : storage_(std::move(d)) {}
    Value(foundation::URL u) : storage_(std::move(u)) {}
    Value(foundation::Array a) : storage_(std::move(a)) {}
    Value(foundation::Dictionary d) : storage_(std::move(d)) {}
    Value(OpaqueObject o) : storage_(std::move(o)) {}

    Value(const Value&) = default;
    Value(Value&&) = default;
    Value& operator=(const Value&) = default;
    Value& operator=(Value&&) = default;
    /// Takes nested arrays and dictionaries apart one by one, never by recursion, so a value of
    /// any depth can be destroyed.
    ~Value();

    /// Numbers held in a given width: `Value::integer(7, NumberWidth::Bits16)`.
    static Value integer(std::int64_t v, NumberWidth width = NumberWidth::Platform);
    static Value unsignedInteger(std::uint64_t v, NumberWidth width = NumberWidth::Platform);
    static Value real(double v, NumberWidth width = NumberWidth::Bits64);
    static Value cgFloat(double v) { return real(v, NumberWidth::Platform); }
    /// A platform number object holding a number (as JSON parsing produces).
    static Value number(std::int64_t v) { return integer(v, NumberWidth::Boxed); }
    static Value number(double v) { return real(v, NumberWidth::Boxed); }
    template <typename T>
    static Value object(std::shared_ptr<T> obj) {
        return Value(OpaqueObject{std::static_pointer_cast<const void>(obj), typeid(T).name()});
    }

    Type type() const { return static_cast<Type>(storage_.index()); }
    NumberWidth width() const { return width_; }

    bool isNull() const { return type() == Type::Null; }
    bool isBool() const { return type() == Type::Bool; }
    bool isNumber() const { return type() == Type::Integer || type() == Type::Unsigned || type() == Type::Real; }
    bool isString() const { return type() == Type::String; }
    bool isArray() const { return type() == Type::Array; }
    bool isDictionary() const { return type() == Type::Dictionary; }

    // Exact accessors: present only when the value holds that kind.
    const bool* asBool() const { return std::get_if<bool>(&storage_); }
    const std::string* asString() const { return std::get_if<std::string>(&storage_); }
    const foundation::Date* asDate() const { return std::get_if<foundation::Date>(&storage_); }
    const foundation::Data* asData() const { return std::get_if<foundation::Data>(&storage_); }
    const foundation::URL* asURL() const { return std::get_if<foundation::URL>(&storage_); }
    const foundation::Array* asArray() const { return std::get_if<foundation::Array>(&storage_); }
    foundation::Array* asArray() { return std::get_if<foundation::Array>(&storage_); }
    const foundation::Dictionary* asDictionary() const { return std::get_if<foundation::Dictionary>(&storage_); }
    foundation::Dictionary* asDictionary() { return std::get_if<foundation::Dictionary>(&storage_); }
    const OpaqueObject* asObject() const { return std::get_if<OpaqueObject>(&storage_); }

    // Numeric views. Integers are exact; a real converts only when it is integral and in range.
    std::optional<std::int64_t> int64Value() const;
    std::optional<std::uint64_t> uint64Value() const;
    std::optional<double> doubleValue() const;

    /// Member of a dictionary, or nullptr.
    const Value* find(std::string_view key) const;
    /// Element of an array, or nullptr.
    const Value* at(std::size_t index) const;

    /// Convenience for code that reads with a default.
    std::string stringOr(std::string fallback) const { return isString() ? *asString() : std::move(fallback); }

    bool operator==(const Value& other) const;

    /// A short debug rendering (JSON-like; never used for the wire).
    std::string debugDescription() const;

private:
    using Storage = std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double, std::string,
                                 foundation::Date, foundation::Data, foundation::URL, foundation::Array,
                                 foundation::Dictionary, OpaqueObject>;
    Storage storage_;
    NumberWidth width_ = NumberWidth::Boxed;
};

/// Readable values in test failure messages.
void PrintTo(const Value& value, std::ostream* os);

}  // namespace platform::foundation
