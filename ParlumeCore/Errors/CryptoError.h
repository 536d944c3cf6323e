#pragma once

#include <stdexcept>
#include <string>

namespace parlume {

// The error of the cryptography layer itself: a rejected key, a failed key agreement, a box that
// does not authenticate, a failure inside OpenSSL. The protocol layer lets it pass unchanged;
// only its own checks (a malformed key text, for example) become a MessagingError.
class CryptoError : public std::runtime_error {
public:
    enum class Kind {
        // The AEAD tag did not verify: wrong key, wrong sender, changed data or a cut ciphertext.
        authenticationFailure,
        // Key bytes the library refuses (wrong length, not a valid X25519 key).
        invalidKey,
        // The Diffie-Hellman output was refused (all-zero result from a low-order point).
        keyAgreementFailure,
        // The sequence numbers of one context are exhausted.
        messageLimitReached,
        // An argument outside what the primitive allows (an export longer than 255 blocks).
        invalidParameter,
        // Any other failure reported by OpenSSL.
        library,
    };

    // The message names the kind, then the operation and OpenSSL's own reason when it gave one.
    CryptoError(Kind kind, const std::string& detail)
        : std::runtime_error(std::string(kindName(kind)) + ": " + detail), kind_(kind)
    {}

    Kind kind() const noexcept { return kind_; }

    static const char* kindName(Kind k)
    {
        switch (k) {
        case Kind::authenticationFailure:
            return "authenticationFailure";
        case Kind::invalidKey:
            return "invalidKey";
        case Kind::keyAgreementFailure:
            return "keyAgreementFailure";
        case Kind::messageLimitReached:
            return "messageLimitReached";
        case Kind::invalidParameter:
            return "invalidParameter";
        case Kind::library:
            return "library";
        }
        return "?";
    }

private:
    Kind kind_;
};

} // namespace parlume
