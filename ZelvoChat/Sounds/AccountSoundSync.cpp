// The synchronisation half of AccountSoundSettings: its records on the relay.

#include <QDir>
#include <QLoggingCategory>
#include <QSaveFile>

#include <chrono>

#include "ParlumeCore/Account/ClipWave.h"
#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Errors/SoundFileError.h"
#include "ZelvoChat/Build/Logging.h"
#include "ZelvoChat/Events/RelayEvents.h"
#include "ZelvoChat/Sounds/AccountSoundSettings.h"
#include "ZelvoChat/Sounds/SoundRendering.h"

namespace zelvo {

namespace {

Q_LOGGING_CATEGORY(lcSounds, "fr.parlume.development.Sounds")

using parlume::CancelledError;
using parlume::MessagingError;
using parlume::SoundFileError;
using namespace std::chrono_literals;

// Raised for a record whose content this device must refuse. Under applyRecord the exception ends
// up as an entry in refused_; under save it reaches the caller instead.
[[noreturn]] void corrupt(const char* why)
{
    throw SoundFileError(SoundFileError::Case::corrupt, QString::fromLatin1(why));
}

// Gives a slot two independent records: a slot whose raw value is "x" has "x.tone" for its choice
// and "x.volume" for its level. The same keys index applied_ and refused_, so a refused tone does
// not hold back the volume.
QString recordKey(SoundSlot slot, bool volume)
{
    return rawValue(slot) + (volume ? QStringLiteral(".volume") : QStringLiteral(".tone"));
}

// QSaveFile replaces the target only on commit, so an interrupted or short write leaves the
// previous clip whole. Each failure, including a folder that cannot be made, is thrown as a
// missing file.
void writeAtomically(const QString& path, const QByteArray& bytes)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) throw SoundFileError(SoundFileError::Case::missing, path);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw SoundFileError(SoundFileError::Case::missing, path);
}

} // namespace

// Ends work that belongs to an earlier run. synchronize puts a new value in epoch_, so a coroutine
// that resumes with its old epoch throws here before it can write into the new account's settings.
void AccountSoundSettings::checkStep(QUuid epoch) const
{
    if (epoch != epoch_) throw CancelledError();
}

// An equal revision is not stale: with 5 applied, 4 is stale while 5 and 6 pass. With nothing
// applied, only a negative revision is stale.
bool AccountSoundSettings::isStale(const QString& key, std::int64_t revision) const
{
    const auto it = applied_.find(key);
    return it == applied_.end() ? revision < 0 : revision < it->second;
}

void AccountSoundSettings::bump()
{
    ++revision_;
    Q_EMIT revisionChanged();
}

QCoro::Task<void> AccountSoundSettings::synchronize(std::optional<parlume::RelayConfiguration> configuration,
                                                    std::optional<parlume::DeviceIdentity> identity,
                                                    RelayEvents& events, parlume::CancellationToken token)
{
    const auto alive = parlume::CancellationToken::combined(token, lifetime_.token());
    std::optional<QString> newScope;
    if (configuration) newScope = scope(*configuration);
    const QUuid epoch = QUuid::createUuid();
    epoch_ = epoch;
    // A superseded pass leaves the flag set, because its Reset sees a foreign epoch. Without this
    // line the first refresh of the new run would return at once.
    refreshing_ = false;
    // The remembered revisions survive a restart for the same account, so its next pass reads only
    // what changed. For another account they must go, since equal numbers there would describe
    // different records.
    if (newScope != scope_) {
        setScope(newScope);
        applied_.clear();
        refused_.clear();
    }
    const bool hadClient = client_.has_value();
    client_.reset();
    if (configuration && identity) {
        try {
            // A configuration the client rejects leaves client_ empty: the run then ends below,
            // with the scope already set.
            client_.emplace(*configuration, *identity);
        } catch (const std::exception&) {
            qCWarning(lcSounds) << "The sound settings cannot reach this relay configuration";
        }
    }
    if (hadClient != client_.has_value()) Q_EMIT hasClientChanged();
    // Called even without a client, so the listener also learns that the account went away, and
    // before the first pass, whose end calls afterPass_.
    if (onStart_) onStart_(scope_, client_);
    bump();
    if (!client_) co_return;
    // This copy lives in the coroutine's frame. refresh holds a reference to it across
    // suspensions, while a newer run may reset client_.
    const parlume::AccountSoundsClient client = *client_;

    const RelayEvents::TopicSet topics{RelayEvents::Topic::sounds};
    while (!alive.isCancelled() && epoch_ == epoch) {
        // Taken before the pass, so that a change arriving while records are being read still
        // counts as new in the wait below.
        const RelayEvents::Revisions before = events.revisions(topics);
        bool passed = true;
        try {
            co_await refresh(client, epoch);
        } catch (const CancelledError&) {
            passed = false;
        } catch (...) {
            passed = false;
            qCInfo(lcSounds) << "A pass of the sound settings failed:" << failureSummary(std::current_exception());
        }
        // The token is tested first because the settings may be gone after the await; only a live
        // object's epoch_ may be read.
        if (alive.isCancelled() || epoch_ != epoch) co_return;
        if (!passed) {
            const bool slept = co_await clock_->trySleep(30s, alive);
            if (!slept) co_return;
            continue;
        }
        co_await events.wait(before, 90, false, alive);
    }
}

