#pragma once

// A link that vouches for a contact device's key: "parlume://verifier-cle/<DEVICE UUID>?empreinte=
// <64 hexadecimal digits>", shown as a QR code and shared over another channel, and the key
// fingerprint in the form people compare by eye.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace zelvo {

// Each byte of a SHA-256 digest as two upper-case hexadecimal digits, in order.
QStringList fingerprintHexBytes(const QByteArray& digest);

// The fingerprint in groups of 8 characters separated by one space, the last group shorter.
QString displayedFingerprint(const QString& fingerprint);

// Whether any UTF-8 byte of the text is not a hexadecimal digit; false for the empty text.
bool containsNonHexDigit(const QString& text);

struct IdentityVerificationLink {
    QUuid device;
    // 64 upper-case hexadecimal digits.
    QString fingerprint;

    bool operator==(const IdentityVerificationLink&) const = default;

    // None unless the fingerprint is exactly 64 hexadecimal digits; stored upper-cased.
    static std::optional<IdentityVerificationLink> make(const QUuid& device, const QString& fingerprint);

    // The link as received (opened, pasted or read from a QR code), as written: QUrl would have
    // lower-cased the scheme and the host already. At most 512 bytes; scheme
    // "parlume" and host "verifier-cle" exactly as written, in lower case; no user, password, port
    // or fragment; the device's UUID as the whole path; one query item "empreinte" with a value.
    // None for anything else.
    static std::optional<IdentityVerificationLink> fromText(const QString& text);

    // "parlume://verifier-cle/<DEVICE UUID>?empreinte=<fingerprint>".
    QUrl url() const;
};

} // namespace zelvo
