/*
 * Swaps what two selectors run on one class, so that auto-tracking code can run ahead of a
 * platform method and still reach it.
 */
#include "tresk/Main/Swizzling/MethodExchange.hpp"

namespace tresk {

bool exchangeInstanceMethods(platform::objc::Class* cls, const std::string& original, const std::string& replacement) {
    if (!cls) return false;
    auto originalMethod = cls->instanceMethod(original);
    auto replacementMethod = cls->instanceMethod(replacement);
    if (!originalMethod || !replacementMethod) return false;
    auto previous = originalMethod->implementation();
    auto previousTypes = originalMethod->typeEncoding();
    if (cls->addMethod(original, replacementMethod->implementation(), replacementMethod->typeEncoding())) {
        // Exchanging the inherited method directly would change it for the superclass's other
        // subclasses too.
        cls->replaceMethod(replacement, previous, previousTypes);
    } else {
        platform::objc::exchangeImplementations(*originalMethod, *replacementMethod);
    }
    return true;
}

}  // namespace tresk
