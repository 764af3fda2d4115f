#pragma once
// One version step of a stored entity type: nothing to do, or a rewrite of each stored object's
// key-value map before it is decoded.
#include <functional>
#include <utility>

#include "platform/foundation/Value.hpp"

namespace tresk {

class Migration {
public:
    using Rewrite = std::function<void(platform::foundation::Dictionary&)>;

    static Migration unchanged() { return Migration({}); }
    static Migration rewrite(Rewrite operation) { return Migration(std::move(operation)); }

    bool isUnchanged() const { return !rewrite_; }
    void apply(platform::foundation::Dictionary& object) const {
        if (rewrite_) rewrite_(object);
    }

private:
    explicit Migration(Rewrite rewrite) : rewrite_(std::move(rewrite)) {}
    Rewrite rewrite_;
};

}  // namespace tresk
