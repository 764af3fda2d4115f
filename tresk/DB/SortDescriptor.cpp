/*
 * Reads one property from two stored objects, compares the values by their common type and flips
 * the sign for descending order.
 */
#include "tresk/DB/SortDescriptor.hpp"

namespace tresk {
namespace {

template <typename T>
int threeWay(const T& a, const T& b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

}  // namespace

int SortDescriptor::compareValues(const platform::foundation::Value& a, const platform::foundation::Value& b) {
    // Compares presence: null against 5 becomes false against true, so -1; a descending sort turns
    // that into 1 and puts nulls last.
    if (a.isNull() || b.isNull()) return threeWay(!a.isNull(), !b.isNull());
    if (a.isNumber() && b.isNumber()) return threeWay(*a.doubleValue(), *b.doubleValue());
    if (a.isString() && b.isString()) return threeWay(*a.asString(), *b.asString());
    if (a.isBool() && b.isBool()) return threeWay(*a.asBool(), *b.asBool());
    if (a.asDate() && b.asDate()) return threeWay(*a.asDate(), *b.asDate());
    // Unlike types, such as text and number, tie.
    return 0;
}

int SortDescriptor::compare(const Savable& a, const Savable& b) const {
    int order = compareValues(a.valueForKey(key_), b.valueForKey(key_));
    return ascending_ ? order : -order;
}

}  // namespace tresk
