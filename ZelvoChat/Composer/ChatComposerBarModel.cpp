/*
 * Turns the caller's inputs, the draft and the caret into what the composer shows, and passes user
 * actions on to the caller's operations once the part that governs the control allows them. The
 * parts read their state from the bar and are told of changes through inputsChanged, which new
 * operations emit too. Mention suggestions follow their own path: draft, caret and members give a
 * query, the query gives the matches, and a pick among them becomes an insertion request to the
 * field.
 */
#include "ZelvoChat/Composer/ChatComposerBarModel.h"

#include "ZelvoChat/Composer/ComposerAttachmentModel.h"
#include "ZelvoChat/Composer/ComposerFieldLook.h"
#include "ZelvoChat/Composer/ComposerLifetimeRowModel.h"
#include "ZelvoChat/Composer/ComposerReplyStripModel.h"
#include "ZelvoChat/Composer/ComposerSendOptionsModel.h"
#include "ZelvoChat/Composer/ComposerSpelling.h"
#include "ZelvoChat/Composer/ConversationDurationButton.h"

#include "ZelvoChat/Attachments/DefaultSaveFolders.h"
#include "ZelvoChat/Build/SymbolIcon.h"
#include "ZelvoChat/Composer/ScheduleSendSheetModel.h"
#include "ZelvoChat/Composer/ScheduledSendsModel.h"
#include "ZelvoChat/Platform/FileChooser.h"

