#include "ZelvoChat/Sounds/AccountSoundSettings.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRandomGenerator>
#include <QStandardPaths>

#include "ParlumeCore/Account/ClipWave.h"
#include "ZelvoChat/Platform/linux/WaveSound.h"

namespace zelvo {

namespace {

std::optional<int> storedVolume(const parlume::SettingsStore& store, const QString& key)
{
    const std::int64_t none = -1;
    const std::int64_t value = store.value<std::int64_t>(key, none);
    if (value < 0 || value > 100) return std::nullopt;
    return int(value);
}

AccountSoundSettings* sharedSounds = nullptr;

} // namespace

AccountSoundSettings* AccountSoundSettings::shared()
{
    return sharedSounds;
}

void AccountSoundSettings::setShared(AccountSoundSettings* sounds)
{
    sharedSounds = sounds;
}

AccountSoundSettings::AccountSoundSettings(parlume::SettingsStore& store, QString folder, QObject* parent)
    : QObject(parent), store_(store), folder_(std::move(folder))
{}

AccountSoundSettings::~AccountSoundSettings()
{
    if (sharedSounds == this) sharedSounds = nullptr;
    lifetime_.cancel();
}

QString AccountSoundSettings::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/zelvochat/sounds");
}

QString AccountSoundSettings::scope(const parlume::RelayConfiguration& configuration)
{
    const QByteArray text = (configuration.address + QLatin1Char('|') + configuration.deviceID.toLower()).toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).left(12).toHex());
}

void AccountSoundSettings::setScope(std::optional<QString> scope)
{
    if (scope == scope_) return;
    scope_ = std::move(scope);
    stopAll();
    players_.clear();
    ++revision_;
    Q_EMIT revisionChanged();
}

QString AccountSoundSettings::key(SoundSlot slot, const char* field) const
{
    return QStringLiteral("account-sounds.") + scope_.value_or(QString()) + QLatin1Char('.') + rawValue(slot) +
           QLatin1Char('.') + QLatin1String(field);
}

QString AccountSoundSettings::choice(SoundSlot slot) const
{
    return store_.value<QString>(key(slot, "tone"), defaultChoice(slot));
}

int AccountSoundSettings::volume(SoundSlot slot) const
{
    if (const auto stored = storedVolume(store_, key(slot, "volume"))) return *stored;
    if (isReactionSlot(slot) && quickReaction(slot)) return volume(SoundSlot::reaction);
    return defaultVolume(slot);
}

QString AccountSoundSettings::importedName(SoundSlot slot) const
{
    return store_.value<QString>(key(slot, "name"), QStringLiteral("Son importé"));
}

QString AccountSoundSettings::customClipPath(SoundSlot slot) const
{
    return folder_ + QStringLiteral("/ZelvoChat-") + scope_.value_or(QString()) + QLatin1Char('-') + rawValue(slot) +
           QStringLiteral(".wav");
}

std::optional<QString> AccountSoundSettings::fileForChoice(SoundSlot slot, const QString& c) const
{
    if (c == QLatin1String("silent")) return std::nullopt;
    if (slot == SoundSlot::reactionLaugh && c == QLatin1String("random-laugh")) {
        const auto& pool = SoundPreset::laughPool();
        if (pool.empty()) return std::nullopt;
        return pool[QRandomGenerator::system()->bounded(qsizetype(pool.size()))];
    }
    if (isReactionSlot(slot) && quickReaction(slot) && c == QLatin1String("inherit"))
        return filePath(SoundSlot::reaction);
    if (c == QLatin1String("custom")) return customClipPath(slot);
    return SoundPreset::localPath(c == QLatin1String("default") ? builtInFile(slot) : c);
}

std::optional<QString> AccountSoundSettings::filePath(SoundSlot slot) const
{
    return fileForChoice(slot, choice(slot));
}

std::unique_ptr<WavePlayback> AccountSoundSettings::makePlayer(SoundSlot slot, bool looping) const
{
    const int level = volume(slot);
    if (level <= 0) return nullptr;
    const auto path = filePath(slot);
    if (!path) return nullptr;
    auto sound = readWaveFile(*path);
    // A clip of our own is used only in the clip form, whatever else may lie in its place.
    if (!sound) return nullptr;
    if (choice(slot) == QLatin1String("custom")) {
        QFile file(*path);
        if (!file.open(QIODevice::ReadOnly) || !parlume::clipwave::isValid(file.readAll())) return nullptr;
    }
    auto player = std::make_unique<WavePlayback>(std::move(*sound), looping);
    player->setVolume(level / 100.0);
    return player;
}

bool AccountSoundSettings::play(SoundSlot slot)
{
    auto& kept = players_[slot];
    if (kept) kept->stop();
    // The decoded samples are kept while the slot's file and volume stay: a replay reads nothing.
    const auto path = filePath(slot);
    const bool reusable = kept && path && slot != SoundSlot::reactionLaugh &&
                          kept->sound().source.toString().endsWith(*path) && volume(slot) > 0;
    if (reusable) {
        kept->setVolume(volume(slot) / 100.0);
    } else {
        kept = makePlayer(slot);
    }
    if (!kept) {
        players_.erase(slot);
        return false;
    }
    return kept->start();
}

void AccountSoundSettings::stop(SoundSlot slot)
{
    if (const auto it = players_.find(slot); it != players_.end() && it->second) it->second->stop();
}

const WavePlayback* AccountSoundSettings::player(SoundSlot slot) const
{
    const auto it = players_.find(slot);
    return it == players_.end() ? nullptr : it->second.get();
}

void AccountSoundSettings::stopAll()
{
    for (auto& [slot, player] : players_)
        if (player) player->stop();
}

void AccountSoundSettings::storeChoice(SoundSlot slot, const QString& choice, const std::optional<QString>& name)
{
    store_.setValue(key(slot, "tone"), choice);
    if (name) store_.setValue(key(slot, "name"), name->left(120));
    changed(slot);
}

void AccountSoundSettings::storeVolume(SoundSlot slot, int volume)
{
    store_.setValue(key(slot, "volume"), std::int64_t(volume));
    changed(slot);
}

void AccountSoundSettings::changed(SoundSlot slot)
{
    // The kept player holds the old sound: the next play decodes the new one.
    if (const auto it = players_.find(slot); it != players_.end()) {
        if (it->second) it->second->stop();
        players_.erase(it);
    }
    ++revision_;
    Q_EMIT revisionChanged();
}

} // namespace zelvo

#include "moc_AccountSoundSettings.cpp"
