/*
 * Shows everybody's reactions on a message and sends this device's changes to them. A click
 * reaches toggleReaction or withdraw, which work out the new selection; queueSelection makes it
 * the preview and queues it, and writeReactionQueue sends the queue one entry at a time. Stored
 * decorations come back through setInputs, which drops a preview they confirm. When what is shown
 * changes, refresh rebuilds the cells and choice lists and emits changed. The store holds one
 * state per key with the device, writer and clock they share, and its lifetime token bounds their
 * waits and writes.
 */
#include "ZelvoChat/Bubble/BubbleReactions.h"

#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Messages/SingleEmoji.h"
#include "ZelvoChat/Bubble/BubbleReactionPicker.h"
#include "ZelvoChat/Inbox/InboxNotifications.h"

#include <QQmlEngine>

#include <algorithm>
#include <chrono>

namespace zelvo {

using parlume::MessageReactions;

namespace {

// Ends a wait: cancelled, then let go.
void stop(std::unique_ptr<parlume::CancellationSource>& wait)
{
    if (wait) wait->cancel();
    wait.reset();
}

} // namespace

// ----- Lists for the views ------------------------------------------------------------------------

void ReactionChoiceList::update(std::vector<Choice> choices)
{
    const int before = count();
    applyByKey(
        choices_, std::move(choices), [](const Choice& c) { return c.emoji; },
        [](const Choice& a, const Choice& b) { return a == b; });
    if (count() != before) Q_EMIT countChanged();
}

int ReactionChoiceList::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant ReactionChoiceList::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= count()) return {};
    const Choice& choice = choices_[std::size_t(index.row())];
    switch (role) {
    case EmojiRole:
        return choice.emoji;
    case NameRole:
        return choice.name;
    case SelectedRole:
        return choice.selected;
    default:
        return {};
    }
}

QHash<int, QByteArray> ReactionChoiceList::roleNames() const
{
    return {{EmojiRole, "emoji"}, {NameRole, "name"}, {SelectedRole, "selected"}};
}

void ReactionStickerCells::update(std::vector<Cell> cells)
{
    // The same emoji can stand in both groups, so the key starts with the side: a heart from the
    // author and one from others get the prefixes "a" and "o" and stay two separate rows.
    applyByKey(
        cells_, std::move(cells), [](const Cell& c) { return (c.byAuthor ? u'a' : u'o') + c.emoji; },
        [](const Cell& a, const Cell& b) { return a == b; });
}

int ReactionStickerCells::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(cells_.size());
}

QVariant ReactionStickerCells::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(cells_.size())) return {};
    const Cell& cell = cells_[std::size_t(index.row())];
    switch (role) {
    case EmojiRole:
        return cell.emoji;
    case CountRole:
        return cell.count;
    case ByAuthorRole:
        return cell.byAuthor;
    case StampedRole:
        return cell.stamped;
    case PileRole:
        return QVariant::fromValue(ReactionPile::of(cell.count, cell.byAuthor));
    case AccessibleNameRole:
        // The count is never spoken.
        return cell.byAuthor ? cell.emoji + authorSuffix : cell.emoji;
    default:
        return {};
    }
}

QHash<int, QByteArray> ReactionStickerCells::roleNames() const
{
    return {{EmojiRole, "emoji"},     {CountRole, "count"}, {ByAuthorRole, "byAuthor"},
            {StampedRole, "stamped"}, {PileRole, "pile"},   {AccessibleNameRole, "accessibleName"}};
}

// ----- One bubble ---------------------------------------------------------------------------------

BubbleReactions::BubbleReactions(BubbleReactionStore& store, QObject* parent)
    : QObject(parent), store_(store), cells_(new ReactionStickerCells(this)),
      picker_(new BubbleReactionPicker(*this, this)), lifetime_(store.token())
{}

BubbleReactions::~BubbleReactions()
{
    // The writer and both waits run on tokens drawn from this source and use this object, so they
    // are cancelled before its members go.
    lifetime_.cancel();
}

