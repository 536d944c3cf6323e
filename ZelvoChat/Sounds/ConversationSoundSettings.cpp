/*
 * Lets a conversation have its own call and message sounds, and falls back to the account's sounds
 * where it has none. Choices are stored per scope and looked up at each play, while activate
 * supplies the relay client that select and sync need. Both of those end in applyRemote, which
 * reads the record, renders a wave file, then stores the choice and its revision. makePlayer plays
 * the chosen sound itself at the account's volume, whereas notifications use the rendered file,
 * which has the volume mixed in and which rebuildSounds renders again. Work that outlives a change
 * of account is stopped by comparing epochs or scopes after a suspension.
 */
#include "ZelvoChat/Sounds/ConversationSoundSettings.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QSaveFile>

#include <algorithm>
#include <set>

#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Errors/SoundFileError.h"
#include "ZelvoChat/Build/Logging.h"
#include "ZelvoChat/Platform/linux/WaveSound.h"
#include "ZelvoChat/Sounds/AccountSoundSettings.h"
#include "ZelvoChat/Sounds/SoundRendering.h"

namespace zelvo {

namespace {

Q_LOGGING_CATEGORY(lcConversationSounds, "fr.parlume.development.ConversationSounds")

using parlume::CancelledError;
using parlume::MessagingError;
using parlume::SoundFileError;

const QString activeScopeKey = QStringLiteral("conversation-sounds.active-scope");

// One stored entry per scope holds a JSON map from conversation identifier to Value, so accounts
// on the same machine do not mix.
QString valuesKey(const QString& scope)
{
    return QStringLiteral("conversation-sounds.v1.") + scope;
}

bool isCall(SoundSlot slot)
{
    return slot == SoundSlot::call;
}

// The account slot whose options and volume a conversation's choice follows.
SoundSlot accountSlot(SoundSlot slot)
{
    return isCall(slot) ? SoundSlot::call : SoundSlot::notification;
}

// Returns a reference into the value, through which applyRemote assigns. Any slot other than call
// is treated as the message sound.
std::optional<QString>& member(ConversationSoundSettings::Value& value, SoundSlot slot)
{
    return isCall(slot) ? value.call : value.message;
}

// Not owned: the destructor clears it when it still points to the object being destroyed.
ConversationSoundSettings* sharedSounds = nullptr;

} // namespace

// The two key names belong to the stored format and must stay the same as those in from_json, or
// choices already stored are no longer found.
void to_json(parlume::Json& j, const ConversationSoundSettings::Value& value)
{
    j = parlume::Json::object();
    parlume::putOptional(j, "call", value.call);
    parlume::putOptional(j, "message", value.message);
}

void from_json(const parlume::Json& j, ConversationSoundSettings::Value& value)
{
    value.call = parlume::optional<QString>(j, "call");
    value.message = parlume::optional<QString>(j, "message");
}

ConversationSoundSettings* ConversationSoundSettings::shared()
{
    return sharedSounds;
}

void ConversationSoundSettings::setShared(ConversationSoundSettings* sounds)
{
    sharedSounds = sounds;
}

// An empty library means the account's folder. The account settings are used by reference
// throughout, so they must outlive this object.
ConversationSoundSettings::ConversationSoundSettings(parlume::SettingsStore& store, AccountSoundSettings& account,
                                                     QString library, QObject* parent)
    : QObject(parent), store_(store), account_(account),
      library_(library.isEmpty() ? account.folder() : std::move(library))
{}

ConversationSoundSettings::~ConversationSoundSettings()
{
    if (sharedSounds == this) sharedSounds = nullptr;
    // Suspended coroutines hold tokens from this source; cancelling it tells them that the object
    // is going.
    lifetime_.cancel();
}

void ConversationSoundSettings::bump()
{
    ++revision_;
    Q_EMIT revisionChanged();
}

void ConversationSoundSettings::setWorking(bool working)
{
    if (working_ == working) return;
    working_ = working;
    Q_EMIT workingChanged();
}

void ConversationSoundSettings::checkEpoch(QUuid epoch) const
{
    if (epoch != epoch_) throw CancelledError();
}

// Takes effect in two parts: the client, epoch and revisions are replaced at each call, even for
// the same scope, while the stored scope, the players and the revision counter are touched only
// when the scope differs.
void ConversationSoundSettings::activate(std::optional<QString> scope,
                                         std::optional<parlume::AccountSoundsClient> client)
{
    client_ = std::move(client);
    epoch_ = QUuid::createUuid();
    // Forgetting the revisions makes the next sync read each listed conversation record again.
    applied_.clear();
    if (activeScope() == scope) return;
    if (scope)
        store_.setValue(activeScopeKey, *scope);
    else
        store_.remove(activeScopeKey);
    stopAll();
    bump();
}

// The scope is kept in the store rather than in a member, so choices can be read in a new process
// before activate runs. A missing key means no account, which is not the same as an empty text.
std::optional<QString> ConversationSoundSettings::activeScope() const
{
    if (!store_.contains(activeScopeKey)) return std::nullopt;
    return store_.value<QString>(activeScopeKey, QString());
}

// Decodes a fresh copy at each call. A change to the result has no effect until it is written back
// with setValue, as applyRemote does.
std::map<QString, ConversationSoundSettings::Value> ConversationSoundSettings::storedValues(const QString& scope) const
{
    const QByteArray data = store_.value<QByteArray>(valuesKey(scope), QByteArray());
    if (data.isEmpty()) return {};
    try {
        return parlume::decodeJson<std::map<QString, Value>>(data);
    } catch (const std::exception&) {
        // Replaced as a whole by the next change.
        return {};
    }
}

// None means that the account's sound applies: without an active scope, without a conversation, or
// when "inherit" was chosen, which applyRemote stores as an absent value.
std::optional<QString> ConversationSoundSettings::choice(SoundSlot slot, const std::optional<QUuid>& conversation) const
{
    const auto scope = activeScope();
    if (!scope || !conversation) return std::nullopt;
    auto values = storedValues(*scope);
    const auto it = values.find(parlume::uuidText(*conversation));
    if (it == values.end()) return std::nullopt;
    return member(it->second, slot);
}

std::vector<SoundOption> ConversationSoundSettings::choices(SoundSlot slot) const
{
    std::vector<SoundOption> options{{QStringLiteral("inherit"), QStringLiteral("Par défaut de l’app")}};
    // "default" gives way to "inherit", "silent" is appended once at the end, and "custom" is
    // dropped because a conversation's record holds a name and no clip. An account menu of
    // default, A, silent thus becomes inherit, A, silent when A is here or can be downloaded.
    for (const SoundOption& option : soundMenuChoices(accountSlot(slot))) {
        // Only sounds this device has: a name from the relay never becomes a path of its own.
        if (option.id == QLatin1String("default") || option.id == QLatin1String("silent") ||
            option.id == QLatin1String("custom") ||
            (!SoundPreset::localPath(option.id) && !SoundPreset::offersDownload(option.id)))
            continue;
        options.push_back(option);
    }
    options.push_back({QStringLiteral("silent"), QStringLiteral("Silencieux")});
    return options;
}

// Gates both what select accepts and what applyRemote takes from the relay. The answer depends on
// the files present, so a name unknown now may be known at a later pass.
bool ConversationSoundSettings::isKnown(SoundSlot slot, const QString& choice) const
{
    const auto options = choices(slot);
    return std::any_of(options.begin(), options.end(), [&](const SoundOption& o) { return o.id == choice; });
}

// An explicit "silent" gives no player, but a chosen file that is absent or unreadable falls back
// to the account's sound, so a call does not go unheard for that reason.
std::unique_ptr<WavePlayback>
ConversationSoundSettings::makePlayer(SoundSlot slot, const std::optional<QUuid>& conversation, bool looping) const
{
    const auto c = choice(slot, conversation);
    if (!c) return account_.makePlayer(slot, looping);
    if (*c == QLatin1String("silent")) return nullptr;
    const auto path = SoundPreset::localPath(*c);
    auto sound = path ? readWaveFile(*path) : std::nullopt;
    if (!sound) return account_.makePlayer(slot, looping);
    const int level = account_.volume(slot);
    if (level <= 0) return nullptr;
    auto player = std::make_unique<WavePlayback>(std::move(*sound), looping);
    // The account's 0 to 100 becomes a factor: 40 gives 0.4.
    player->setVolume(level / 100.0);
    return player;
}

bool ConversationSoundSettings::play(SoundSlot slot, const std::optional<QUuid>& conversation)
{
    auto& kept = players_[slot];
    if (kept) kept->stop();
    // The slot's last sound may have been started by either object, so both are stopped before a
    // new one begins.
    account_.stop(slot);
    // Without a choice the account plays through its own kept player, already decoded. The one
    // here is dropped, so player() then returns null.
    if (!choice(slot, conversation)) {
        kept.reset();
        return account_.play(slot);
    }
    kept = makePlayer(slot, conversation);
    return kept && kept->start();
}

const WavePlayback* ConversationSoundSettings::player(SoundSlot slot) const
{
    const auto it = players_.find(slot);
    return it == players_.end() ? nullptr : it->second.get();
}

// Stops only the players kept here; a sound that play handed to the account goes on. The stopped
// players stay in the map.
void ConversationSoundSettings::stopAll()
{
    for (auto& [slot, player] : players_)
        if (player) player->stop();
}

ConversationSoundSettings::NotificationSound
ConversationSoundSettings::notificationSound(const std::optional<QUuid>& conversation) const
{
    const auto scope = activeScope();
    const auto c = choice(SoundSlot::notification, conversation);
    if (scope && c) {
        // Answered before the file is looked at, although a silent choice also has a rendered,
        // mute file.
        if (*c == QLatin1String("silent")) return {.silent = true};
        const QString path =
            library_ + QLatin1Char('/') + soundFileName(SoundSlot::notification, *conversation, *scope);
        // The file can be absent, for instance when it was deleted from the folder; the account's
        // notification sound then takes over.
        if (QFile::exists(path)) return {.path = path};
    }
    if (account_.choice(SoundSlot::notification) == QLatin1String("silent")) return {.silent = true};
    return {.path = account_.filePath(SoundSlot::notification)};
}

bool ConversationSoundSettings::playNotification(const std::optional<QUuid>& conversation)
{
    if (!choice(SoundSlot::notification, conversation)) return account_.play(SoundSlot::notification);
    const NotificationSound sound = notificationSound(conversation);
    auto& kept = players_[SoundSlot::notification];
    if (kept) kept->stop();
    // Dropped before the checks below, so that player() does not report an old sound after a call
    // that played nothing.
    kept.reset();
    if (sound.silent || !sound.path) return false;
    auto wave = readWaveFile(*sound.path);
    if (!wave) return false;
    // The rendered file already carries the account's volume.
    kept = std::make_unique<WavePlayback>(std::move(*wave), false);
    return kept->start();
}

// Gives "conversation.<identifier>.call" or "conversation.<identifier>.message". sync splits the
// key at the dots and expects three parts, which works because the identifier itself contains
// hyphens but no dots.
QString ConversationSoundSettings::recordKey(SoundSlot slot, const QUuid& conversation)
{
    return QStringLiteral("conversation.") + parlume::uuidText(conversation).toLower() +
           (isCall(slot) ? QStringLiteral(".call") : QStringLiteral(".message"));
}

// The name is a digest of scope and conversation, so accounts sharing a folder get separate files.
// 12 bytes give 24 hexadecimal digits. Writer and reader both build the name here, so a change of
// the hashed text would orphan the files already rendered.
QString ConversationSoundSettings::soundFileName(SoundSlot slot, const QUuid& conversation, const QString& scope)
{
    const QByteArray text = (scope + QLatin1Char('|') + parlume::uuidText(conversation)).toUtf8();
    const QByteArray digest = QCryptographicHash::hash(text, QCryptographicHash::Sha256).left(12).toHex();
    return QStringLiteral("zelvochat-c-") + QString::fromLatin1(digest) +
           (isCall(slot) ? QStringLiteral("-call.wav") : QStringLiteral("-message.wav"));
}

// ----- Relay and files ----------------------------------------------------------------------

bool ConversationSoundSettings::isNewer(const QString& key, std::int64_t revision) const
{
    // Stricter than the account's isStale: with 5 applied, 5 is not newer and 6 is. A first record
    // needs a revision above 0.
    const auto it = applied_.find(key);
    return it == applied_.end() ? revision > 0 : it->second < revision;
}

QCoro::Task<void> ConversationSoundSettings::sync(std::map<QString, std::int64_t> revisions)
{
    const auto scope = activeScope();
    if (!scope || !client_) co_return;
    const parlume::AccountSoundsClient client = *client_;
    const QUuid epoch = epoch_;
    const auto alive = lifetime_.token();

    // Collects the listed keys and, below, those uploaded by this pass, which the listing does not
    // yet show.
    std::set<QString> keys;
    for (const auto& [key, revision] : revisions)
        if (key.startsWith(QLatin1String("conversation."))) keys.insert(key);

    // Choices made here before the relay had them (an older version, a relay that lost them).
    for (const auto& [text, value] : storedValues(*scope)) {
        const auto conversation = parlume::parseUuidStrict(text);
        if (!conversation) continue;
        for (const SoundSlot slot : {SoundSlot::call, SoundSlot::notification}) {
            const QString key = recordKey(slot, *conversation);
            const auto& chosen = isCall(slot) ? value.call : value.message;
            // A record on the relay wins over the local value: only a choice the relay lacks, and
            // which this device still offers, is uploaded.
            if (keys.contains(key) || !chosen || !isKnown(slot, *chosen)) continue;
            co_await parlume::guarded(alive, client.store(*chosen, key, true));
            checkEpoch(epoch);
            // Added so that the loop below reads the uploaded record back and applies it like any
            // other, recording its revision.
            keys.insert(key);
        }
    }

    for (const QString& key : keys) {
        const auto listed = revisions.find(key);
        const auto done = applied_.find(key);
        // A key uploaded just now has no listed revision and is therefore never skipped here.
        if (listed != revisions.end() && done != applied_.end() && done->second == listed->second) continue;
        const QStringList parts = key.split(QLatin1Char('.'), Qt::SkipEmptyParts);
        if (parts.size() != 3) continue;
        const auto conversation = parlume::parseUuidStrict(parts[1]);
        if (!conversation) continue;
        std::optional<SoundSlot> slot;
        if (parts[2] == QLatin1String("call")) slot = SoundSlot::call;
        if (parts[2] == QLatin1String("message")) slot = SoundSlot::notification;
        if (!slot) continue;
        // One record that fails (a sound that does not render, a file that cannot be written)
        // stays unapplied for the next pass; the other conversations go on.
        try {
            co_await applyRemote(key, *conversation, *slot, *scope, epoch);
        } catch (const CancelledError&) {
            // These two errors concern the run or the account rather than one record, so they end
            // the whole pass. They must be caught before the general handler, which would only log
            // them and continue.
            throw;
        } catch (const MessagingError&) {
            throw;
        } catch (const std::exception& error) {
            qCWarning(lcConversationSounds) << "Left the conversation sound" << key << "unapplied:" << error.what();
        }
    }
}

// The parameters are taken by value, so the coroutine's frame owns them across each suspension,
// whatever happens to the caller's copies.
QCoro::Task<void> ConversationSoundSettings::applyRemote(QString key, QUuid conversation, SoundSlot slot, QString scope,
                                                         QUuid epoch)
{
    checkEpoch(epoch);
    if (!client_) throw MessagingError(MessagingError::Case::invalidConfiguration);
    const parlume::AccountSoundsClient client = *client_;
    const auto alive = lifetime_.token();
    const parlume::AccountSoundsClient::Opened opened =
        co_await parlume::guarded(alive, client.loadJsonWithRevision(key));
    checkEpoch(epoch);
    // Tested before the costly rendering and again after it, since another call may have applied
    // the same or a newer revision in the meantime.
    if (!isNewer(key, opened.revision)) co_return;
    const auto chosen = parlume::decodeJson<QString>(opened.json);
    // A sound this device cannot offer: read again at each pass, in case it arrives.
    if (!isKnown(slot, chosen)) co_return;

    const std::optional<QByteArray> data = co_await parlume::guarded(alive, renderedSound(chosen, slot));
    checkEpoch(epoch);
    if (!isNewer(key, opened.revision)) co_return;
    // The file comes before the stored choice and the revision: if writing fails, the exception
    // leaves both as they were and the next pass tries again.
    writeSoundFile(data, slot, conversation, scope);

    // Read only after the last suspension, so that a choice stored for another conversation during
    // the rendering is not overwritten.
    auto values = storedValues(scope);
    const QString text = parlume::uuidText(conversation);
    Value entry = values[text];
    member(entry, slot) = chosen == QLatin1String("inherit") ? std::nullopt : std::optional<QString>(chosen);
    // A conversation with neither sound leaves the map: if only the message was set and "inherit"
    // arrives for it, both are empty and the entry is erased.
    if (!entry.call && !entry.message)
        values.erase(text);
    else
        values[text] = entry;
    store_.setValue(valuesKey(scope), parlume::encodeJson(values));
    applied_[key] = opened.revision;
    bump();
}

QCoro::Task<void> ConversationSoundSettings::select(QString chosen, SoundSlot slot, QUuid conversation)
{
    const auto scope = activeScope();
    // One selection at a time: a second call while working_ is set is rejected with the same error
    // as a missing account or an unknown sound.
    if (working_ || !scope || !client_ || !isKnown(slot, chosen))
        throw MessagingError(MessagingError::Case::invalidConfiguration);
    setWorking(true);
    struct Done {
        ConversationSoundSettings* self;
        ~Done() { self->setWorking(false); }
    } done{this};
    const QUuid epoch = epoch_;
    const parlume::AccountSoundsClient client = *client_;
    const auto alive = lifetime_.token();
    const QString key = recordKey(slot, conversation);
    // A downloadable sound is fetched first: what is stored is what this device can play.
    if (SoundPreset::offersDownload(chosen)) {
        co_await parlume::guarded(alive, SoundPreset::ensureFile(chosen));
        checkEpoch(epoch);
    }
    co_await parlume::guarded(alive, client.store(chosen, key, false));
    checkEpoch(epoch);
    // The choice is not stored directly but read back from the relay through the path sync uses,
    // so a later write by another device is what takes effect.
    co_await applyRemote(key, conversation, slot, *scope, epoch);
}

QCoro::Task<std::optional<QByteArray>> ConversationSoundSettings::renderedSound(QString chosen, SoundSlot slot) const
{
    // No data is the signal for writeSoundFile to delete the conversation's file, so that lookups
    // return to the account's sound.
    if (chosen == QLatin1String("inherit")) co_return std::nullopt;
    const bool silent = chosen == QLatin1String("silent");
    // A silent choice still gets a file of real length, rendered mute.
    const QString source = silent ? builtInFile(SoundSlot::call) : chosen;
    // A downloadable sound not yet here is fetched and checked first.
    const QString path = co_await parlume::guarded(lifetime_.token(), SoundPreset::ensureFile(source));
    // The volume is mixed into the samples: 40 gives a gain of 0.4, and silence a gain of 0. A
    // file therefore goes out of date when the account's volume changes.
    const double gain = silent ? 0 : account_.volume(accountSlot(slot)) / 100.0;
    // A message sound is cut at 3 seconds, while a call may use the full clip length.
    QByteArray data = co_await renderSound(path, 0, isCall(slot) ? parlume::clipwave::maximumSeconds : 3, gain);
    co_return data;
}

void ConversationSoundSettings::writeSoundFile(const std::optional<QByteArray>& data, SoundSlot slot,
                                               const QUuid& conversation, const QString& scope) const
{
    const QString path = library_ + QLatin1Char('/') + soundFileName(slot, conversation, scope);
    if (!data) {
        QFile::remove(path);
        return;
    }
    if (!QDir().mkpath(library_)) throw SoundFileError(SoundFileError::Case::missing, library_);
    // Replaces the file only on commit, so a notification that opens it meanwhile gets the old
    // sound or the new one, not a partial file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(*data) != data->size() || !file.commit())
        throw SoundFileError(SoundFileError::Case::missing, path);
}

// Renders the files again from the stored choices at the current account volume, without asking
// the relay. Choices and applied revisions are not changed.
QCoro::Task<void> ConversationSoundSettings::rebuildSounds(SoundSlot slot)
{
    if (slot != SoundSlot::call && slot != SoundSlot::notification) co_return;
    const auto scope = activeScope();
    if (!scope) co_return;
    const auto alive = lifetime_.token();
    // Walks a decoded snapshot, so choices stored during the awaits cannot disturb the iteration.
    for (const auto& [text, value] : storedValues(*scope)) {
        const auto conversation = parlume::parseUuidStrict(text);
        const auto& chosen = isCall(slot) ? value.call : value.message;
        if (!conversation || !chosen) continue;
        try {
            const std::optional<QByteArray> data = co_await parlume::guarded(alive, renderedSound(*chosen, slot));
            // The account or this choice may have changed during the rendering. Writing anyway
            // would put the old sound over the file applyRemote has just made.
            if (activeScope() != scope || choice(slot, *conversation) != *chosen) continue;
            writeSoundFile(data, slot, *conversation, *scope);
        } catch (const CancelledError&) {
            throw;
        } catch (const std::exception& error) {
            // That file stays as it was.
            qCInfo(lcConversationSounds) << "A conversation sound was not rebuilt:" << error.what();
        }
    }
}

} // namespace zelvo

#include "moc_ConversationSoundSettings.cpp"
