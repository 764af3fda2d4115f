/*
 * Describes a credential by its user name; an empty password reads as "(none)".
 */
#include "platform/network/URLCredential.hpp"

namespace platform::network {

std::string URLCredential::description() const {
    return "<URLCredential user=" + user_ + " password=" + (password_.empty() ? "(none)" : "(set)") + ">";
}

}  // namespace platform::network