void BubbleReactions::setInputs(BubbleReactionInputs inputs)
{
    if (inputs == inputs_) return;
    // Both flags compare with the former inputs, so they are read before the move;
    // dropConfirmedPreview and stampPendingArrival then work on the new ones.
    const bool first = inputs_.message.isNull();
    const bool storedChanged = inputs.decorations.allOccurrences() != inputs_.decorations.allOccurrences();
    inputs_ = std::move(inputs);
    if (storedChanged) dropConfirmedPreview();
    // On screen for the first time, or with other reactions stored: an announced one may show now.
    if (first || storedChanged) stampPendingArrival();
    refresh();
}

bool BubbleReactions::expired() const
{
    return inputs_.expiresAt && *inputs_.expiresAt <= store_.now();
}

std::map<QUuid, BubbleReactions::Occurrences> BubbleReactions::displayedOccurrences() const
{
    std::map<QUuid, Occurrences> shown = inputs_.decorations.allOccurrences();
    if (const auto& device = store_.device(); device && preview_) {
        // The preview holds this device's whole selection, so it replaces the stored entry instead
        // of merging: with a thumb stored and a heart previewed, the heart alone shows. An empty
        // preview removes the entry, which is how a withdrawal shows before it is stored.
        Occurrences own = preview_->timesByEmoji({});
        if (own.empty())
            shown.erase(*device);
        else
            shown[*device] = std::move(own);
    }
    return shown;
}

std::vector<QString> BubbleReactions::ownSelection() const
{
    const auto& device = store_.device();
    if (!device) return {};
    const auto shown = displayedOccurrences();
    const auto own = shown.find(*device);
    std::vector<QString> emojis;
    if (own == shown.end()) return emojis;
    for (const auto& [emoji, times] : own->second)
        if (!times.empty()) emojis.push_back(emoji);
    return emojis;
}

std::optional<MessageReactionStickers> BubbleReactions::reactionStickers() const
{
    auto stickers = MessageReactionStickers::of(displayedOccurrences(), inputs_.author, inputs_.outgoing);
    if (stickers) stickers->stamp = stamp_;
    return stickers;
}

std::vector<ReactionGroup> BubbleReactions::reactionGroups(const ReactionPersonLookup& lookup) const
{
    return zelvo::reactionGroups(displayedOccurrences(), lookup);
}

double BubbleReactions::contentMinimumWidth() const
{
    const auto stickers = reactionStickers();
    return stickers ? stickers->contentMinimumWidth() : 0;
}

const std::optional<QUuid>& BubbleReactions::ownDevice() const
{
    return store_.device();
}

bool BubbleReactions::canReact() const
{
    return inputs_.decorate && store_.decorate() && store_.device().has_value();
}

void BubbleReactions::toggleReaction(const QString& emoji, int occurrence, bool adding)
{
    const auto& device = store_.device();
    if (!device || expired() || !canReact()) return;
    const QString normal = parlume::SingleEmoji::withDarkSkinTone(emoji);
    // Builds on the preview when there is one. With one time stored, two quick adds give two
    // times, then three; starting from the stored entry again, the second would also give two and
    // lose the first.
    Occurrences current = preview_ ? preview_->timesByEmoji({}) : inputs_.decorations.occurrences(*device);
    if (adding) {
        if (normal.isEmpty()) return;
        current[normal].push_back(store_.now().toSecsSinceEpoch());
    } else {
        const auto found = current.find(normal);
        // The index counts from zero: with two times held, 0 and 1 pass and 2 returns with nothing
        // queued. A negative one is refused before the cast, which would turn it into a huge
        // number.
        if (found == current.end() || occurrence < 0 || std::size_t(occurrence) >= found->second.size()) return;
        found->second.erase(found->second.begin() + occurrence);
        if (found->second.empty()) current.erase(found);
    }
    queueSelection(current, adding ? std::optional(normal) : std::nullopt);
    if (adding) {
        stamp(normal, *device);
        const auto quick = MessageReactions::quickReaction(normal);
        store_.play(quick ? soundSlotFromRawValue(quick->soundSlot).value_or(SoundSlot::reaction)
                          : SoundSlot::reaction);
    }
}

