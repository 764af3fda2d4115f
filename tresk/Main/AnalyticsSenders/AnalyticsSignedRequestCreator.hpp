#pragma once
// Signs the uncompressed request first, then hands it to the inner creator (which compresses),
// so the signature covers the JSON text and its headers precede "content-encoding".
#include <functional>
#include <memory>
#include <optional>

#include "tresk/Main/AnalyticsSenders/AnalyticsRequestCreating.hpp"

namespace tresk {

class AnalyticsSignedRequestCreator final : public AnalyticsRequestCreating {
public:
    /// Returns the signed request, or none to send it unsigned.
    using SignAction = std::function<std::optional<platform::network::URLRequest>(const platform::network::URLRequest&)>;

    AnalyticsSignedRequestCreator(std::shared_ptr<AnalyticsRequestCreating> requestCreator, SignAction signAction)
        : requestCreator_(std::move(requestCreator)), signAction_(std::move(signAction)) {}

    std::shared_ptr<AnalyticsRequest> createWith(const platform::network::URLRequest& request, bool waitWhileSending,
                                                 UploadCompletion completion) const override;

private:
    std::shared_ptr<AnalyticsRequestCreating> requestCreator_;
    SignAction signAction_;
};

}  // namespace tresk
