#pragma once

// The user at the keyboard proves to be the desktop's owner before this application hands a vault
// key to a browser: polkit asks for the user's own password (the shipped action
// "fr.parlume.zelvochat.web-vault-unlock", auth_self). The prompt guards this application's
// approval only; the secret store itself does not bind its items to the user's presence.

#include <QCoroTask>
#include <QDBusConnection>
#include <QString>

#include <exception>
#include <string>

#include "ParlumeCore/Async/Cancellation.h"

namespace zelvo {

// The owner did not confirm: refused, dismissed, or no prompt can be shown here.
class OwnerPresenceError : public std::exception {
public:
    enum class Case {
        refused,
        unavailable,
    };
    explicit OwnerPresenceError(Case c) : case_(c), utf8_(description().toStdString()) {}
    Case errorCase() const noexcept { return case_; }
    QString description() const;
    const char* what() const noexcept override { return utf8_.c_str(); }

private:
    Case case_;
    std::string utf8_;
};

class OwnerPresence {
public:
    virtual ~OwnerPresence() = default;
    // Returns once the owner confirmed; throws OwnerPresenceError otherwise, CancelledError when
    // the token fires first (the prompt is withdrawn).
    virtual QCoro::Task<void> confirm(QString reason, parlume::CancellationToken cancellation) = 0;
};

class PolkitOwnerPresence : public OwnerPresence {
public:
    static inline const QString actionId = QStringLiteral("fr.parlume.zelvochat.web-vault-unlock");

    // The system bus unless another connection is given (a test's own polkit).
    explicit PolkitOwnerPresence(QDBusConnection bus = QDBusConnection::systemBus());

    // CheckAuthorization for this process with user interaction; CancelCheckAuthorization when the
    // token fires. Without an answering polkit: unavailable; a refusal or dismissal: refused.
    QCoro::Task<void> confirm(QString reason, parlume::CancellationToken cancellation) override;

    // Whether the shipped action is installed where polkit reads actions.
    static bool actionInstalled();

private:
    QDBusConnection bus_;
};

// Whether this desktop can keep vault keys and ask for the owner: a Secret Service answers on
// the session bus and the polkit action is installed. The web vault stays hidden otherwise.
bool hasApplicationIdentifierEntitlement();

} // namespace zelvo
