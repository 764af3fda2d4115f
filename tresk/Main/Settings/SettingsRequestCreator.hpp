#pragma once
// Builds the settings GET from the config, the entity-tag record, the location and the
// subscription status, and stamps the request side of the measurement. Runs on the caller's
// thread; the config's suppliers and the location provider are called there.
#include <memory>
#include <mutex>

#include "platform/network/URLRequest.hpp"
#include "tresk/Main/HelperClasses/SubscriptionStatusChecking.hpp"
#include "tresk/Main/Protocols/OVSettingsRequestLocationResolving.hpp"
#include "tresk/Main/Settings/OVSettingsRequest.hpp"
#include "tresk/Main/Settings/OVSettingsRequestEtagConfig.hpp"
#include "tresk/Main/Settings/SettingsNetworkMonitoring.hpp"
#include "tresk/Main/Settings/SettingsRequestConfig.hpp"

namespace tresk {

/// Thread: any for the metrics accessors. Callback: none. Overlap: yes (locked).
class SettingsRequestCreating {
public:
    virtual ~SettingsRequestCreating() = default;
    virtual std::shared_ptr<SettingsNetworkMonitoring> monitoringMetrics() const = 0;
    virtual void setMonitoringMetrics(std::shared_ptr<SettingsNetworkMonitoring> metrics) = 0;
    /// The request object, not started.
    /// Thread: the handler's caller or queue. Callback: later, on the session's delegate queue. Overlap: no.
    virtual std::shared_ptr<OVSettingsRequest> createSession(std::shared_ptr<NetworkSession> session,
                                                             const SubscriptionStatusChecking& subscriptionChecker,
                                                             const SettingsRequestConfig& config,
                                                             const OVSettingsRequestEtagConfig& eTagConfig,
                                                             OVSettingsRequest::Completion completion) = 0;
};

class SettingsRequestCreator final : public SettingsRequestCreating {
public:
    /// The location provider registered in the dependency container.
    SettingsRequestCreator();
    explicit SettingsRequestCreator(std::shared_ptr<OVSettingsRequestLocationResolving> locationResolver);

    std::shared_ptr<SettingsNetworkMonitoring> monitoringMetrics() const override;
    void setMonitoringMetrics(std::shared_ptr<SettingsNetworkMonitoring> metrics) override;
    std::shared_ptr<OVSettingsRequest> createSession(std::shared_ptr<NetworkSession> session,
                                                     const SubscriptionStatusChecking& subscriptionChecker,
                                                     const SettingsRequestConfig& config,
                                                     const OVSettingsRequestEtagConfig& eTagConfig,
                                                     OVSettingsRequest::Completion completion) override;

    /// The GET with its headers, in the order the server documents.
    platform::network::URLRequest makeURLRequest(const SubscriptionStatusChecking& subscriptionChecker,
                                                 const SettingsRequestConfig& config,
                                                 const OVSettingsRequestEtagConfig& eTagConfig) const;
    /// "name:variant" pairs of the experiments (or, when that list is empty, the internal ones).
    static void addExperimentsTo(platform::network::URLRequest& request, const SettingsRequestConfig& config);
    void collectMetricsRequest(const platform::network::URLRequest& request, const OVSettingsRequestEtagConfig& eTagConfig) const;

private:
    std::shared_ptr<OVSettingsRequestLocationResolving> locationResolver_;
    mutable std::mutex mutex_;
    std::shared_ptr<SettingsNetworkMonitoring> monitoringMetrics_;
};

}  // namespace tresk