QCoro::Task<void> AccountSoundSettings::refresh(const parlume::AccountSoundsClient& client, QUuid epoch)
{
    // A call made during a running pass returns quietly, reads nothing and does not count in
    // passes_.
    if (refreshing_ || epoch != epoch_) co_return;
    refreshing_ = true;
    const auto alive = lifetime_.token();
    // Runs as the pass ends, also when it unwinds after the settings are gone (their lifetime is
    // then cancelled, and nothing of them is touched).
    struct Reset {
        AccountSoundSettings* self;
        QUuid epoch;
        parlume::CancellationToken alive;
        ~Reset()
        {
            // The epoch test stops a superseded pass from clearing the flag that a newer run's
            // pass has set.
            if (!alive.isCancelled() && self->epoch_ == epoch) self->refreshing_ = false;
        }
    } reset{this, epoch, alive};

    const std::map<QString, std::int64_t> revisions = co_await parlume::guarded(alive, client.revisions());
    checkStep(epoch);
    for (const SoundSlot slot : allSoundSlots()) {
        for (const bool volume : {false, true}) {
            const QString key = recordKey(slot, volume);
            const auto listed = revisions.find(key);
            // The walk goes over this device's slots, not over the listing: a listed key that
            // matches no slot is ignored, and a slot without a record keeps its stored setting.
            if (listed == revisions.end()) continue;
            const auto done = applied_.find(key);
            // Only an equal revision is skipped: with 7 applied, a listed 7 costs no read, while
            // any other number is read and left to isStale to judge.
            if (done != applied_.end() && done->second == listed->second) continue;
            // A record refused once stays refused until another device replaces it.
            const auto refused = refused_.find(key);
            if (refused != refused_.end() && refused->second == listed->second) continue;
            co_await applyRecord(client, key, slot, volume, epoch);
        }
    }
    if (afterPass_) {
        // An exception from here fails the whole pass: passes_ is not raised and synchronize tries
        // again later.
        co_await afterPass_(revisions);
        checkStep(epoch);
    }
    ++passes_;
}

