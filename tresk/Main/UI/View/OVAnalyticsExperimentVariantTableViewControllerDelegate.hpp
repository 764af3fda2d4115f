#pragma once
// Told by the variant screen which variant code the tester chose.
#include <string>

namespace tresk {

class OVAnalyticsExperimentVariantTableViewControllerDelegate {
public:
    virtual ~OVAnalyticsExperimentVariantTableViewControllerDelegate() = default;
    virtual void didSelectVariant(const std::string& variant) = 0;
};

}  // namespace tresk
