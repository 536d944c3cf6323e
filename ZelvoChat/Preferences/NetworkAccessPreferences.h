#pragma once

// The account's network restriction in « Confidentialité et sécurité », offered while this device
// holds an account: the addresses the account may be used from (none: anywhere), as the relay
// keeps them, edited one a line. The relay judges a list: one that leaves out the address this
// device is seen from would shut it out at once, and is refused with the address to add.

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

// The addresses typed, one a line (commas and spaces part them too), trimmed, each once, in order.
std::vector<QString> networkAddressesFromText(const QString& text);

class NetworkAccessPreferences : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made with the preferences")
    Q_PROPERTY(bool offered READ offered NOTIFY changed)
    // The relay's answer has come: the switch and the list show it.
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
    Q_PROPERTY(bool restricted READ restricted WRITE setRestricted NOTIFY changed)
    Q_PROPERTY(QString addressesText READ addressesText WRITE setAddressesText NOTIFY changed)
    // The address the relay sees this device from; empty until it says.
    Q_PROPERTY(QString currentAddress READ currentAddress NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    // What came of the last load or save, and whether it failed.
    Q_PROPERTY(QString notice READ notice NOTIFY changed)
    Q_PROPERTY(bool failed READ failed NOTIFY changed)
    // The pane shows: the restriction is read while it does.
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY changed)

public:
    explicit NetworkAccessPreferences(ConversationDirectory* directory, QObject* parent = nullptr);
    ~NetworkAccessPreferences() override;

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

    // « Enregistrer ».
    Q_INVOKABLE void save() { parlume::detach(saveNow()); }
    // Tests await them.
    QCoro::Task<void> saveNow();
    QCoro::Task<void> load(parlume::RelayConfiguration configuration, parlume::CancellationToken token);

    // A list kept, or the restriction lifted.
    static inline const QString savedText = QStringLiteral("Réglage enregistré.");
    static inline const QString emptyText = QStringLiteral("Ajoute au moins une adresse autorisée.");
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