QCoro::Task<void> AccountSoundSettings::applyRecord(const parlume::AccountSoundsClient& client, const QString& key,
                                                    SoundSlot slot, bool volume, QUuid epoch)
{
    const auto alive = lifetime_.token();
    // Loaded outside the try block on purpose: a failed read says nothing about the record's
    // content, so it fails the pass and is retried rather than marking the record refused.
    const parlume::AccountSoundsClient::Opened opened =
        co_await parlume::guarded(alive, client.loadJsonWithRevision(key));
    ++recordsRead_;
    checkStep(epoch);
    // One bad record is this record's problem only: the slots after it and the conversations'
    // sounds are applied all the same.
    try {
        if (volume) {
            const auto value = parlume::decodeJson<std::int64_t>(opened.json);
            // The revision that came with the content counts, not the listed one, as the record
            // may have been replaced since the listing.
            if (isStale(key, opened.revision)) co_return;
            applyVolume(value, slot);
            applied_[key] = opened.revision;
        } else {
            const auto record = parlume::decodeJson<SoundChoice>(opened.json);
            if (isStale(key, opened.revision)) co_return;
            co_await fetchNamedPreset(record, slot);
            apply(record, slot, opened.revision, epoch);
        }
    } catch (const CancelledError&) {
        // Must precede the general handler, or an interrupted pass could be remembered as a
        // refusal.
        throw;
    } catch (const std::exception& error) {
        qCWarning(lcSounds) << "Refused the sound record" << key << "at revision" << opened.revision << ":"
                            << error.what();
        // applied_ is left alone, so the sound applied earlier stays in use. Refused at 4, the
        // record is read again once the listing shows another number.
        refused_[key] = opened.revision;
    }
}

// Checks come before changes: a refused record throws before the stored choice or applied_ is
// touched. The epoch and revision are tested here again because both callers may have suspended
// while fetching a preset.
void AccountSoundSettings::apply(const SoundChoice& record, SoundSlot slot, std::int64_t revision, QUuid epoch)
{
    checkStep(epoch);
    const QString key = recordKey(slot, false);
    if (isStale(key, revision)) return;
    if (slot == SoundSlot::callback) {
        // A call-back request always rings: only one of its own six sounds.
        const auto options = soundChoices(slot);
        if (std::none_of(options.begin(), options.end(), [&](const SoundOption& o) { return o.id == record.choice; }))
            corrupt("call-back sound");
    }

    QString value;
    std::optional<QString> name;
    if (record.choice == QLatin1String("custom")) {
        // The clip is required and checked even when the record also names a preset this device
        // has, so a "custom" record without audio is refused in any case.
        if (!record.audio || !parlume::clipwave::isValid(*record.audio)) corrupt("clip");
        const auto offered = SoundPreset::presets(slot);
        // The received name is only compared with the presets offered for this slot, and the file
        // must be here too. Otherwise the embedded clip is used.
        const bool knownPreset =
            record.preset && SoundPreset::localPath(*record.preset) &&
            std::any_of(offered.begin(), offered.end(), [&](const SoundPreset& p) { return p.file == *record.preset; });
        if (slot == SoundSlot::reactionLaugh && record.preset == QLatin1String("random-laugh")) {
            value = QStringLiteral("random-laugh");
        } else if (knownPreset) {
            value = *record.preset;
        } else {
            // Written before the choice is stored, so a failed write throws and "custom" is not
            // stored without its clip.
            writeAtomically(customClipPath(slot), *record.audio);
            value = QStringLiteral("custom");
            name = record.name.value_or(QStringLiteral("Son importé")).left(120);
        }
    } else if (isKnownChoice(slot, record.choice)) {
        value = record.choice;
    } else {
        corrupt("choice");
    }
    storeChoice(slot, value, name);
    // Removed only after the new choice is stored, when nothing refers to the clip any more.
    if (value != QLatin1String("custom")) QFile::remove(customClipPath(slot));
    applied_[key] = revision;
}

void AccountSoundSettings::applyVolume(std::int64_t volume, SoundSlot slot)
{
    // Checked at 64 bits before narrowing: 4294967346 would become 50 as a 32-bit int and pass.
    if (volume < 0 || volume > 100) corrupt("volume");
    // Read before storing, or old and new would always be equal. An unchanged volume is stored
    // again but does not call onVolume_.
    const bool changed = this->volume(slot) != int(volume);
    storeVolume(slot, int(volume));
    if (changed && onVolume_) onVolume_(slot);
}

