#pragma once
// Request reports, as the request reporter and the reports collector see the data repository.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/foundation/UUID.hpp"
#include "platform/foundation/Value.hpp"
#include "tresk/DB/FetchParameters.hpp"
#include "tresk/DB/Models/RequestInfo.hpp"

namespace tresk {

/// Thread: the reporter's thread (adds), the analytics queue (the rest). Callback: none. Overlap: yes (locked).
class RequestInfoStorage {
public:
    virtual ~RequestInfoStorage() = default;
    /// Nothing is stored (and an error is logged) when the report cannot be written as JSON.
    virtual void addRequestInfoWith(const platform::foundation::Dictionary& report) = 0;
    virtual std::vector<std::shared_ptr<RequestInfo>> fetchRequestInfosWith(const FetchParameters& parameters) = 0;
    /// Never saves by itself; the removal reaches the file at the next save.
    virtual void removeRequestInfosWithIDs(const std::vector<platform::foundation::UUID>& ids) = 0;
    virtual std::int64_t countOfRequestInfos() = 0;
};

}  // namespace tresk
