/*
 * Presents one conversation's call and message sound choices as rows, reading titles and selected
 * index from the shared settings on each call instead of caching them. A pick runs as a detached
 * coroutine that stores through those settings and then records success or failure. A preview is a
 * player owned here, one at a time, and both a new pick and destruction end it.
 */
#include "ZelvoChat/Sounds/ConversationSoundsSectionModel.h"

#include "ParlumeCore/Async/Guarded.h"
#include "ZelvoChat/Platform/linux/WaveSound.h"

namespace zelvo {

namespace {

SoundSlot slotOf(bool call)
{
    return call ? SoundSlot::call : SoundSlot::notification;
}

} // namespace

ConversationSoundsSectionModel::ConversationSoundsSectionModel(ConversationSoundSettings* sounds, QUuid chat,
                                                               QObject* parent)
    : QObject(parent), sounds_(sounds), chat_(chat)
{
    // Stored choices and the saving state both feed properties notified by changed, so both
    // signals are forwarded to it.
    if (sounds) {
        connect(sounds, &ConversationSoundSettings::revisionChanged, this, &ConversationSoundsSectionModel::changed);
        connect(sounds, &ConversationSoundSettings::workingChanged, this, &ConversationSoundsSectionModel::changed);
    }
}

ConversationSoundsSectionModel::~ConversationSoundsSectionModel()
{
    stopPreview();
}

QStringList ConversationSoundsSectionModel::titles(SoundSlot slot) const
{
    QStringList out;
    if (!sounds_) return out;
    for (const SoundOption& option : sounds_->choices(slot))
        out << option.title;
    return out;
}

int ConversationSoundsSectionModel::index(SoundSlot slot) const
{
    if (!sounds_) return 0;
    // No choice is looked up as "inherit"; a chosen id that is not among the options falls through
    // to row 0.
    const QString chosen = sounds_->choice(slot, chat_).value_or(QStringLiteral("inherit"));
    const auto options = sounds_->choices(slot);
    for (std::size_t i = 0; i < options.size(); ++i)
        if (options[i].id == chosen) return int(i);
    return 0;
}

void ConversationSoundsSectionModel::pick(bool call, int index)
{
    parlume::detach(picking(call, index));
}

QCoro::Task<void> ConversationSoundsSectionModel::picking(bool call, int index)
{
    stopPreview();
    if (!sounds_) co_return;
    const auto options = sounds_->choices(slotOf(call));
    if (index < 0 || std::size_t(index) >= options.size()) co_return;
    // This object may be destroyed while select is suspended. The guard lives in the coroutine
    // frame, so it can still be tested before error_ is touched.
    const QPointer<ConversationSoundsSectionModel> alive(this);
    const QPointer<ConversationSoundSettings> sounds = sounds_;
    bool failed = false;
    try {
        co_await sounds->select(options[std::size_t(index)].id, slotOf(call), chat_);
    } catch (...) {
        failed = true;
    }
    if (!alive) co_return;
    error_ = failed ? QStringLiteral("Impossible de modifier ce son. Réessaie.") : QString();
    Q_EMIT changed();
}

void ConversationSoundsSectionModel::preview(bool call)
{
    stopPreview();
    if (!sounds_) return;
    // A silent choice yields no player, which leaves previewing() false.
    preview_ = sounds_->makePlayer(slotOf(call), chat_);
    if (preview_) preview_->start();
}

void ConversationSoundsSectionModel::stopPreview()
{
    if (preview_) preview_->stop();
    preview_.reset();
}

} // namespace zelvo

#include "moc_ConversationSoundsSectionModel.cpp"
