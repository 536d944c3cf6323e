#pragma once

#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace zelvo {

// A link that verifies a contact's key: "parlume://verifier-cle/<device UUID>?empreinte=<64 hex
// digits>", no user, password, port or fragment, at most 512 bytes.
struct IdentityVerificationLink {
    QUuid device;
    QString fingerprint;

    bool operator==(const IdentityVerificationLink&) const = default;

    // None for any link that breaks the form.
    static std::optional<IdentityVerificationLink> fromURL(const QUrl& url);
};

} // namespace zelvo
