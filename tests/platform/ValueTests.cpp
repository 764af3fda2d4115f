// Values nested far deeper than any stack allows are still destroyed: built in code (the JSON
// reader refuses such depths, a host's own graph need not), they go without a crash or a leak.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "platform/foundation/Value.hpp"

namespace {

using platform::foundation::Array;
using platform::foundation::Dictionary;
using platform::foundation::Value;

enum class Nesting { arrays, dictionaries, alternating };

// Built by moving, never copying: a copy of such a value would recurse as deep as the value.
Value nested(std::size_t depth, Nesting kind) {
    Value value = Dictionary{{"leaf", Value("bottom")}, {"list", Array{1, 2, 3}}};
    for (std::size_t i = 0; i < depth; ++i) {
        const bool asArray = kind == Nesting::arrays || (kind == Nesting::alternating && i % 2 == 0);
        if (asArray) {
            Array outer;
            outer.push_back(Value(static_cast<long long>(i)));
            outer.push_back(std::move(value));
            value = Value(std::move(outer));
        } else {
            Dictionary outer;
            outer.emplace("depth", Value(static_cast<long long>(i)));
            outer.emplace("inner", std::move(value));
            value = Value(std::move(outer));
        }
    }
    return value;
}

TEST(ValueTest, AValueOfAnyDepthIsDestroyedWithoutRecursion) {
    constexpr std::size_t kDepth = 100000;  // more than a default stack holds in recursive frees
    for (Nesting kind : {Nesting::arrays, Nesting::dictionaries}) {
        SCOPED_TRACE(kind == Nesting::arrays ? "arrays" : "dictionaries");
        Value deep = nested(kDepth, kind);
        ASSERT_TRUE(deep.isArray() || deep.isDictionary());
        deep = Value("replaced");  // the old graph goes as the value is assigned
        EXPECT_EQ(deep, Value("replaced"));
    }
    Array holder;
    holder.push_back(nested(kDepth, Nesting::alternating));
}  // and as the array that holds one goes

}  // namespace
