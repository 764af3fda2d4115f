#include "tresk/Main/CustomHTTPProtocol/OrvantaAppProtocolURLMapper.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "platform/foundation/Date.hpp"
#include "platform/foundation/Locale.hpp"
#include "platform/foundation/URL.hpp"
#include "platform/foundation/UUID.hpp"
#include "platform/uikit/UIDevice.hpp"
#include "tresk/Core/LibraryIdentity.hpp"

#ifndef OV_MAKER_MAIN_DOMAIN
#define OV_MAKER_MAIN_DOMAIN "orvanta.invalid"
#endif
#ifndef OV_MAKER_CHINA_DOMAIN
#define OV_MAKER_CHINA_DOMAIN "orvanta-cn.invalid"
#endif
#ifndef OV_MAKER_FURTHER_DOMAIN
#define OV_MAKER_FURTHER_DOMAIN "orvanta-apps.invalid"
#endif

namespace tresk {

namespace {

std::string lowercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string replacingAll(std::string text, const std::string& from, const std::string& to) {
    if (from.empty()) return text;
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// A host name as compared: lower case, without the trailing dot of a fully qualified name.
std::string comparable(std::string name) {
    name = lowercased(std::move(name));
    if (!name.empty() && name.back() == '.') name.pop_back();
    return name;
}

bool isUnderDomain(const std::string& host, const std::string& domain) {
    if (domain.empty()) return false;
    if (host == domain) return true;
    return host.size() > domain.size() && host.compare(host.size() - domain.size(), domain.size(), domain) == 0 &&
           host[host.size() - domain.size() - 1] == '.';
}

}  // namespace

OrvantaAppProtocolURLMapper::MakerDomains OrvantaAppProtocolURLMapper::MakerDomains::built() {
    return {OV_MAKER_MAIN_DOMAIN, OV_MAKER_CHINA_DOMAIN, OV_MAKER_FURTHER_DOMAIN};
}

OrvantaAppProtocolURLMapper::OrvantaAppProtocolURLMapper(MakerDomains domains)
    : domains_{comparable(std::move(domains.main)), comparable(std::move(domains.china)), comparable(std::move(domains.further))} {}

platform::network::URLRequest OrvantaAppProtocolURLMapper::mapCustomRequest(platform::network::URLRequest request) {
    replaceURLIfNeeded(request);
    addHTTPHeaderParams(request);
    return request;
}

void OrvantaAppProtocolURLMapper::replaceURLIfNeeded(platform::network::URLRequest& request) const {
    auto region = platform::foundation::Locale::current().regionCode();
    if (!region || lowercased(*region) != "cn") return;
    if (!request.url()) return;
    // A plain text replacement over the whole URL, as the service expects it.
    auto text = replacingAll(request.url()->absoluteString(), domains_.main, domains_.china);
    request.setURL(platform::foundation::URL::fromString(text));
}

bool OrvantaAppProtocolURLMapper::isMakerHost(const std::string& host) const {
    const std::string name = comparable(host);
    return isUnderDomain(name, domains_.main) || isUnderDomain(name, domains_.further) || isUnderDomain(name, domains_.china);
}

void OrvantaAppProtocolURLMapper::addHTTPHeaderParams(platform::network::URLRequest& request) const {
    if (!request.url() || !request.url()->host()) return;
    if (!isMakerHost(*request.url()->host())) return;
    request.setValue(std::string(kUserAgent), "User-Agent");
    request.setValue(UIDString(), kRayIdHeader);
}

const std::string& OrvantaAppProtocolURLMapper::rayUID() {
    // Made once, thread-safely, and never destroyed: loads may still read it at exit.
    static const auto* uid = [] {
        auto vendor = platform::uikit::UIDevice::current().identifierForVendor();
        return new std::string(vendor ? vendor->uuidString() : platform::foundation::UUID().uuidString());
    }();
    return *uid;
}

std::string OrvantaAppProtocolURLMapper::UIDString() {
    char millis[32];
    std::snprintf(millis, sizeof millis, "%.f", platform::foundation::Date::now().milliseconds());
    return rayUID() + "_" + millis;
}

}  // namespace tresk
