/*
 * Drives the sound settings page: one row model per slot, and a page that holds the preview
 * player, the import and the clip editor. Rows compute their menu and state on demand from the
 * account's settings and send choices and volumes back through perform, one save at a time per
 * row. A new revision of the settings stops the preview and refreshes the rows. stopPreview raises
 * previewEpoch_, so late asynchronous results holding an older number are dropped. An import runs
 * from requestImport through importClip to the editor, whose save hook stores the clip.
 */
#include "ZelvoChat/Sounds/SoundSettingsModel.h"

#include <QFile>
#include <QThreadPool>

#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Async/ThreadPoolWork.h"
#include "ParlumeCore/Errors/SoundFileError.h"
#include "ZelvoChat/Platform/FileChooser.h"
#include "ZelvoChat/Platform/linux/WaveSound.h"
#include "ZelvoChat/Sounds/AccountSoundSettings.h"
#include "ZelvoChat/Sounds/SoundRendering.h"

namespace zelvo {

namespace {

const QString syncFailed = QStringLiteral("Impossible de synchroniser ce réglage. Réessaie.");
const QString unreadable =
    QStringLiteral("Impossible d’ouvrir ce fichier audio. Choisis un MP3, M4A ou WAV de moins de 100 Mo.");
const QString ringtoneTooShort = QStringLiteral("Une sonnerie doit durer au moins 5 secondes.");

// A plain function, so that the coroutine keeps its own copies rather than a lambda's captures.
QCoro::Task<void> storeClip(QPointer<AccountSoundSettings> sounds, SoundSlot slot, QString name, QByteArray wav)
{
    if (!sounds) throw parlume::SoundFileError(parlume::SoundFileError::Case::missing, name);
    co_await sounds->save(SoundChoice{QStringLiteral("custom"), name, std::move(wav), std::nullopt}, slot);
}

} // namespace

// ----- One row ------------------------------------------------------------------------------------

SoundSettingRowModel::SoundSettingRowModel(SoundSettingsModel& page, SoundSlot slot)
    : QObject(&page), page_(page), slot_(slot)
{}

// The order built here defines the indexes used by menuTitles, menuDownloads, currentIndex,
// importIndex and choose, which each rebuild the list; an index is valid only while the settings
// stay the same. With "call-soft.wav" stored for the call slot, soundMenuChoices lacks that id, so
// the entry is added disabled from soundChoices and currentIndex still finds it.
std::vector<SoundSettingRowModel::Entry> SoundSettingRowModel::entries() const
{
    std::vector<Entry> out;
    const AccountSoundSettings* sounds = page_.sounds();
    const QString current = sounds ? sounds->choice(slot_) : defaultChoice(slot_);
    for (const SoundOption& option : soundMenuChoices(slot_))
        out.push_back({option.id, option.title, true, SoundPreset::awaitsDownload(option.id)});
    // A known choice the menu no longer offers still shows, so the menu can name it.
    const bool offered = std::any_of(out.begin(), out.end(), [&](const Entry& e) { return e.id == current; });
    if (!offered)
        for (const SoundOption& option : soundChoices(slot_))
            if (option.id == current) out.push_back({option.id, option.title, false});
    // The callback slot gets no silent, custom or import entry, so importIndex returns -1 for it.
    if (slot_ == SoundSlot::callback) return out;
    out.push_back({QStringLiteral("silent"), QStringLiteral("Silencieux")});
    // Listed only while it is the current choice, so picking it meets the equality test in choose
    // and never saves "custom" without its audio.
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

QList<bool> SoundSettingRowModel::menuDownloads() const
{
    QList<bool> marks;
    for (const Entry& entry : entries())
        marks << entry.download;
    return marks;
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
    // Comes first so that a playing row can still be paused after its volume was moved to 0.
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
    // The unsaved slider position wins over the stored level until moveVolume or saveVolume clears
    // it; canSaveVolume relies on that difference.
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
        // The stored choice has not changed, but the signal lets a view that already moved to the
        // import entry read currentIndex again.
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
    // The clamped value, 100 for an input of 130, goes to the running preview first, because the
    // next step may clear pendingVolume_: back at the stored level, nothing is left to save.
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

// Runs one save for the row. A call made during another save returns at once, and its operation is
// dropped, not queued. `operation` is a by-value parameter, so the coroutine frame keeps the
// lambda and its captures alive across the co_await. Whatever the operation throws ends as the
// same message in error_.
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
    // The row may be destroyed while the save is pending, so this function touches no member after
    // the co_await until the QPointer confirms that it still exists.
    if (!alive) co_return;
    saving_ = false;
    if (failed) error_ = syncFailed;
    Q_EMIT changed();
}

// ----- The page -----------------------------------------------------------------------------------

SoundSettingsModel::SoundSettingsModel(AccountSoundSettings* sounds, QObject* parent) : QObject(parent), sounds_(sounds)
{
    // row() indexes rows_ by the slot's numeric value without a bounds check, so allSoundSlots has
    // to return every slot in enum order.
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

SoundSettingsModel::~SoundSettingsModel()
{
    // Cancels the token that importClip and playExcerpt pass to guarded; both rethrow
    // CancelledError without touching the page.
    lifetime_.cancel();
}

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
    // Category::other is the upper bound; a category added after it would be refused until this
    // test moves with it.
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
    // importFile carries only a path, so the slot waits here until importClip reads it. An empty
    // file list starts nothing.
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

void SoundSettingsModel::importFile(const QString& path)
{
    parlume::detach(importClip(path));
}

QCoro::Task<void> SoundSettingsModel::importClip(QString path)
{
    setError({});
    // Copied before the first suspension: another requestImport during decoding changes importing_
    // but not the slot of this clip. With no request pending, the call slot is assumed.
    const SoundSlot slot = importing_.value_or(SoundSlot::call);
    std::optional<SoundClip> clip;
    try {
        clip = co_await parlume::guarded(lifetime_.token(), parlume::runOnPool(*QThreadPool::globalInstance(), [path] {
                                             return SoundClip::importing(path);
                                         }));
    } catch (const parlume::CancelledError&) {
        throw;
    } catch (...) {
        clip.reset();
    }
    if (!clip) {
        setError(unreadable);
        co_return;
    }
    // No other slot has a shortest sound.
    if (slot == SoundSlot::call && clip->duration < 5) {
        // A rejected clip has no editor to remove its file later, so it goes here. For the call
        // slot 4.9 seconds is refused and 5.0 passes.
        QFile::remove(clip->file);
        setError(ringtoneTooShort);
        co_return;
    }
    // An editor still open is closed first, which removes its file and clears importing_; the new
    // editor relies on the local `slot` instead.
    closeEditor();
    AccountSoundSettings* sounds = sounds_;
    const QString name = clip->name;
    editor_ = new SoundClipEditorModel(
        std::move(*clip), slot,
        {.stopPreview = [this] { stopPreview(); },
         .playExcerpt = [this](const QString& file, double from,
                               double length) { parlume::detach(playExcerpt(file, from, length)); },
         .save = [sounds, slot, name](QByteArray wav) { return storeClip(sounds, slot, name, std::move(wav)); }},
        this);
    connect(editor_, &SoundClipEditorModel::closeRequested, this, &SoundSettingsModel::closeEditor);
    Q_EMIT editorChanged();
}

void SoundSettingsModel::closeEditor()
{
    if (!editor_) return;
    stopPreview();
    // The copy goes with the sheet; the editor itself later, as it may be the one asking, from
    // inside its own call.
    QFile::remove(editor_->clip().file);
    editor_->deleteLater();
    // Cleared at once, so a second call returns early although the object lives on until the event
    // loop deletes it.
    editor_ = nullptr;
    importing_.reset();
    Q_EMIT editorChanged();
}

QCoro::Task<void> SoundSettingsModel::playExcerpt(QString file, double start, double length)
{
    stopPreview();
    // Read after stopPreview has raised it. If another preview starts or stops while the excerpt
    // renders, the numbers differ and the result is discarded: rendering begins at epoch 8, a stop
    // makes it 9, and the late WAV is ignored.
    const int epoch = previewEpoch_;
    QByteArray wav;
    try {
        wav = co_await parlume::guarded(lifetime_.token(), renderSound(file, start, length, 1.0));
    } catch (const parlume::CancelledError&) {
        throw;
    } catch (...) {
        // A file that does not render plays nothing.
        co_return;
    }
    if (epoch != previewEpoch_) co_return;
    auto sound = decodeWave(wav);
    if (!sound) co_return;
    // stopPreview left activeSlot_ and playingSlot_ empty, and an excerpt does not set them, so
    // setPreviewVolume does not reach it and no row shows as playing.
    preview_ = std::make_unique<WavePlayback>(std::move(*sound), false);
    watchPreviewEnd();
    preview_->start();
    Q_EMIT previewChanged();
}

// activeSlot_ names the slot whose player is loaded, playingSlot_ the one that sounds. A pause
// clears only the second, so the next toggle on that slot resumes the same player, while a toggle
// on another slot replaces it.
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
    // Placed after stopPreview, so that the watcher records the new epoch, and before start, so
    // that even a very short sound finds its callback in place.
    watchPreviewEnd();
    activeSlot_ = slot;
    // Without an output the sound is loaded but does not play.
    if (preview_->start()) playingSlot_ = slot;
    announce();
}

void SoundSettingsModel::watchPreviewEnd()
{
    // Later, from the event loop: the player is not ended inside its own output's signal. A
    // player replaced or stopped meanwhile has a stale epoch and ends nothing.
    const int epoch = previewEpoch_;
    preview_->setOnFinished([this, epoch] {
        QMetaObject::invokeMethod(
            this,
            [this, epoch] {
                if (epoch == previewEpoch_) stopPreview();
            },
            Qt::QueuedConnection);
    });
}

void SoundSettingsModel::setPreviewVolume(SoundSlot slot, int volume)
{
    if (activeSlot_ == slot && preview_) preview_->setVolume(volume / 100.0);
}

void SoundSettingsModel::stopPreview()
{
    // Raised even when nothing is loaded: an excerpt still rendering has no player yet, and only
    // the new number keeps it from starting.
    ++previewEpoch_;
    if (preview_) preview_->stop();
    preview_.reset();
    // Kept aside because the row is told only after both slots are cleared; until then its
    // playing() could still read true.
    const auto was = activeSlot_;
    activeSlot_.reset();
    playingSlot_.reset();
    Q_EMIT previewChanged();
    if (was) Q_EMIT row(*was)->changed();
}

} // namespace zelvo

#include "moc_SoundSettingsModel.cpp"
