#include "ZelvoChat/Sounds/SoundSettingsModel.h"

#include <QFileInfo>
#include <QThreadPool>

#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Async/ThreadPoolWork.h"
#include "ZelvoChat/Platform/FileChooser.h"
#include "ZelvoChat/Platform/linux/GStreamerClipRendering.h"
#include "ZelvoChat/Platform/linux/WaveSound.h"
#include "ZelvoChat/Sounds/AccountSoundSettings.h"
#include "ZelvoChat/Sounds/SoundRendering.h"

namespace zelvo {

namespace {

const QString syncFailed = QStringLiteral("Impossible de synchroniser ce réglage. Réessaie.");
const QString unreadable =
    QStringLiteral("Impossible d’ouvrir ce fichier audio. Choisis un MP3, M4A ou WAV de moins de 100 Mo.");
const QString ringtoneTooShort = QStringLiteral("Une sonnerie doit durer au moins 5 secondes.");
const QString clipFailed = QStringLiteral("Impossible d’enregistrer ou de synchroniser l’extrait. Réessaie.");
constexpr qint64 largestImport = 100'000'000;

} // namespace

// ----- One row ------------------------------------------------------------------------------------

SoundSettingRowModel::SoundSettingRowModel(SoundSettingsModel& page, SoundSlot slot)
    : QObject(&page), page_(page), slot_(slot)
{}

std::vector<SoundSettingRowModel::Entry> SoundSettingRowModel::entries() const
{
    std::vector<Entry> out;
    const AccountSoundSettings* sounds = page_.sounds();
    const QString current = sounds ? sounds->choice(slot_) : defaultChoice(slot_);
    for (const SoundOption& option : soundMenuChoices(slot_))
        out.push_back({option.id, option.title});
    // A known choice the menu no longer offers still shows, so the menu can name it.
    const bool offered = std::any_of(out.begin(), out.end(), [&](const Entry& e) { return e.id == current; });
    if (!offered)
        for (const SoundOption& option : soundChoices(slot_))
            if (option.id == current) out.push_back({option.id, option.title, false});
    if (slot_ == SoundSlot::callback) return out;
    out.push_back({QStringLiteral("silent"), QStringLiteral("Silencieux")});
    if (current == QLatin1String("custom") && sounds)
        out.push_back({QStringLiteral("custom"), sounds->importedName(slot_)});
    out.push_back({QStringLiteral("import"), QStringLiteral("ton propre riddim…")});
    return out;
}

QStringList SoundSettingRowModel::menuTitles() const
{
    QStringList titles;
    for (const Entry& entry : entries())
        titles << entry.title;
    return titles;
}

int SoundSettingRowModel::currentIndex() const
{
    const QString current = page_.sounds() ? page_.sounds()->choice(slot_) : defaultChoice(slot_);
    const auto all = entries();
    for (std::size_t i = 0; i < all.size(); ++i)
        if (all[i].id == current) return int(i);
    return -1;
}

int SoundSettingRowModel::importIndex() const
{
    const auto all = entries();
    for (std::size_t i = 0; i < all.size(); ++i)
        if (all[i].id == QLatin1String("import")) return int(i);
    return -1;
}

bool SoundSettingRowModel::playing() const
{
    return page_.playingSlot() == slot_;
}

bool SoundSettingRowModel::canPlay() const
{
    if (playing()) return true;
    const AccountSoundSettings* sounds = page_.sounds();
    return sounds && sounds->choice(slot_) != QLatin1String("silent") && volume() > 0;
}

QString SoundSettingRowModel::playText() const
{
    return playing() ? QStringLiteral("Mettre en pause") : QStringLiteral("Écouter");
}

int SoundSettingRowModel::volume() const
{
    if (pendingVolume_) return *pendingVolume_;
    return page_.sounds() ? page_.sounds()->volume(slot_) : defaultVolume(slot_);
}

bool SoundSettingRowModel::canSaveVolume() const
{
    return page_.sounds() && volume() != page_.sounds()->volume(slot_);
}

QString SoundSettingRowModel::volumeText() const
{
    return QStringLiteral("Volume · %1 %").arg(volume());
}

void SoundSettingRowModel::togglePreview()
{
    if (!canPlay()) return;
    page_.togglePreview(slot_, volume());
}

void SoundSettingRowModel::choose(int index)
{
    const auto all = entries();
    if (index < 0 || std::size_t(index) >= all.size() || !all[std::size_t(index)].enabled) return;
    const QString id = all[std::size_t(index)].id;
    if (id == QLatin1String("import")) {
        page_.requestImport(slot_);
        Q_EMIT changed();
        return;
    }
    AccountSoundSettings* sounds = page_.sounds();
    if (!sounds || id == sounds->choice(slot_)) return;
    const SoundSlot slot = slot_;
    parlume::detach(perform([sounds, id, slot]() { return sounds->save(SoundChoice{id}, slot); }));
}

void SoundSettingRowModel::moveVolume(int volume)
{
    pendingVolume_ = std::clamp(volume, 0, 100);
    page_.setPreviewVolume(slot_, *pendingVolume_);
    if (page_.sounds() && *pendingVolume_ == page_.sounds()->volume(slot_)) pendingVolume_.reset();
    Q_EMIT changed();
}

void SoundSettingRowModel::saveVolume()
{
    AccountSoundSettings* sounds = page_.sounds();
    if (!pendingVolume_ || !sounds) return;
    const int level = *pendingVolume_;
    const SoundSlot slot = slot_;
    parlume::detach(perform([this, sounds, level, slot]() -> QCoro::Task<void> {
        co_await sounds->setVolume(level, slot);
        pendingVolume_.reset();
    }));
}

QCoro::Task<void> SoundSettingRowModel::perform(std::function<QCoro::Task<void>()> operation)
{
    if (saving_) co_return;
    error_.clear();
    saving_ = true;
    Q_EMIT changed();
    const QPointer<SoundSettingRowModel> alive(this);
    bool failed = false;
    try {
        co_await operation();
    } catch (...) {
        failed = true;
    }
    if (!alive) co_return;
    saving_ = false;
    if (failed) error_ = syncFailed;
    Q_EMIT changed();
}

// ----- The page -----------------------------------------------------------------------------------

SoundSettingsModel::SoundSettingsModel(AccountSoundSettings* sounds, QObject* parent) : QObject(parent), sounds_(sounds)
{
    for (const SoundSlot slot : allSoundSlots())
        rows_.push_back(new SoundSettingRowModel(*this, slot));
    if (sounds) {
        connect(sounds, &AccountSoundSettings::revisionChanged, this, [this] {
            // A new choice never keeps an old sound playing.
            stopPreview();
            for (const auto& row : rows_)
                Q_EMIT row->changed();
        });
        connect(sounds, &AccountSoundSettings::hasClientChanged, this, &SoundSettingsModel::connectedChanged);
    }
}

SoundSettingsModel::~SoundSettingsModel() = default;

std::vector<SoundSlot> SoundSettingsModel::slots(Category category)
{
    using S = SoundSlot;
    switch (category) {
    case Category::calls:
        return {S::call, S::waiting, S::connectionLost, S::connectionRestored};
    case Category::messages:
        return {S::notification, S::callback, S::foreground, S::reaction,
                S::sent,         S::upload,   S::download,   S::replyClick};
    case Category::meeting:
        return {S::ended, S::joined, S::left, S::sharing, S::stoppedSharing, S::screenshot};
    case Category::other:
        return {S::settingsNavigation};
    }
    return {};
}

std::vector<SoundSlot> SoundSettingsModel::reactionSlots()
{
    std::vector<SoundSlot> out;
    for (const auto& quick : parlume::MessageReactions::quick())
        if (const auto slot = soundSlotFromRawValue(quick.soundSlot)) out.push_back(*slot);
    return out;
}

QStringList SoundSettingsModel::categories() const
{
    return {QStringLiteral("Appels"), QStringLiteral("Messages"), QStringLiteral("Réunion"), QStringLiteral("Autres")};
}

void SoundSettingsModel::setCategory(int category)
{
    if (category < 0 || category > int(Category::other) || category == int(category_)) return;
    category_ = Category(category);
    stopPreview();
    Q_EMIT categoryChanged();
}

SoundSettingRowModel* SoundSettingsModel::row(SoundSlot slot) const
{
    return rows_[std::size_t(slot)];
}

QList<QObject*> SoundSettingsModel::rows() const
{
    QList<QObject*> out;
    for (const SoundSlot slot : slots(category_))
        out << row(slot);
    return out;
}

QList<QObject*> SoundSettingsModel::reactionRows() const
{
    QList<QObject*> out;
    if (category_ != Category::messages) return out;
    for (const SoundSlot slot : reactionSlots())
        out << row(slot);
    return out;
}

SoundSettingRowModel* SoundSettingsModel::rowAt(int index) const
{
    const auto all = slots(category_);
    return index >= 0 && std::size_t(index) < all.size() ? row(all[std::size_t(index)]) : nullptr;
}

SoundSettingRowModel* SoundSettingsModel::reactionRowAt(int index) const
{
    const auto all = category_ == Category::messages ? reactionSlots() : std::vector<SoundSlot>{};
    return index >= 0 && std::size_t(index) < all.size() ? row(all[std::size_t(index)]) : nullptr;
}

bool SoundSettingsModel::connected() const
{
    return sounds_ && sounds_->hasClient();
}

void SoundSettingsModel::setError(QString error)
{
    if (error == error_) return;
    error_ = std::move(error);
    Q_EMIT errorChanged();
}

void SoundSettingsModel::requestImport(SoundSlot slot)
{
    importing_ = slot;
    setError({});
    // The desktop's chooser when it has one, else the view's own dialog.
    FileChooser::choose(
        this, {.title = QStringLiteral("Choisir un son"), .multiple = false},
        [this](const QList<QUrl>& files) {
            if (!files.isEmpty()) importFile(files.first().toLocalFile());
        },
        [this, slot] { Q_EMIT importRequested(rawValue(slot)); });
}

void SoundSettingsModel::importFile(const QString& path, double start, double length)
{
    parlume::detach(importClip(path, start, length));
}

QCoro::Task<void> SoundSettingsModel::importClip(QString path, double start, double length)
{
    setError({});
    const SoundSlot slot = importing_.value_or(SoundSlot::call);
    const QFileInfo info(path);
    if (!info.isFile() || info.size() <= 0 || info.size() > largestImport) {
        setError(unreadable);
        co_return;
    }
    const QPointer<SoundSettingsModel> alive(this);
    std::optional<AudioFileFacts> facts;
    try {
        facts = co_await parlume::runOnPool(*QThreadPool::globalInstance(), [path] { return probeAudioFile(path); });
    } catch (...) {
        facts.reset();
    }
    if (!alive) co_return;
    if (!facts || facts->duration < 0.05 || facts->sampleRate < 8000 || facts->sampleRate > 192'000 ||
        facts->channels > 2) {
        setError(unreadable);
        co_return;
    }
    if (slot == SoundSlot::call && facts->duration < 5) {
        setError(ringtoneTooShort);
        co_return;
    }
    if (length <= 0) length = std::min(defaultClipLength(slot), facts->duration);
    if (!sounds_ || !sounds_->hasClient()) {
        setError(clipFailed);
        co_return;
    }
    AccountSoundSettings* sounds = sounds_;
    try {
        const QByteArray clip = co_await renderSound(path, start, length, 1);
        if (!alive) co_return;
        co_await sounds->save(SoundChoice{QStringLiteral("custom"), info.completeBaseName(), clip, std::nullopt}, slot);
    } catch (...) {
        if (alive) setError(clipFailed);
        co_return;
    }
    if (alive) importing_.reset();
}

void SoundSettingsModel::togglePreview(SoundSlot slot, int volume)
{
    const auto announce = [this] {
        Q_EMIT previewChanged();
        for (SoundSettingRowModel* row : rows_)
            Q_EMIT row->changed();
    };
    if (activeSlot_ == slot && preview_) {
        if (preview_->isPlaying()) {
            preview_->pause();
            playingSlot_.reset();
        } else {
            preview_->setVolume(volume / 100.0);
            // A refused resume leaves the pause as it was.
            if (preview_->isPaused() ? preview_->resume() : preview_->start()) playingSlot_ = slot;
        }
        announce();
        return;
    }
    if (!sounds_) return;
    auto player = sounds_->makePlayer(slot);
    // Nothing to play for this slot: a sound of another slot plays on.
    if (!player) return;
    stopPreview();
    player->setVolume(volume / 100.0);
    preview_ = std::move(player);
    activeSlot_ = slot;
    // Without an output the sound is loaded but does not play.
    if (preview_->start()) playingSlot_ = slot;
    announce();
}

void SoundSettingsModel::setPreviewVolume(SoundSlot slot, int volume)
{
    if (activeSlot_ == slot && preview_) preview_->setVolume(volume / 100.0);
}

void SoundSettingsModel::stopPreview()
{
    if (preview_) preview_->stop();
    preview_.reset();
    const auto was = activeSlot_;
    activeSlot_.reset();
    playingSlot_.reset();
    if (!was) return;
    Q_EMIT previewChanged();
    Q_EMIT row(*was)->changed();
}

} // namespace zelvo

#include "moc_SoundSettingsModel.cpp"
