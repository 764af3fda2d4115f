#pragma once
// The server environment that signed a modern-store transaction. Open-ended, as the platform's is.
#include <string>

namespace platform::store {

struct AppStoreEnvironment {
    std::string rawValue;

    static AppStoreEnvironment production() { return {"Production"}; }
    static AppStoreEnvironment sandbox() { return {"Sandbox"}; }
    static AppStoreEnvironment xcode() { return {"Xcode"}; }

    bool operator==(const AppStoreEnvironment&) const = default;
};

}  // namespace platform::store
