#pragma once

// "Compte et appareils": which of its three faces the pane shows (a hint while this device has no
// identity, a manual set-up while it has no account, the account's rows once it has both) and
// whether « Déverrouiller le coffre web… » is offered: the relay announces the web vault, or, for
// the loopback relay only, the development launch argument names a loopback origin. The lookup
// runs while the pane shows, keyed by the account's relay settings, so an answer for settings the
// account no longer has is dropped. The account's devices are a section of their own.

#include <QCoroTask>
#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>
#include <vector>

#include "ParlumeCore/Async/RestartableTask.h"
#include "ParlumeCore/Relay/RelayConfiguration.h"

namespace parlume {
struct AccountDevice;
}

namespace zelvo {

class AccountDevicesSettings;
class ConversationDirectory;
class WebVaultApprovalView;

// The development override of the web-vault origin: only for a loopback relay
// (exactly "http://127.0.0.1:" and a port from 1 to 65535), and only when `arguments` hold
// "--experimental-web-vault-origin=" followed by an origin of that same form.
std::optional<QString> experimentalWebVaultOrigin(const QString& relayAddress, const QStringList& arguments);

// This device first; the others keep their order.
void sortCurrentDeviceFirst(std::vector<parlume::AccountDevice>& devices);

class AccountPanePreferences : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made with the preferences")
    // The face shown, one of the three.
    Q_PROPERTY(bool needsIdentity READ needsIdentity NOTIFY changed)
    Q_PROPERTY(bool needsAccount READ needsAccount NOTIFY changed)
    Q_PROPERTY(bool showsAccount READ showsAccount NOTIFY changed)
    // Set while the web-vault entry is offered: the origin of the browser vault to approve.
    Q_PROPERTY(QString webVaultOrigin READ webVaultOrigin NOTIFY changed)
    Q_PROPERTY(bool offersWebVault READ offersWebVault NOTIFY changed)
    // The approval sheet, once the application has handed it over.
    Q_PROPERTY(zelvo::WebVaultApprovalView* webVault READ webVault NOTIFY changed)
    Q_MOC_INCLUDE("ZelvoChat/WebVault/WebVaultApprovalView.h")
    // « Appareils autorisés »: the account's devices, this one first, to rename, suspend, restore
    // or revoke.
    Q_PROPERTY(zelvo::AccountDevicesSettings* devices READ devices CONSTANT)
    Q_MOC_INCLUDE("ZelvoChat/Preferences/AccountDevicesSettings.h")
    // « Clé de récupération… », with the window's sheet.
    Q_PROPERTY(bool offersRecoveryKey READ offersRecoveryKey CONSTANT)
    // The pane shows: the web-vault lookup runs while it does.
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)

public:
    enum class Face {
        // "Ouvre ZelvoChat pour configurer ton compte."
        needsIdentity,
        // "Configurer un appareil manuellement…" alone.
        needsAccount,
        // The linked devices, the recovery key, linking another device, the web vault, signing out.
        account,
    };

    // Whether the relay announces the web vault: its own address when it does, none when it does
    // not; throws when the request or its answer fails. Asked only over HTTPS.
    using AnnouncedOrigin = std::function<QCoro::Task<std::optional<QString>>(parlume::RelayConfiguration)>;

    // `directory` none: the pane asks for an identity. No `announced`: only the development
    // override can offer the entry. `openRecoveryKey` opens the window's recovery key sheet.
    AccountPanePreferences(ConversationDirectory* directory, AnnouncedOrigin announced, QStringList arguments,
                           std::function<void()> openRecoveryKey = {}, QObject* parent = nullptr);
    ~AccountPanePreferences() override;

    Face face() const;
    bool needsIdentity() const { return face() == Face::needsIdentity; }
    bool needsAccount() const { return face() == Face::needsAccount; }
    bool showsAccount() const { return face() == Face::account; }
    QString webVaultOrigin() const { return origin_.value_or(QString()); }
    AccountDevicesSettings* devices() const { return devices_; }
    bool offersWebVault() const { return origin_.has_value(); }
    bool active() const { return active_; }
    void setActive(bool active);

    // The approval sheet the entry opens, with the application's sources of its origin: until then
    // the pane has no source of an origin of its own.
    void setWebVault(WebVaultApprovalView* sheet, AnnouncedOrigin announced, QStringList arguments);
    WebVaultApprovalView* webVault() const { return webVault_; }

    // « Déverrouiller le coffre web… »: the approval sheet for the origin, when one is offered.
    Q_INVOKABLE void openWebVaultApproval();
    bool offersRecoveryKey() const { return bool(openRecoveryKey_); }
    Q_INVOKABLE void openRecoveryKey();

    // One lookup for `configuration`, ending with the origin written, unless `token` was cancelled
    // meanwhile. Tests await it.
    QCoro::Task<void> loadWebVaultOrigin(parlume::RelayConfiguration configuration, parlume::CancellationToken token);

Q_SIGNALS:
    void changed();
    void activeChanged();
    void webVaultApprovalRequested(const QString& origin);

private:
    std::optional<parlume::RelayConfiguration> configuration() const;
    void follow();
    void setOrigin(std::optional<QString> origin);

    ConversationDirectory* directory_;
    AnnouncedOrigin announced_;
    QStringList arguments_;
    std::function<void()> openRecoveryKey_;
    WebVaultApprovalView* webVault_ = nullptr;
    std::optional<QString> origin_;
    bool active_ = false;
    Face shownFace_ = Face::needsIdentity;
    AccountDevicesSettings* devices_ = nullptr;
    parlume::RestartableTask<parlume::RelayConfiguration> lookup_;
};

} // namespace zelvo
