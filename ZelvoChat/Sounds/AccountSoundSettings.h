#pragma once

// The signed-in account's sound for every slot: its choice, its volume and, for an imported clip,
// the clip's file and name, stored per account scope so that two accounts on one machine keep
// their own. It turns a slot into a playable file and plays slots for the rest of the
// application, each slot decoded once and kept in a player of its own, so a sound starts without
// reading a file. Main thread only.

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "ParlumeCore/Account/AccountSoundsClient.h"
#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Relay/RelayConfiguration.h"
#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Sounds/SoundPreset.h"

namespace zelvo {

class RelayEvents;
class WavePlayback;

class AccountSoundSettings : public QObject {
    Q_OBJECT
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)

public:
    // `folder` holds the clips and the rendered notification sounds: by default
    // "$XDG_DATA_HOME/zelvochat/sounds".
    explicit AccountSoundSettings(parlume::SettingsStore& store, QString folder = defaultFolder(),
                                  QObject* parent = nullptr);
    ~AccountSoundSettings() override;

    static QString defaultFolder();
    // The composition's instance, which the preferences' sound page edits; none without one.
    static AccountSoundSettings* shared();
    static void setShared(AccountSoundSettings* sounds);
    // 24 lower-case hexadecimal digits of SHA-256("<relay address>|<device id in lower case>").
    static QString scope(const parlume::RelayConfiguration& configuration);

    int revision() const { return revision_; }
    const std::optional<QString>& scope() const { return scope_; }
    // A new account: its stored settings apply at once; the players of the previous one go.
    void setScope(std::optional<QString> scope);

    QString key(SoundSlot slot, const char* field) const;
    QString choice(SoundSlot slot) const;
    int volume(SoundSlot slot) const;
    QString importedName(SoundSlot slot) const;
    QString customClipPath(SoundSlot slot) const;
    QString folder() const { return folder_; }

    // The file the slot plays now: a shipped or catalogue sound, the slot's own clip, one of the
    // laugh pool; none for "silent" or a sound that is not here. Never a path made of a stored
    // or received text: names are looked up in the table of known sounds.
    std::optional<QString> filePath(SoundSlot slot) const;

    // Plays the slot at its volume, cutting its own previous sound; other slots play on. False
    // when it is silent, at volume 0 or has nothing that plays.
    bool play(SoundSlot slot);
    // A player of the slot's sound at its volume, not started; none when it would play nothing.
    std::unique_ptr<WavePlayback> makePlayer(SoundSlot slot, bool looping = false) const;
    void stop(SoundSlot slot);
    void stopAll();
    // The player the slot's last play started, kept for its next one; none before a play, after
    // one that played nothing, or once the slot's sound changed.
    const WavePlayback* player(SoundSlot slot) const;

    // Stores a value that was already checked (the synchronisation checks what it receives).
    void storeChoice(SoundSlot slot, const QString& choice, const std::optional<QString>& name = std::nullopt);
    void storeVolume(SoundSlot slot, int volume);

    // ----- Keeping the account's devices alike ----------------------------------------------
    //
    // Every choice and volume is a record on the relay; this device never changes its own stored
    // settings directly: it writes the record, reads it back and applies what the relay returned,
    // as it applies a change made on another device.

    // Runs until the token fires or a newer run starts: a pass, then a wait for the "sounds"
    // topic (30 s after a failed pass). Without a configuration or identity it only sets the scope.
    QCoro::Task<void> synchronize(std::optional<parlume::RelayConfiguration> configuration,
                                  std::optional<parlume::DeviceIdentity> identity, RelayEvents& events,
                                  parlume::CancellationToken token = {});
    // One pass: every record the relay lists at a revision not applied here. A record that cannot
    // be applied (an unknown choice, a volume outside 0–100, a clip not in the clip form) is
    // logged and remembered as refused at its revision; the others are applied all the same.
    QCoro::Task<void> refresh(const parlume::AccountSoundsClient& client, QUuid epoch);
    // Throws SoundFileError corrupt for a record that this device must refuse.
    void apply(const SoundChoice& record, SoundSlot slot, std::int64_t revision, QUuid epoch);
    void applyVolume(std::int64_t volume, SoundSlot slot);
    // Store on the relay, read back and apply; MessagingError invalidConfiguration without an account.
    QCoro::Task<void> save(SoundChoice choice, SoundSlot slot);
    QCoro::Task<void> setVolume(int volume, SoundSlot slot);

    bool hasClient() const { return client_.has_value(); }
    const std::map<QString, std::int64_t>& applied() const { return applied_; }
    const std::map<QString, std::int64_t>& refused() const { return refused_; }
    // How many records the passes read; a pass with nothing new reads none.
    int recordsRead() const { return recordsRead_; }
    // How many passes ended without error.
    int passes() const { return passes_; }
    QUuid epoch() const { return epoch_; }
    // Called at the end of each successful pass with the relay's listing (the conversations' sounds).
    void setAfterPass(std::function<QCoro::Task<void>(std::map<QString, std::int64_t>)> after)
    {
        afterPass_ = std::move(after);
    }
    // Called each time a run starts, with the scope and the relay client then in force.
    void setOnStart(std::function<void(std::optional<QString>, std::optional<parlume::AccountSoundsClient>)> start)
    {
        onStart_ = std::move(start);
    }
    // Called when a volume from the relay was stored (the conversations' files carry it).
    void setOnVolume(std::function<void(SoundSlot)> volume) { onVolume_ = std::move(volume); }
    void setClock(parlume::ContinuousClock& clock) { clock_ = &clock; }

Q_SIGNALS:
    void revisionChanged();
    void hasClientChanged();

private:
    void checkStep(QUuid epoch) const;
    bool isStale(const QString& key, std::int64_t revision) const;
    QCoro::Task<void> applyRecord(const parlume::AccountSoundsClient& client, const QString& key, SoundSlot slot,
                                  bool volume, QUuid epoch);
    QCoro::Task<SoundChoice> recordFor(SoundChoice choice, SoundSlot slot);
    // The catalogue's file of a downloadable preset the record names, fetched before it is
    // applied so that the slot plays the preset itself; a failed download is the clip's turn.
    QCoro::Task<void> fetchNamedPreset(const SoundChoice& record, SoundSlot slot);
    void bump();

    void changed(SoundSlot slot);
    std::optional<QString> fileForChoice(SoundSlot slot, const QString& choice) const;

    parlume::SettingsStore& store_;
    QString folder_;
    std::optional<QString> scope_;
    int revision_ = 0;
    std::map<SoundSlot, std::unique_ptr<WavePlayback>> players_;

    std::optional<parlume::AccountSoundsClient> client_;
    QUuid epoch_ = QUuid::createUuid();
    std::map<QString, std::int64_t> applied_;
    std::map<QString, std::int64_t> refused_;
    bool refreshing_ = false;
    int recordsRead_ = 0;
    int passes_ = 0;
    std::function<QCoro::Task<void>(std::map<QString, std::int64_t>)> afterPass_;
    std::function<void(std::optional<QString>, std::optional<parlume::AccountSoundsClient>)> onStart_;
    std::function<void(SoundSlot)> onVolume_;
    parlume::ContinuousClock* clock_ = &parlume::ContinuousClock::system();
    // Cancelled when the model goes: a suspended pass never touches it afterwards.
    parlume::CancellationSource lifetime_;
};

} // namespace zelvo
