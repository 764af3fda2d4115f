/*
 * Turns a set of product identifiers into Product values through the store driver. The work is
 * handed to the driver as a closure, and the completion receives either the products or one error,
 * for cancellation or a failed answer.
 */
#include "platform/store/Product.hpp"

#include "platform/foundation/NumberFormatter.hpp"
#include "platform/store/StoreDriver.hpp"

namespace platform::store {

void Product::products(const std::set<std::string>& identifiers, const CancellationTokenRef& token, Completion completion) {
    // Copied out of the set because the closure may outlive the caller's argument; the identifiers
    // come out sorted and without duplicates.
    std::vector<std::string> wanted(identifiers.begin(), identifiers.end());
    StoreDriver::takeProductRequest([wanted = std::move(wanted), token, completion = std::move(completion)] {
        // Checked when the driver runs the closure, so a cancel made before then still counts; a
        // null token means the request cannot be cancelled.
        if (token && token->isCancelled()) {
            completion(foundation::Error::make(kCancellationErrorDomain, 1, "The task was cancelled."));
            return;
        }
        auto answer = StoreDriver::answerProductRequest(wanted);
        if (!answer) {
            completion(answer.error());
            return;
        }
        std::vector<Product> products;
        for (const auto& entry : answer.value()) {
            // Made for each entry, since the currency format depends on that entry's locale.
            foundation::NumberFormatter formatter;
            formatter.setNumberStyle(foundation::NumberFormatter::Style::currency);
            formatter.setLocale(foundation::Locale(entry.localeIdentifier));
            Product p;
            p.id = entry.identifier;
            p.type = entry.type;
            p.displayName = entry.title;
            p.description = entry.description;
            p.price = entry.price;
            // Falls back to the plain decimal text if the formatter gives none, so a price is
            // still shown.
            p.displayPrice = formatter.stringFromNumber(entry.price).value_or(entry.price.stringValue());
            p.isFamilyShareable = entry.familyShareable;
            products.push_back(std::move(p));
        }
        completion(std::move(products));
    });
}

}  // namespace platform::store
