#pragma once

// A browser's request to open the account's web vault, read from the unlock code the browser
// shows, and the approval that answers it: the vault key sealed for that browser alone and posted
// to the relay, which hands it over.
//
// The unlock code is "zelvochat-web-unlock:" followed by the browser's JSON request in unpadded
// base64url, at most 1,024 bytes once trimmed. Reading it checks its form, that it was made for
// this relay's origin and this account, and that it is fresh (it ends within two minutes), and
// derives the six digits the user compares with the browser's before approving.
//
// Vault keys and the HPKE intermediates are secrets: nothing here logs them, and the approval wipes
// the bytes it built from them.

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Crypto/DeviceIdentity.h"
#include "ParlumeCore/Relay/RelayConfiguration.h"

namespace parlume {

struct AccountDevice;

// A refusal of a browser's request; the description is what the user reads.
class WebVaultApprovalError : public std::exception {
public:
    enum class Case {
        invalidCode,
        wrongOrigin,
        wrongAccount,
        expired,
        unknownBrowser,
        invalidSecret,
    };

    explicit WebVaultApprovalError(Case c) : case_(c), utf8_(description().toStdString()) {}

    Case errorCase() const noexcept { return case_; }
    bool is(Case c) const noexcept { return case_ == c; }
    QString description() const;
    const char* what() const noexcept override { return utf8_.c_str(); }
    bool operator==(const WebVaultApprovalError& other) const noexcept { return case_ == other.case_; }

private:
    Case case_;
    std::string utf8_;
};

class WebVaultApproval {
public:
    using ApprovalError = WebVaultApprovalError;

    static inline const QString codePrefix = QStringLiteral("zelvochat-web-unlock:");
    static constexpr qsizetype maxCodeBytes = 1024;
    // A request may end at most this long after it is read: one ending later is refused as if it
    // had expired.
    static constexpr std::int64_t freshnessMs = 120'000;

    // The browser's request inside the unlock code; JSON with these six keys.
    struct Request {
        QUuid id;
        QUuid account;
        QUuid installation;
        QString origin;
        // The browser's X25519 public key: standard base64 with padding of 32 bytes.
        QString browserKey;
        // Milliseconds since 1970 UTC.
        std::int64_t expires = 0;

        // ApprovalError expired unless now < expires <= now + two minutes.
        void checkExpiry(const QDateTime& now) const;

        bool operator==(const Request&) const = default;
    };

    // The sealed vault key as the relay hands it to the browser.
    struct Packet {
        QUuid id;
        QUuid sender;
        QUuid recipient;
        SealedMessage box;
        bool operator==(const Packet&) const = default;
    };

    // The body of the approval posted to the relay; "action" is always "approve".
    struct Command {
        QUuid id;
        Request request;
        Packet packet;
        bool operator==(const Command&) const = default;
    };

    // Reads a pasted unlock code for the origin the caller expects. Throws, the first failing step
    // deciding: what RelayConnection throws for the configuration; wrongOrigin when the origin
    // rule refuses `origin` for this relay; invalidCode for anything about the code's form;
    // wrongOrigin when the request names another origin; wrongAccount when it is for another
    // account; expired when it is not fresh at `now`.
    WebVaultApproval(const QString& code, const QString& origin, const RelayConfiguration& configuration,
                     const QDateTime& now);

    const QUuid& installation() const { return request_.installation; }
    const QString& origin() const { return request_.origin; }
    // Six decimal digits from the digest of the request's bytes as the browser wrote them.
    const QString& comparisonCode() const { return comparisonCode_; }
    const Request& request() const { return request_; }

    // Exactly "http://127.0.0.1:" and a port from 1 to 65535 in decimal without leading zeros.
    static bool isLoopbackExperimentOrigin(const QString& text);
    // Which origins may receive a vault key from this relay: any loopback experiment origin for a
    // loopback experiment relay, else only the https relay's own base address, character for
    // character.
    static bool originIsAllowed(const QString& origin, const RelayConnection& relay);

    // The relay's web origin when it offers the web vault ("v1/features" answers "webVault": true),
    // none otherwise; a relay that is not https is never asked. Throws what RelayConnection and the
    // request sender throw, DecodingError for an answer that is not an object of booleans.
    static QCoro::Task<std::optional<QString>> webOrigin(RelayConfiguration configuration,
                                                         CancellationToken cancellation = {});

    // The origin a "v1/features" answer gives the relay at `base`: `base` when it holds "webVault"
    // with true, none when false or absent. DecodingError for an answer that is not an object of
    // booleans.
    static std::optional<QString> webOriginIn(const QByteArray& answer, const QString& base);

    // Seals `secret` for the browser and posts it to "v1/web-vault-unlock"; success means the relay
    // accepted it. Throws wrongOrigin, wrongAccount, invalidSecret or expired before anything is
    // sent, CancelledError when cancelled before sending, then what the request sender throws.
    QCoro::Task<void> approve(QByteArray secret, DeviceIdentity identity, RelayConfiguration configuration,
                              QDateTime now, CancellationToken cancellation = {}) const;

    // The request body of an approval, checked as approve() says. The JSON names the sealed box,
    // never the secret.
    QByteArray approvalBody(const QByteArray& secret, const DeviceIdentity& identity, const RelayConnection& relay,
                            const QDateTime& now) const;

    // What the sealed box authenticates: the group packet label, the request id twice, the sender
    // and the recipient, "|"-separated, the web-vault label and the JSON array [origin, expires].
    static QByteArray additionalData(const Request& request, const QUuid& sender);

    // The six digits of a digest's first four bytes, read most significant first, modulo 10^6.
    static QString comparisonCodeOf(const QByteArray& digest);

private:
    Request request_;
    QString comparisonCode_;
};

// The browser installation an account device stands for: a device of platform "web" whose id is
// 32 lower-case hexadecimal digits, read as a UUID; none for every other device.
std::optional<QUuid> webVaultInstallation(const AccountDevice& device);

void to_json(Json& j, const WebVaultApproval::Request& request);
void from_json(const Json& j, WebVaultApproval::Request& request);
void to_json(Json& j, const WebVaultApproval::Packet& packet);
void from_json(const Json& j, WebVaultApproval::Packet& packet);
void to_json(Json& j, const WebVaultApproval::Command& command);
void from_json(const Json& j, WebVaultApproval::Command& command);

} // namespace parlume
