#pragma once
// The library's own request mapper for the maker's web services: on a device in the China
// region it moves requests from the main domain to the China-market domain, and it stamps
// requests to a maker host with the library's user agent and a fresh "ray_id" tracing
// identifier. A maker host is a maker domain itself or a name under it ("api.<domain>"), never
// another name that merely ends with the same letters: "ray_id" carries the device's identifier.
// Names are compared without regard to case, and a host's trailing dot ("api.<domain>.") is
// the same name.
// No state per instance; any thread.
#include <string>

#include "tresk/Main/CustomHTTPProtocol/CustomProtocolURLMapping.hpp"

namespace tresk {

class OrvantaAppProtocolURLMapper final : public CustomProtocolURLMapping {
public:
    struct MakerDomains {
        std::string main;
        std::string china;
        std::string further;
        /// The build settings OV_MAKER_MAIN_DOMAIN, OV_MAKER_CHINA_DOMAIN, OV_MAKER_FURTHER_DOMAIN.
        static MakerDomains built();
    };

    static constexpr const char* kRayIdHeader = "ray_id";

    OrvantaAppProtocolURLMapper() : OrvantaAppProtocolURLMapper(MakerDomains::built()) {}
    /// The domains are kept lower-cased (and without a trailing dot).
    explicit OrvantaAppProtocolURLMapper(MakerDomains domains);

    platform::network::URLRequest mapCustomRequest(platform::network::URLRequest request) override;

    /// Whether `host` is one of the maker's (see above).
    bool isMakerHost(const std::string& host) const;
    /// The device part of every tracing identifier: made once per process.
    static const std::string& rayUID();
    /// A new tracing identifier: the device part, "_", and now in whole milliseconds since 1970.
    static std::string UIDString();

private:
    void replaceURLIfNeeded(platform::network::URLRequest& request) const;
    void addHTTPHeaderParams(platform::network::URLRequest& request) const;

    const MakerDomains domains_;
};

}  // namespace tresk
