#pragma once
// A user name and password to answer an authentication challenge with. The description names
// the user only: the password never appears in a log line or a test failure.
#include <string>

namespace platform::network {

class URLCredential {
public:
    enum class Persistence { none = 0, forSession = 1, permanent = 2, synchronizable = 3 };

    URLCredential(std::string user, std::string password, Persistence persistence = Persistence::forSession)
        : user_(std::move(user)), password_(std::move(password)), persistence_(persistence) {}

    const std::string& user() const { return user_; }
    const std::string& password() const { return password_; }
    bool hasPassword() const { return !password_.empty(); }
    Persistence persistence() const { return persistence_; }

    /// "<URLCredential user=NAME password=(set)>": never the password itself.
    std::string description() const;

private:
    std::string user_;
    std::string password_;
    Persistence persistence_;
};

}  // namespace platform::network
