#pragma once

// One conversation's own incoming-call sound and message sound, in place of the account's for
// that conversation only. The choices are kept per account scope, travel between the account's
// devices as relay records beside the account's sounds, and each applied choice is rendered into
// a short clip WAV that the notification of that conversation plays. Main thread only.

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "ParlumeCore/Account/AccountSoundsClient.h"
#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Sounds/SoundPreset.h"

namespace zelvo {

class AccountSoundSettings;
class WavePlayback;

class ConversationSoundSettings : public QObject {
    Q_OBJECT
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)
    Q_PROPERTY(bool working READ working NOTIFY workingChanged)

public:
    // The stored choices of one conversation; "inherit" is the absence of a member.
    struct Value {
        std::optional<QString> call;
        std::optional<QString> message;
        bool operator==(const Value&) const = default;
    };

    // The rendered files go to `library`: by default the account's sound folder.
    ConversationSoundSettings(parlume::SettingsStore& store, AccountSoundSettings& account, QString library = QString(),
                              QObject* parent = nullptr);
    ~ConversationSoundSettings() override;

    static ConversationSoundSettings* shared();
    static void setShared(ConversationSoundSettings* sounds);

    int revision() const { return revision_; }
    bool working() const { return working_; }
    QString library() const { return library_; }
    QUuid epoch() const { return epoch_; }
    const std::map<QString, std::int64_t>& applied() const { return applied_; }

    // Called by the account's synchronisation each time it starts, with its scope and client.
    void activate(std::optional<QString> scope, std::optional<parlume::AccountSoundsClient> client);
    std::optional<QString> activeScope() const;

    std::map<QString, Value> storedValues(const QString& scope) const;
    // The conversation's own choice for the slot: the call slot reads "call", any other "message".
    std::optional<QString> choice(SoundSlot slot, const std::optional<QUuid>& conversation) const;
    // "inherit", the account's options of the call or message slot that are here, "silent".
    std::vector<SoundOption> choices(SoundSlot slot) const;

    // A player of the conversation's sound at the account volume of the slot, not started; the
    // account's player where the conversation has no choice or its sound is not here; none for
    // "silent".
    std::unique_ptr<WavePlayback> makePlayer(SoundSlot slot, const std::optional<QUuid>& conversation,
                                             bool looping = false) const;
    // Cuts the slot's previous sound, whatever its conversation, and plays; false when nothing plays.
    bool play(SoundSlot slot, const std::optional<QUuid>& conversation);
    void stopAll();
    // The player of the conversation's own sound that the slot's last play or notification
    // started; none when the account's sound played or nothing did.
    const WavePlayback* player(SoundSlot slot) const;

    // The file a posted notification of the conversation plays: its rendered file when there is
    // one; none for "silent"; otherwise the account's notification sound.
    struct NotificationSound {
        bool silent = false;
        std::optional<QString> path;
    };
    NotificationSound notificationSound(const std::optional<QUuid>& conversation) const;
    // Plays that sound as the notification is posted; false when nothing plays.
    bool playNotification(const std::optional<QUuid>& conversation);

    static QString recordKey(SoundSlot slot, const QUuid& conversation);
    static QString soundFileName(SoundSlot slot, const QUuid& conversation, const QString& scope);

    // ----- Relay and files ------------------------------------------------------------------

    // After each pass of the account's sounds, with the relay's listing: uploads the choices the
    // relay lacks, then applies the conversation records that changed. A record that cannot be
    // applied here stays unapplied and the others go on.
    QCoro::Task<void> sync(std::map<QString, std::int64_t> revisions);
    QCoro::Task<void> applyRemote(QString key, QUuid conversation, SoundSlot slot, QString scope, QUuid epoch);
    // The user's pick: stored on the relay, read back and applied; MessagingError
    // invalidConfiguration while another runs, without an account or for an unknown choice.
    QCoro::Task<void> select(QString choice, SoundSlot slot, QUuid conversation);
    // Re-renders every conversation's file of the slot at the account's new volume.
    QCoro::Task<void> rebuildSounds(SoundSlot slot);
    // The clip of a choice at the slot's account volume (29 s for a call, 3 s otherwise); none for
    // "inherit"; a silent choice renders the call-back ring muted.
    QCoro::Task<std::optional<QByteArray>> renderedSound(QString choice, SoundSlot slot) const;
    void writeSoundFile(const std::optional<QByteArray>& data, SoundSlot slot, const QUuid& conversation,
                        const QString& scope) const;

Q_SIGNALS:
    void revisionChanged();
    void workingChanged();

private:
    bool isKnown(SoundSlot slot, const QString& choice) const;
    bool isNewer(const QString& key, std::int64_t revision) const;
    void checkEpoch(QUuid epoch) const;
    void setWorking(bool working);
    void bump();

    parlume::SettingsStore& store_;
    AccountSoundSettings& account_;
    QString library_;
    int revision_ = 0;
    bool working_ = false;
    std::optional<parlume::AccountSoundsClient> client_;
    QUuid epoch_ = QUuid::createUuid();
    std::map<QString, std::int64_t> applied_;
    std::map<SoundSlot, std::unique_ptr<WavePlayback>> players_;
    parlume::CancellationSource lifetime_;
};

void to_json(parlume::Json& j, const ConversationSoundSettings::Value& value);
void from_json(const parlume::Json& j, ConversationSoundSettings::Value& value);

} // namespace zelvo