void BubbleReactions::queueSelection(const Occurrences& occurrences, const std::optional<QString>& added)
{
    const Selection selection = Selection::fromTimesByEmoji(occurrences, added);
    preview_ = selection;
    queue_.push_back(selection);
    if (!saving_) {
        // Raised before the writer starts: a QCoro task runs at once up to its first suspension,
        // so a write that ends without waiting has already lowered it again by the time the call
        // returns. While it is up, a new selection only joins the queue and the running loop picks
        // it up.
        saving_ = true;
        // A write that starts cancels the wait of the last one's preview.
        stop(previewExpiry_);
        parlume::detach(writeReactionQueue(lifetime_.token()));
    }
    refresh();
}

QCoro::Task<void> BubbleReactions::writeReactionQueue(parlume::CancellationToken token)
{
    // The writer of the conversation this run started in.
    const BubbleReactionStore::Decorate decorate = store_.decorate();
    const QUuid message = inputs_.message;
    // The queue is tested again after each write, so selections added during the wait go out in
    // the same run, oldest first.
    while (!queue_.empty()) {
        const Selection next = queue_.front();
        queue_.pop_front();
        std::optional<QString> failure;
        try {
            const QString text = next.encodedText();
            QCoro::Task<void> write = decorate(message, parlume::MessageExtra::Kind::reaction, text);
            co_await parlume::guarded(token, std::move(write));
        } catch (const parlume::CancelledError&) {
            // Cancellation comes with the end of this object or of the store, so the coroutine
            // leaves without finishReactionWrite and touches no member.
            throw;
        } catch (const parlume::MessagingError& error) {
            failure = error.description();
        } catch (const std::exception& error) {
            failure = QString::fromUtf8(error.what());
        }
        // Selections still queued were built on the one that failed, so sending them could carry
        // its change along.
        if (failure) {
            // Nothing is retried: the bubble shows the stored reactions again, and the error.
            queue_.clear();
            preview_.reset();
            actionError_ = *failure;
            break;
        }
    }
    finishReactionWrite();
}

void BubbleReactions::finishReactionWrite()
{
    // Lowered first, because neither of the next two calls would act on the preview while it is
    // up. A confirmed preview goes at once; one not yet confirmed gets its two-second wait from
    // expirePreview.
    saving_ = false;
    dropConfirmedPreview();
    expirePreview();
    refresh();
}

void BubbleReactions::expirePreview()
{
    stop(previewExpiry_);
    if (!preview_ || saving_) return;
    previewExpiry_ = std::make_unique<parlume::CancellationSource>(lifetime_.token());
    parlume::detach(store_.clock().runAfter(std::chrono::seconds(2), previewExpiry_->token(), [this] {
        // A new change may have come in during the wait; its preview belongs to the running write
        // and must stay.
        if (saving_ || !preview_) return;
        preview_.reset();
        refresh();
    }));
}

void BubbleReactions::dropConfirmedPreview()
{
    const auto& device = store_.device();
    if (saving_ || !device || !preview_) return;
    // Times are compared, not just emojis: a preview with times 100 and 160 stays while 100 alone
    // is stored and goes once both are. During a write it stays too, as newer selections may still
    // be queued.
    if (preview_->timesByEmoji({}) != inputs_.decorations.occurrences(*device)) return;
    preview_.reset();
    stop(previewExpiry_);
    refresh();
}