namespace zelvo {

using parlume::MessageLifetime;

QString ComposerReplyPreview::title() const
{
    // A sticker being placed wins over the author, even when one is given; "Réponse" stands in
    // only for an absent author, not for an empty name.
    if (detachingSticker) return QStringLiteral("Autocollant sur le message");
    return author.value_or(QStringLiteral("Réponse"));
}

QString ComposerReplyPreview::shownExcerpt() const
{
    return stylesExcerpt && !detachingSticker ? alternatingCase(excerpt) : excerpt;
}

QString ComposerReplyPreview::cancelName() const
{
    return detachingSticker ? QStringLiteral("Décoller l’autocollant") : QStringLiteral("Annuler la réponse");
}

QString ComposerReplyPreview::symbol() const
{
    return detachingSticker ? QStringLiteral("sticker") : QStringLiteral("arrowshape.turn.up.left");
}

QString lifetimeShortName(MessageLifetime lifetime)
{
    // Without a default label, a compiler that checks enum switches can point out a lifetime added
    // later; a value outside the enum falls through to the empty text.
    switch (lifetime) {
    case MessageLifetime::permanent:
        return QStringLiteral("∞");
    case MessageLifetime::oneMinute:
        return QStringLiteral("1min");
    case MessageLifetime::fiveMinutes:
        return QStringLiteral("5min");
    case MessageLifetime::oneHour:
        return QStringLiteral("1h");
    case MessageLifetime::oneDay:
        return QStringLiteral("1j");
    case MessageLifetime::thirtyHours:
        return QStringLiteral("30h");
    case MessageLifetime::oneWeek:
        return QStringLiteral("1sem");
    }
    return {};
}

// The parts receive the bar while it is still being built: inputs_ and operations_ are declared
// after them and don't exist yet, so a part's constructor may keep the reference but must not read
// them through it. `scheduled` must not be null.
ChatComposerBarModel::ChatComposerBarModel(ScheduledSendsModel* scheduled, std::function<QDateTime()> currentDate,
                                           QObject* parent)
    : QObject(parent), scheduledSends_(scheduled),
      scheduleSheet_(new ScheduleSendSheetModel(std::move(currentDate), this)),
      duration_(new ConversationDurationButton(false, this)), lifetimeRow_(new ComposerLifetimeRowModel(*this, this)),
      attachment_(new ComposerAttachmentModel(*this, this)), reply_(new ComposerReplyStripModel(*this, this)),
      sendOptions_(new ComposerSendOptionsModel(*this, this)), look_(new ComposerFieldLook(*this, this)),
      spelling_(new ComposerSpelling(this))
{
    // The parts tell their changes with the bar's inputs.
    connect(this, &ChatComposerBarModel::inputsChanged, lifetimeRow_, &ComposerLifetimeRowModel::changed);
    connect(this, &ChatComposerBarModel::inputsChanged, attachment_, &ComposerAttachmentModel::changed);
    connect(this, &ChatComposerBarModel::inputsChanged, reply_, &ComposerReplyStripModel::changed);
    connect(this, &ChatComposerBarModel::inputsChanged, sendOptions_, &ComposerSendOptionsModel::changed);
    connect(this, &ChatComposerBarModel::inputsChanged, look_, &ComposerFieldLook::changed);
    // The bar becomes the list's parent and so deletes it with itself.
    scheduledSends_->setParent(this);
    updateDuration();
    // The operation is looked up when the user confirms, so one replaced by setOperations after
    // this point is the one that runs.
    scheduleSheet_->setConfirm([this](QDateTime date) {
        if (operations_.schedule) operations_.schedule(std::move(date));
    });
}

ChatComposerBarModel::~ChatComposerBarModel() = default;

void ChatComposerBarModel::setDraft(const QString& draft)
{
    // An equal text stops here, so a field that writes back the draft it was just given sets off
    // no further round of signals.
    if (draft_ == draft) return;
    draft_ = draft;
    Q_EMIT draftChanged();
    updateSuggestions();
}

void ChatComposerBarModel::setInputs(Inputs inputs)
{
    if (inputs_ == inputs) return;
    // Compared before the move below overwrites the old members.
    const bool membersChanged = inputs_.mentionMembers != inputs.mentionMembers;
    inputs_ = std::move(inputs);
    // Without members no caret is followed, and nothing is ever suggested.
    if (inputs_.mentionMembers.empty()) caret_.reset();
    // Done before the signal, so that whoever reacts to inputsChanged finds the lifetime button
    // already up to date.
    updateDuration();
    Q_EMIT inputsChanged();
    // Other members can match the same "@" word. Forgetting the query keeps updateSuggestions from
    // taking it for unchanged and leaving the old members on offer.
    if (membersChanged) query_.reset();
    updateSuggestions();
}

void ChatComposerBarModel::setOperations(Operations operations)
{
    operations_ = std::move(operations);
    updateDuration();
    // No input changed, but which controls show depends on the operations, and the parts listen to
    // this signal alone.
    Q_EMIT inputsChanged();
}

void ChatComposerBarModel::updateDuration()
{
    duration_->set<parlume::ConversationTimer>(parlume::conversationTimerPickerOptions(), durationCurrent(),
                                               lifetimeRow_->durationEnabled(), lifetimeOfTimer,
                                               [this](parlume::ConversationTimer timer) {
                                                   if (operations_.applyTimer) operations_.applyTimer(timer);
                                               });
}

void ChatComposerBarModel::setCaret(std::optional<ComposerTextRange> caret)
{
    if (inputs_.mentionMembers.empty() || caret_ == caret) return;
    caret_ = caret;
    updateSuggestions();
}

void ChatComposerBarModel::updateSuggestions()
{
    std::optional<MentionQuery> query;
    // In each of these states the query stays empty, which clears a list already shown.
    if (!inputs_.locked && !inputs_.textLocked && !inputs_.recording && !inputs_.mentionMembers.empty())
        query = mentionQuery(draft_, caret_);
    // The same "@" word at the same place selects the same members: most keystrokes stop here.
    if (query == query_ && (query || suggestions_.isEmpty())) return;
    // The matches are replaced even when the visible list turns out equal below, since pickMention
    // takes its member from them. Both lists keep the same order and the same cut: nine matches
    // leave the first six in each.
    query_ = std::move(query);
    matches_ = query_ ? mentionSuggestions(inputs_.mentionMembers, query_->query) : std::vector<ComposerMention>{};
    if (matches_.size() > std::size_t(maximumSuggestions)) matches_.resize(maximumSuggestions);
    QList<ComposerMentionSuggestion> next;
    for (const auto& member : matches_)
        next.append({member.name, member.handle ? QStringLiteral("@") + *member.handle : QString()});
    if (next == suggestions_) return;
    suggestions_ = std::move(next);
    Q_EMIT suggestionsChanged();
}

std::optional<MessageLifetime> ChatComposerBarModel::lifetimeInForce() const
{
    // The message's own lifetime counts only while the caller offers the choice: with one hour
    // set, a default of one day and no setLifetime, the result is one day.
    if (operations_.setLifetime && inputs_.lifetime) return inputs_.lifetime;
    return inputs_.defaultLifetime;
}

parlume::ConversationTimer ChatComposerBarModel::durationCurrent() const
{
    return inputs_.conversationTimer.value_or(parlume::ConversationTimer::oneWeek);
}

void ChatComposerBarModel::send()
{
    if (sendOptions_->sendEnabled() && operations_.send) operations_.send();
}

void ChatComposerBarModel::sendSilently()
{
    if (sendOptions_->showsSilentEntry()) operations_.sendSilently();
}

void ChatComposerBarModel::chooseLifetime(int index)
{
    if (!operations_.setLifetime) return;
    const QList<MessageLifetime> offered = parlume::messageLifetimePickerOptions();
    // Any negative index clears the message's own lifetime, 0 is the first offered choice, and an
    // index past the end does nothing.
    if (index < 0) {
        operations_.setLifetime(std::nullopt);
    } else if (index < offered.size()) {
        operations_.setLifetime(offered[index]);
    }
}

void ChatComposerBarModel::clearLifetime()
{
    if (lifetimeRow_->enabled() && operations_.setLifetime) operations_.setLifetime(std::nullopt);
}

void ChatComposerBarModel::openSchedule()
{
    if (!sendOptions_->showsScheduleEntry()) return;
    // Only the message's own lifetime is handed over; unlike lifetimeInForce, this does not fall
    // back to the conversation's default.
    scheduleSheet_->open(operations_.setLifetime ? inputs_.lifetime : std::nullopt);
}

void ChatComposerBarModel::cancelReply()
{
    if (reply_->cancelEnabled() && operations_.cancelReply) operations_.cancelReply();
}

void ChatComposerBarModel::removeAttachment()
{
    if (attachment_->removable()) operations_.removeAttachment();
}

void ChatComposerBarModel::pickMention(int index)
{
    if (!query_ || index < 0 || std::size_t(index) >= matches_.size()) return;
    // A copy, because the field's answer to the signal below can change the draft, which rebuilds
    // matches_ before the member is passed to the operation.
    const ComposerMention member = matches_[std::size_t(index)];
    ComposerInsertion insertion;
    insertion.text = QStringLiteral("@") + mentionToken(member) + QStringLiteral(" ");
    insertion.replacement = query_->range;
    Q_EMIT insertionRequested(insertion);
    if (operations_.mention) operations_.mention(member);
}

void ChatComposerBarModel::attachPhoto(DraftAttachment draft)
{
    // The check covers the operation's presence as well as the field's state; a draft that arrives
    // at another time is dropped.
    if (acceptsPastedImages()) operations_.attachPhoto(std::move(draft));
}

bool ChatComposerBarModel::dropFiles(const QList<QUrl>& urls)
{
    return acceptsDrops() && operations_.dropFiles(urls);
}

bool ChatComposerBarModel::attachFiles(const QList<QUrl>& urls)
{
    // Asked again here because the composer may have changed while the chooser was open. An empty
    // choice returns false without reaching the caller.
    return attachment_->attachEnabled() && !urls.isEmpty() && operations_.dropFiles(urls);
}

void ChatComposerBarModel::setChoosingFiles(bool choosing)
{
    if (operations_.choosingFiles) operations_.choosingFiles(choosing);
}

void ChatComposerBarModel::chooseFiles()
{
    if (!attachment_->attachEnabled()) return;
    // While the desktop's chooser covers the conversation, its messages are not taken as read (the
    // view's own dialog says so itself while it shows).
    setChoosingFiles(true);
    FileChooser::choose(
        this, {.title = attachment_->attachTitle(), .folder = attachment_->chooserFolder()},
        [this](const QList<QUrl>& files) { attachFiles(files); }, [this] { Q_EMIT fileDialogWanted(); },
        [this] { setChoosingFiles(false); });
}

} // namespace zelvo

#include "moc_ChatComposerBarModel.cpp"
