#pragma once
// One sort key of a query: a key-readable property and a direction. Numbers compare as numbers,
// texts by their bytes, dates by time; null sorts before everything else.
#include <string>

#include "platform/foundation/Value.hpp"
#include "tresk/DB/Protocols/Savable.hpp"

namespace tresk {

class SortDescriptor {
public:
    SortDescriptor(std::string key, bool ascending) : key_(std::move(key)), ascending_(ascending) {}

    const std::string& key() const { return key_; }
    bool ascending() const { return ascending_; }

    /// Negative, zero or positive as `a` sorts before, with or after `b` under this descriptor.
    int compare(const Savable& a, const Savable& b) const;
    static int compareValues(const platform::foundation::Value& a, const platform::foundation::Value& b);

private:
    std::string key_;
    bool ascending_;
};

}  // namespace tresk
