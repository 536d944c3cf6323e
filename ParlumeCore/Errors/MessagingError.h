#pragma once

#include <QString>
#include <cstdint>
#include <exception>
#include <initializer_list>
#include <stdexcept>

namespace parlume {

// The one error type of the protocol layer. Every case carries a fixed French text addressed to
// the user; callers match on the case, never on the text.
class MessagingError : public std::exception {
public:
    enum class Case {
        relayStatus,
        invalidPublicKey,
        invalidMessage,
        unexpectedParticipants,
        invalidServer,
        invalidConfiguration,
        contactAlreadyExists,
        invalidInvitation,
        invitationRelayMismatch,
        pseudoUnavailable,
        invalidRecoveryKey,
        accountIPDenied,
        // The relay turns this device away until another device of the account restores it.
        deviceSuspended,
        invalidResponse,
        invalidFile,
        invalidGroup,
        conversationIdentityRejected,
    };

    explicit MessagingError(Case c);
    static MessagingError relayStatus(std::int64_t code);

    Case errorCase() const noexcept { return case_; }
    // The HTTP status of a relayStatus error; 0 for every other case.
    std::int64_t statusCode() const noexcept { return status_; }
    bool is(Case c) const noexcept { return case_ == c; }
    bool isRelayStatus(std::int64_t code) const noexcept { return case_ == Case::relayStatus && status_ == code; }

    QString description() const;
    const char* what() const noexcept override { return utf8_.c_str(); }

    // The case name as written in code ("relayStatus", "invalidServer", ...), for test output.
    static const char* caseName(Case c);

private:
    MessagingError(Case c, std::int64_t status);
    Case case_;
    std::int64_t status_ = 0;
    std::string utf8_;
};

QString messagingErrorDescription(MessagingError::Case c, std::int64_t status = 0);

// Whether `failure` holds a MessagingError for one of the relay's statuses `codes`.
bool isRelayStatus(const std::exception_ptr& failure, std::initializer_list<std::int64_t> codes);

} // namespace parlume
