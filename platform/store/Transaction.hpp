#pragma once
// A modern-store transaction, and the store's streams of them: the updates that arrive while the
// app runs, and the whole purchase history. Elements reach a stream's consumer on the global queue.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/Date.hpp"
#include "platform/store/AppStoreEnvironment.hpp"
#include "platform/store/AsyncStream.hpp"
#include "platform/store/ProductType.hpp"
#include "platform/store/VerificationResult.hpp"

namespace platform::store {

struct Transaction {
    std::uint64_t id = 0;
    std::uint64_t originalID = 0;
    std::string productID;
    ProductType productType = ProductType::nonConsumable();
    foundation::Date purchaseDate;
    foundation::Date originalPurchaseDate;
    std::optional<foundation::Date> expirationDate;
    std::optional<foundation::Date> revocationDate;
    /// Signed as the platform hands it over.
    long purchasedQuantity = 1;
    /// Reported from system version 16 on; the reader checks the version.
    AppStoreEnvironment environment = AppStoreEnvironment::production();

    using Stream = AsyncStream<VerificationResult<Transaction>>;
    /// A new stream of the updates from now on.
    static Stream updates();
    /// A new stream of every transaction in the history, then the end.
    static Stream all();
};

}  // namespace platform::store
