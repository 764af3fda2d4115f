#pragma once
// Told by the variant screen which variant code the tester chose.
#include <string>

namespace tresk {

/// Thread: the main thread, as the tester taps a row. Callback: none. Overlap: no (main thread).
class OVAnalyticsExperimentVariantTableViewControllerDelegate {
public:
    virtual ~OVAnalyticsExperimentVariantTableViewControllerDelegate() = default;
    virtual void didSelectVariant(const std::string& variant) = 0;
};

}  // namespace tresk
