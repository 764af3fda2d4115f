/*
 * Maps the store's environment value onto the library's enum, and the enum onto the text
 * StoreEvent sends as transaction_environment.
 */
#include "tresk/Revenue/Model/TransactionEnvironment.hpp"

namespace tresk {

std::string analyticsValue(TransactionEnvironment environment) {
    switch (environment) {
        case TransactionEnvironment::production: return "prod";
        case TransactionEnvironment::sandbox: return "sandbox";
        case TransactionEnvironment::xcode: return "ide";
    }
    return "prod";
}

std::optional<TransactionEnvironment> transactionEnvironmentFromStore(const platform::store::AppStoreEnvironment& environment) {
    using platform::store::AppStoreEnvironment;
    if (environment == AppStoreEnvironment::production()) return TransactionEnvironment::production;
    if (environment == AppStoreEnvironment::sandbox()) return TransactionEnvironment::sandbox;
    if (environment == AppStoreEnvironment::xcode()) return TransactionEnvironment::xcode;
    // An unrecognised environment stays empty instead of being taken for production; StoreEvent
    // leaves its key out when a transaction has none.
    return std::nullopt;
}

}  // namespace tresk