// Builds what the relay receives. A preset or the laugh pool becomes a "custom" record with a
// rendered clip and the name in its preset field, which apply turns back into the name where it
// can; other choices pass unchanged.
QCoro::Task<SoundChoice> AccountSoundSettings::recordFor(SoundChoice choice, SoundSlot slot)
{
    if (slot == SoundSlot::reactionLaugh && choice.choice == QLatin1String("random-laugh")) {
        const QString laugh = laughFile();
        const auto& all = SoundPreset::all();
        const auto preset = std::find_if(all.begin(), all.end(), [&](const SoundPreset& p) { return p.file == laugh; });
        const auto path = preset == all.end() ? std::nullopt : SoundPreset::localPath(laugh);
        if (!path) throw SoundFileError(SoundFileError::Case::missing, laugh);
        // Rendered at full gain, because the volume travels in a record of its own.
        QByteArray audio = co_await renderSound(*path, 0, parlume::clipwave::maximumSeconds, 1);
        co_return SoundChoice{QStringLiteral("custom"), QStringLiteral("Rires aléatoires"), audio,
                              QStringLiteral("random-laugh")};
    }
    const auto offered = SoundPreset::presets(slot);
    const auto preset =
        std::find_if(offered.begin(), offered.end(), [&](const SoundPreset& p) { return p.file == choice.choice; });
    if (preset == offered.end()) co_return choice;
    const QString path = co_await parlume::guarded(lifetime_.token(), SoundPreset::ensureFile(preset->file));
    // Always the clip form: a device without this preset plays the embedded clip, which it checks.
    QByteArray audio = co_await renderSound(path, 0, parlume::clipwave::maximumSeconds, 1);
    co_return SoundChoice{QStringLiteral("custom"), preset->title, audio, preset->file};
}

QCoro::Task<void> AccountSoundSettings::fetchNamedPreset(const SoundChoice& record, SoundSlot slot)
{
    const QString name = record.choice == QLatin1String("custom") ? record.preset.value_or(QString()) : record.choice;
    if (name.isEmpty() || !SoundPreset::awaitsDownload(name)) co_return;
    const auto offered = SoundPreset::presets(slot);
    // Only a name offered for this very slot starts a download, whatever text the record holds.
    if (std::none_of(offered.begin(), offered.end(), [&](const SoundPreset& p) { return p.file == name; })) co_return;
    try {
        co_await parlume::guarded(lifetime_.token(), SoundPreset::ensureFile(name));
    } catch (const CancelledError&) {
        throw;
    } catch (const std::exception& error) {
        qCInfo(lcSounds) << "A downloadable sound could not be fetched:" << error.what();
    }
}

QCoro::Task<void> AccountSoundSettings::save(SoundChoice choice, SoundSlot slot)
{
    if (!client_) throw MessagingError(MessagingError::Case::invalidConfiguration);
    const QUuid epoch = epoch_;
    const parlume::AccountSoundsClient client = *client_;
    const auto alive = lifetime_.token();
    const SoundChoice record = co_await parlume::guarded(alive, recordFor(std::move(choice), slot));
    checkStep(epoch);
    const QString key = recordKey(slot, false);
    co_await parlume::guarded(alive, client.store(record, key, false));
    checkStep(epoch);
    // The read returns the revision that apply needs. If another device wrote in between, its
    // record is what gets applied here.
    const parlume::AccountSoundsClient::Opened opened =
        co_await parlume::guarded(alive, client.loadJsonWithRevision(key));
    const auto stored = parlume::decodeJson<SoundChoice>(opened.json);
    co_await fetchNamedPreset(stored, slot);
    apply(stored, slot, opened.revision, epoch);
}

QCoro::Task<void> AccountSoundSettings::setVolume(int volume, SoundSlot slot)
{
    if (!client_) throw MessagingError(MessagingError::Case::invalidConfiguration);
    const QUuid epoch = epoch_;
    const parlume::AccountSoundsClient client = *client_;
    const auto alive = lifetime_.token();
    const QString key = recordKey(slot, true);
    co_await parlume::guarded(alive, client.store(std::int64_t(volume), key, false));
    checkStep(epoch);
    const parlume::AccountSoundsClient::Opened opened =
        co_await parlume::guarded(alive, client.loadJsonWithRevision(key));
    checkStep(epoch);
    // A pass may have applied a newer volume during the awaits; that one stays.
    if (isStale(key, opened.revision)) co_return;
    applyVolume(parlume::decodeJson<std::int64_t>(opened.json), slot);
    applied_[key] = opened.revision;
}

} // namespace zelvo
