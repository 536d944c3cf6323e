#pragma once

// The recovery key sheet: the key kept on this device for the account, its copy, the refresh of
// the relay's backup and its replacement; without a kept key, its generation (always confirmed).
// A key is shown as saved only once the relay holds a backup sealed with it; when the keychain
// then refuses to keep it, the key stays shown with a word to note it. The key's text is never
// logged; its copy is marked secret for clipboard managers and cleared after a minute.

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <optional>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Devices/AccountRecoveryKey.h"
#include "ZelvoChat/Platform/SecretClipboard.h"

namespace parlume {
class ContinuousClock;
}

namespace zelvo {

class ConversationDirectory;

class RecoveryKeyView : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application object")
    // The key's text while it is the account's saved key (or one the relay holds that the
    // keychain would not keep); empty otherwise.
    Q_PROPERTY(QString keyText READ keyText NOTIFY changed)
    Q_PROPERTY(bool saved READ saved NOTIFY changed)
    Q_PROPERTY(bool working READ working NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(QString keptWarning READ keptWarning NOTIFY changed)
    Q_PROPERTY(bool confirmsReplacement READ confirmsReplacement WRITE setConfirmsReplacement NOTIFY changed)

public:
    static inline const QString replacedElsewhereText =
        QStringLiteral("Cette clé a été remplacée sur un autre appareil.");
    static inline const QString notKeptText =
        QStringLiteral("Note cette clé : elle n’a pas pu être gardée sur cet appareil.");
    static inline const QString& secretHintFormat = secretClipboardHint;
    static constexpr std::chrono::seconds clipboardLifetime{60};

    RecoveryKeyView(ConversationDirectory& directory, parlume::ContinuousClock& clock, QObject* parent = nullptr);
    ~RecoveryKeyView() override;

    QString keyText() const;
    bool saved() const { return saved_; }
    bool working() const { return working_; }
    QString error() const { return error_.value_or(QString()); }
    QString keptWarning() const { return notKept_ ? notKeptText : QString(); }
    bool confirmsReplacement() const { return confirmsReplacement_; }
    void setConfirmsReplacement(bool shown);
    const parlume::AccountRecoveryKey& key() const { return key_; }

    // The sheet opened: it starts again from a new unsaved key and reads the kept one.
    Q_INVOKABLE void open();
    // « Générer » in the confirmation: a new key, saved replacing the relay's backup.
    Q_INVOKABLE void generateNewKey();
    // « Mettre à jour la sauvegarde ».
    Q_INVOKABLE void refreshBackup();
    // « Copier la clé ».
    Q_INVOKABLE void copyKey();

    QCoro::Task<void> loadStoredKey();
    QCoro::Task<void> save(bool replacing);
    QCoro::Task<void> generateNewKeyNow();

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<void> clearClipboardLater(QString copied);
    void setError(std::optional<QString> error);

    ConversationDirectory& directory_;
    parlume::ContinuousClock& clock_;
    parlume::AccountRecoveryKey key_;
    bool saved_ = false;
    bool notKept_ = false;
    bool working_ = false;
    std::optional<QString> error_;
    bool confirmsReplacement_ = false;
    // A newer copy replaces the pending clear of an older one.
    parlume::CancellationSource clipboardClear_;
    parlume::CancellationSource lifetime_;
};

} // namespace zelvo