void BubbleReactions::stamp(const QString& emoji, const QUuid& participant)
{
    // A new revision makes the cell differ even when the same emoji is stamped twice, say 1 then
    // 2, so its row is updated again. Counting starts at 1 because 0 in a cell means no stamp.
    ++stampRevision_;
    stamp_ = MessageReactionStickers::Stamp{emoji, participant == inputs_.author, stampRevision_};
    // Always cleared half a second after the latest stamp.
    stop(stampExpiry_);
    stampExpiry_ = std::make_unique<parlume::CancellationSource>(lifetime_.token());
    parlume::detach(store_.clock().runAfter(std::chrono::milliseconds(500), stampExpiry_->token(), [this] {
        stamp_.reset();
        refresh();
    }));
    refresh();
}

// Reached both from setInputs and from the store when the inbox announces a reaction, since either
// the announcement or the stored decorations can come first.
void BubbleReactions::stampPendingArrival()
{
    InboxNotifications* inbox = store_.inbox();
    if (!inbox || expired() || inputs_.message.isNull()) return;
    if (const auto arrival = inbox->reactions().takeArrival(inputs_.message, inputs_.decorations.allOccurrences()))
        stamp(arrival->emoji, arrival->sender);
}

void BubbleReactions::refresh()
{
    const auto stickers = reactionStickers();
    std::vector<ReactionStickerCells::Cell> cells;
    int left = 0;
    if (stickers) {
        const auto add = [&](const std::vector<MessageReactionStickers::Group>& groups, bool byAuthor) {
            for (const auto& group : groups) {
                const bool stamped =
                    stickers->stamp && stickers->stamp->emoji == group.emoji && stickers->stamp->byAuthor == byAuthor;
                cells.push_back({group.emoji, group.count, byAuthor, stamped ? stickers->stamp->revision : 0});
            }
        };
        // The author's stickers sit on the bubble's own side: left when received, right when sent.
        if (stickers->outgoing) {
            // With two groups from others and one from the author, a sent message lists others,
            // others, author with a left count of 2; a received one lists author, others, others
            // with a left count of 1.
            add(stickers->others, false);
            left = int(stickers->others.size());
            add(stickers->author, true);
        } else {
            add(stickers->author, true);
            left = int(stickers->author.size());
            add(stickers->others, false);
        }
    }
    // Set before the cells, so that code running on their row signals reads the split that goes
    // with them.
    leftCount_ = left;
    cells_->update(std::move(cells));
    refreshChoices();
    Q_EMIT changed();
}

void BubbleReactions::refreshChoices()
{
    const std::vector<QString> own = ownSelection();
    const auto selected = [&](const QString& emoji) { return std::ranges::find(own, emoji) != own.end(); };
    if (quick_) {
        std::vector<ReactionChoiceList::Choice> choices;
        for (const auto& quick : MessageReactions::quick())
            choices.push_back({quick.emoji, quick.name, selected(parlume::SingleEmoji::withDarkSkinTone(quick.emoji))});
        quick_->update(std::move(choices));
    }
    picker_->refresh();
}

void BubbleReactions::setShowingShortcuts(bool showing)
{
    // Only showing is conditional: shortcuts already shown can be closed while a write runs or
    // after the right is lost.
    if (showing && (!canReact() || saving_)) return;
    if (showing == showingShortcuts_) return;
    showingShortcuts_ = showing;
    Q_EMIT changed();
}

ReactionChoiceList* BubbleReactions::quick()
{
    if (!quick_) {
        quick_ = new ReactionChoiceList(this);
        refreshChoices();
    }
    return quick_;
}

void BubbleReactions::react(const QString& emoji)
{
    if (saving_ || !canReact()) return;
    setShowingShortcuts(false);
    // Queued, so the addition runs from the event loop after the closing has been signalled, with
    // the emoji held by copy. toggleReaction checks the conditions again at that point, and Qt
    // drops the call if this object is gone.
    QMetaObject::invokeMethod(
        this, [this, emoji] { toggleReaction(emoji, 0, true); }, Qt::QueuedConnection);
}

void BubbleReactions::openPicker()
{
    if (saving_ || !canReact()) return;
    setShowingShortcuts(false);
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Set before opening: a closed picker lists nothing, so the list is filled once, with
            // the first group, and the group left last time does not appear.
            picker_->setCategory(0);
            picker_->setOpen(true);
        },
        Qt::QueuedConnection);
}

