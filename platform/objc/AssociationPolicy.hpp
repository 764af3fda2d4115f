#pragma once
// How an associated value is held. Values are copies held by the table (shared pointers keep
// their object alive), so the retain and copy policies behave alike; every access is locked,
// so the atomic forms are what every policy gets.
namespace platform::objc {

enum class AssociationPolicy : unsigned long {
    assign = 0,
    retainNonatomic = 1,
    copyNonatomic = 3,
    retain = 769,  // retaining, atomic
    copy = 771,
};

}  // namespace platform::objc
