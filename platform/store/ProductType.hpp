#pragma once
// The kind of a modern-store product. Open-ended, as the platform's is: a newer store may
// report a raw value this code does not know.
#include <string>

namespace platform::store {

struct ProductType {
    std::string rawValue;

    static ProductType consumable() { return {"consumable"}; }
    static ProductType nonConsumable() { return {"nonConsumable"}; }
    static ProductType nonRenewable() { return {"nonRenewable"}; }
    static ProductType autoRenewable() { return {"autoRenewable"}; }

    bool operator==(const ProductType&) const = default;
};

}  // namespace platform::store
