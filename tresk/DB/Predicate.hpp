#pragma once
// A test on a stored object, read through its key-readable properties. The common forms
// ("key == value", "key != value") have constructors; anything else can be a block.
#include <functional>
#include <string>

#include "platform/foundation/Value.hpp"
#include "tresk/DB/Protocols/Savable.hpp"

namespace tresk {

class Predicate {
public:
    using Block = std::function<bool(const Savable&)>;

    explicit Predicate(Block block) : block_(std::move(block)) {}
    /// "key == value"
    static Predicate equal(std::string key, platform::foundation::Value value);
    /// "key != value"
    static Predicate notEqual(std::string key, platform::foundation::Value value);

    bool evaluate(const Savable& object) const { return block_(object); }

private:
    Block block_;
};

}  // namespace tresk
