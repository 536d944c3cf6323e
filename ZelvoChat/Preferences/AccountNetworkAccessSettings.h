#pragma once

// « Accès par adresse IP » in « Confidentialité et sécurité », offered while this device holds an
// account: the addresses the account may be used from (none: anywhere), as the relay keeps them,
// edited one a line. The relay alone judges a list (the addresses' form, how many, and that the
// address this device is seen from is in it, since a list without it would shut it out at once);
// a refusal leaves the typed text in place to correct.

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <vector>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Async/RestartableTask.h"
#include "ParlumeCore/Relay/RelayConfiguration.h"

namespace zelvo {

class ConversationDirectory;

// The addresses typed, cut at white space and commas, empty pieces dropped; order and repeats stay
// as typed, for the relay to judge.
std::vector<QString> networkAddressesFromText(const QString& text);

class AccountNetworkAccessSettings : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made with the preferences")
    Q_PROPERTY(bool offered READ offered NOTIFY changed)
    // The relay's answer has come: the switch and the list show it.
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
    Q_PROPERTY(bool restricted READ restricted WRITE setRestricted NOTIFY changed)
    Q_PROPERTY(QString addressesText READ addressesText WRITE setAddressesText NOTIFY changed)
    // The address the relay sees this device from, as its last answer said; empty when it did not.
    Q_PROPERTY(QString currentAddress READ currentAddress NOTIFY changed)
    // « Ajouter mon IP actuelle »: an address to add that the list does not hold yet.
    Q_PROPERTY(bool canAddCurrentAddress READ canAddCurrentAddress NOTIFY changed)
    // « Enregistrer l’accès par IP »: something to send that differs from what the relay keeps.
    Q_PROPERTY(bool canSave READ canSave NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    // What came of the last load or save, and whether it failed.
    Q_PROPERTY(QString notice READ notice NOTIFY changed)
    Q_PROPERTY(bool failed READ failed NOTIFY changed)
    // The pane shows: the restriction is read while it does.
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY changed)

public:
    explicit AccountNetworkAccessSettings(ConversationDirectory* directory, QObject* parent = nullptr);
    ~AccountNetworkAccessSettings() override;

    bool offered() const { return configuration().has_value(); }
    bool loaded() const { return saved_.has_value(); }
    bool restricted() const { return restricted_; }
    void setRestricted(bool on);
    QString addressesText() const { return addresses_; }
    void setAddressesText(const QString& text);
    QString currentAddress() const { return currentAddress_; }
    bool busy() const { return busy_; }
    QString notice() const { return notice_; }
    bool failed() const { return failed_; }
    bool active() const { return active_; }
    void setActive(bool active);
    bool canAddCurrentAddress() const;
    bool canSave() const;

    // « Ajouter mon IP actuelle »: the list one address a line, the current one last.
    Q_INVOKABLE void addCurrentAddress();
    // « Enregistrer l’accès par IP » and « Charger les réglages d’accès ».
    Q_INVOKABLE void save() { parlume::detach(saveNow()); }
    Q_INVOKABLE void reload();
    // Tests await them.
    QCoro::Task<void> saveNow();
    QCoro::Task<void> load(parlume::RelayConfiguration configuration, parlume::CancellationToken token);

    // A list kept, or the restriction lifted.
    static inline const QString savedText = QStringLiteral("Réglage enregistré.");
    // A failure that is no answer of the relay's.
    static inline const QString loadFailedText = QStringLiteral("Impossible de lire les adresses autorisées.");
    static inline const QString saveFailedText = QStringLiteral("Impossible d’enregistrer les adresses autorisées.");
    // The relay's refusals of a list: without this device's address (409), or not a list of at
    // most 32 addresses (400).
    static inline const QString ownAddressMissingText = QStringLiteral("Ajoute ton adresse IP actuelle à la liste.");
    static inline const QString invalidListText =
        QStringLiteral("Saisis une liste valide de 32 adresses IP au maximum.");

Q_SIGNALS:
    void changed();

private:
    std::optional<parlume::RelayConfiguration> configuration() const;
    void follow();
    // Load (no list) and Save (the list to keep) are one exchange with the relay.
    QCoro::Task<void> exchange(parlume::RelayConfiguration configuration, std::optional<std::vector<QString>> addresses,
                               parlume::CancellationToken token);
    void show(const std::vector<QString>& addresses, const std::optional<QString>& current);
    void finish(QString notice, bool failed);

    ConversationDirectory* directory_;
    std::optional<std::vector<QString>> saved_;
    bool restricted_ = false;
    QString addresses_;
    QString currentAddress_;
    bool busy_ = false;
    QString notice_;
    bool failed_ = false;
    bool active_ = false;
    parlume::RestartableTask<parlume::RelayConfiguration> loading_;
    parlume::CancellationSource lifetime_;
};

} // namespace zelvo
