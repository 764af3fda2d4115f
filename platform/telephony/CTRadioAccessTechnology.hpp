/*
 * Defines text constants, each spelled exactly like its own identifier, that can serve as values
 * in the per-service radio technology table. That table holds `std::string`, so comparing an entry
 * with a constant compares characters; comparing two of these pointers directly would compare
 * addresses instead. Being `inline`, each constant is one object shared by the source files that
 * include the header.
 */
#pragma once
// The names under which the modem reports the radio access technology of a service.
namespace platform::telephony {

inline constexpr const char* CTRadioAccessTechnologyGPRS = "CTRadioAccessTechnologyGPRS";
inline constexpr const char* CTRadioAccessTechnologyEdge = "CTRadioAccessTechnologyEdge";
inline constexpr const char* CTRadioAccessTechnologyWCDMA = "CTRadioAccessTechnologyWCDMA";
inline constexpr const char* CTRadioAccessTechnologyHSDPA = "CTRadioAccessTechnologyHSDPA";
inline constexpr const char* CTRadioAccessTechnologyHSUPA = "CTRadioAccessTechnologyHSUPA";
inline constexpr const char* CTRadioAccessTechnologyCDMA1x = "CTRadioAccessTechnologyCDMA1x";
inline constexpr const char* CTRadioAccessTechnologyCDMAEVDORev0 = "CTRadioAccessTechnologyCDMAEVDORev0";
inline constexpr const char* CTRadioAccessTechnologyCDMAEVDORevA = "CTRadioAccessTechnologyCDMAEVDORevA";
inline constexpr const char* CTRadioAccessTechnologyCDMAEVDORevB = "CTRadioAccessTechnologyCDMAEVDORevB";
inline constexpr const char* CTRadioAccessTechnologyeHRPD = "CTRadioAccessTechnologyeHRPD";
inline constexpr const char* CTRadioAccessTechnologyLTE = "CTRadioAccessTechnologyLTE";
inline constexpr const char* CTRadioAccessTechnologyNRNSA = "CTRadioAccessTechnologyNRNSA";
inline constexpr const char* CTRadioAccessTechnologyNR = "CTRadioAccessTechnologyNR";

}  // namespace platform::telephony