void BubbleReactions::withdraw()
{
    const std::vector<QString> own = ownSelection();
    const auto& device = store_.device();
    if (own.empty() || !device || expired() || !canReact()) return;
    Occurrences current = preview_ ? preview_->timesByEmoji({}) : inputs_.decorations.occurrences(*device);
    // Each emoji goes with all its times: three thumbs and one heart leave an empty selection,
    // which is queued as one write.
    for (const QString& emoji : own)
        current.erase(emoji);
    queueSelection(current, std::nullopt);
}

void BubbleReactions::clickSticker(const QString& emoji, int button, int modifiers)
{
    if (button == Qt::RightButton || (modifiers & Qt::ControlModifier)) {
        openDetails(emoji);
        return;
    }
    if (button == Qt::LeftButton) toggleReaction(emoji, 0, true);
}

void BubbleReactions::activateSticker(const QString& emoji)
{
    if (canReact())
        toggleReaction(emoji, 0, true);
    else
        openDetails(emoji);
}

void BubbleReactions::openDetails(const QString& emoji)
{
    if (const auto& details = store_.details()) details(inputs_.message, emoji);
}

void BubbleReactions::dismissError()
{
    if (!actionError_) return;
    actionError_.reset();
    Q_EMIT changed();
}

// ----- The store ----------------------------------------------------------------------------------

BubbleReactionStore::BubbleReactionStore(Environment environment, QObject* parent)
    : QObject(parent), environment_(std::move(environment))
{
    if (!environment_.clock) environment_.clock = &parlume::ContinuousClock::system();
    if (environment_.inbox) {
        connect(environment_.inbox, &InboxNotifications::reactionArrived, this, [this](const QUuid& message) {
            for (BubbleReactions* state : std::as_const(states_))
                if (state->inputs().message == message) state->stampPendingArrival();
        });
    }
}

BubbleReactionStore::~BubbleReactionStore()
{
    // Cancels the waits and writes first; held_, declared last, is then the first member destroyed
    // and deletes the bubbles' states while the members they refer to still exist.
    lifetime_.cancel();
}

void BubbleReactionStore::setConversation(std::optional<QUuid> device, Decorate decorate,
                                          std::function<void(QUuid, QString)> openDetails)
{
    device_ = device;
    // A writer already running keeps its copy of the former function; the new one serves runs that
    // start later.
    decorate_ = std::move(decorate);
    details_ = std::move(openDetails);
    for (BubbleReactions* state : std::as_const(states_))
        Q_EMIT state->changed();
}

BubbleReactions* BubbleReactionStore::reactions(const QString& key)
{
    if (BubbleReactions* found = states_.value(key)) return found;
    auto* made = new BubbleReactions(*this, &held_);
    // The views hold it; the store alone ends it.
    QQmlEngine::setObjectOwnership(made, QQmlEngine::CppOwnership);
    states_.insert(key, made);
    return made;
}

void BubbleReactionStore::update(const QString& key, BubbleReactionInputs inputs)
{
    reactions(key)->setInputs(std::move(inputs));
}

void BubbleReactionStore::keepOnly(const std::set<QString>& keys)
{
    for (auto it = states_.begin(); it != states_.end();) {
        if (keys.contains(it.key())) {
            ++it;
            continue;
        }
        BubbleReactions* state = it.value();
        // Out of the map at once but deleted later from the event loop, so a call still using the
        // pointer can finish. The same key asked for again meanwhile gets a new state without
        // inputs.
        it = states_.erase(it);
        state->deleteLater();
    }
}

void BubbleReactionStore::play(SoundSlot slot) const
{
    if (environment_.playSound) environment_.playSound(slot);
}

QDateTime BubbleReactionStore::now() const
{
    return environment_.currentDate ? environment_.currentDate() : QDateTime::currentDateTimeUtc();
}

} // namespace zelvo

#include "moc_BubbleReactions.cpp"
