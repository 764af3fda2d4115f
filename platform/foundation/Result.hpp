/*
 * Holds either a value or an error in one variant, index 0 for success and index 1 for failure.
 * Callers check ok() or the bool conversion before reading either side.
 */
#pragma once
// A value or an error, for operations that fail without throwing.
#include <cassert>
#include <utility>
#include <variant>

#include "platform/foundation/Error.hpp"

namespace platform::foundation {

template <typename T, typename E = Error>
class Result {
public:
    // Both constructors are implicit, so a function can return a bare value or a bare error.
    Result(T value) : storage_(std::in_place_index<0>, std::move(value)) {}
    Result(E error) : storage_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return storage_.index() == 0; }
    explicit operator bool() const { return ok(); }

    // The assert disappears when NDEBUG is defined; std::get then throws std::bad_variant_access
    // if an error is held.
    T& value() & { assert(ok()); return std::get<0>(storage_); }
    const T& value() const& { assert(ok()); return std::get<0>(storage_); }
    T&& value() && { assert(ok()); return std::get<0>(std::move(storage_)); }
    const E& error() const { assert(!ok()); return std::get<1>(storage_); }

    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    T valueOr(T fallback) const { return ok() ? std::get<0>(storage_) : std::move(fallback); }

private:
    std::variant<T, E> storage_;
};

/// Success without a value.
struct Unit {
    bool operator==(const Unit&) const = default;
};
template <typename E = Error>
using Status = Result<Unit, E>;

}  // namespace platform::foundation
