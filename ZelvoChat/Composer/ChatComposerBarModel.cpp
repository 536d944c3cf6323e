#include "ZelvoChat/Composer/ChatComposerBarModel.h"

#include "ZelvoChat/Composer/ConversationDurationButton.h"

#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Attachments/DefaultSaveFolders.h"
#include "ZelvoChat/Build/SymbolIcon.h"
#include "ZelvoChat/Composer/ScheduleSendSheetModel.h"
#include "ZelvoChat/Composer/ScheduledSendsModel.h"
#include "ZelvoChat/Platform/FileChooser.h"

namespace zelvo {

using parlume::MessageLifetime;

QString ComposerReplyPreview::title() const
{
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

ChatComposerBarModel::ChatComposerBarModel(ScheduledSendsModel* scheduled, std::function<QDateTime()> currentDate,
                                           QObject* parent)
    : QObject(parent), scheduledSends_(scheduled),
      scheduleSheet_(new ScheduleSendSheetModel(std::move(currentDate), this)),
      duration_(new ConversationDurationButton(false, this))
{
    scheduledSends_->setParent(this);
    updateDuration();
    scheduleSheet_->setConfirm([this](QDateTime date) {
        if (operations_.schedule) operations_.schedule(std::move(date));
    });
}

ChatComposerBarModel::~ChatComposerBarModel() = default;

void ChatComposerBarModel::setSettings(parlume::SettingsStore* settings)
{
    if (settings_) disconnect(settings_, nullptr, this, nullptr);
    settings_ = settings;
    if (settings_) {
        connect(settings_, &parlume::SettingsStore::changed, this, [this](const QString& key) {
            if (key == continuousSpellingKey || key == automaticSpellingKey) Q_EMIT spellingChanged();
        });
    }
    Q_EMIT spellingChanged();
}

bool ChatComposerBarModel::continuousSpelling() const
{
    return !settings_ || settings_->value(continuousSpellingKey, true);
}

void ChatComposerBarModel::setContinuousSpelling(bool on)
{
    if (settings_) settings_->setValue(continuousSpellingKey, on);
}

bool ChatComposerBarModel::automaticCorrection() const
{
    return !settings_ || settings_->value(automaticSpellingKey, true);
}

void ChatComposerBarModel::setAutomaticCorrection(bool on)
{
    if (settings_) settings_->setValue(automaticSpellingKey, on);
}

void ChatComposerBarModel::setDraft(const QString& draft)
{
    if (draft_ == draft) return;
    draft_ = draft;
    Q_EMIT draftChanged();
    updateSuggestions();
}

void ChatComposerBarModel::setInputs(Inputs inputs)
{
    if (inputs_ == inputs) return;
    const bool membersChanged = inputs_.mentionMembers != inputs.mentionMembers;
    inputs_ = std::move(inputs);
    // Without members no caret is followed, and nothing is ever suggested.
    if (inputs_.mentionMembers.empty()) caret_.reset();
    updateDuration();
    Q_EMIT inputsChanged();
    if (membersChanged) query_.reset();
    updateSuggestions();
}

void ChatComposerBarModel::setOperations(Operations operations)
{
    operations_ = std::move(operations);
    updateDuration();
    Q_EMIT inputsChanged();
}

void ChatComposerBarModel::updateDuration()
{
    duration_->set<parlume::ConversationTimer>(parlume::conversationTimerPickerOptions(), durationCurrent(),
                                               durationEnabled(), lifetimeOfTimer,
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
    if (!inputs_.locked && !inputs_.textLocked && !inputs_.recording && !inputs_.mentionMembers.empty())
        query = mentionQuery(draft_, caret_);
    // The same "@" word at the same place selects the same members: most keystrokes stop here.
    if (query == query_ && (query || suggestions_.isEmpty())) return;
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
    if (operations_.setLifetime && inputs_.lifetime) return inputs_.lifetime;
    return inputs_.defaultLifetime;
}

QString ChatComposerBarModel::placeholder() const
{
    const auto lifetime = lifetimeInForce();
    if (inputs_.editingMessage || !lifetime) return QStringLiteral("Message");
    return QStringLiteral("Message (") + lifetimeShortName(*lifetime) + QStringLiteral(")");
}

double ChatComposerBarModel::textOpacity() const
{
    const auto lifetime = lifetimeInForce();
    if (inputs_.reduceTransparency || inputs_.editingMessage || !lifetime) return 1;
    if (*lifetime == MessageLifetime::oneMinute) return 0.5;
    if (*lifetime == MessageLifetime::oneHour) return 0.75;
    return 1;
}

double ChatComposerBarModel::backgroundTint() const
{
    if (!showsLifetimeStroke() || inputs_.reduceTransparency) return 0;
    switch (*lifetimeInForce()) {
    case MessageLifetime::oneMinute:
        return 0.09;
    case MessageLifetime::fiveMinutes:
        return 0.18;
    case MessageLifetime::oneHour:
        return 0.31;
    case MessageLifetime::oneDay:
    case MessageLifetime::thirtyHours:
        return 0.57;
    case MessageLifetime::oneWeek:
        return 0.82;
    case MessageLifetime::permanent:
        return 0;
    }
    return 0;
}

QString ChatComposerBarModel::lifetimeRowText() const
{
    return inputs_.lifetime ? lifetimeRowPrefix + parlume::label(*inputs_.lifetime) : QString();
}

QString ChatComposerBarModel::replyTitle() const
{
    return inputs_.replyPreview ? inputs_.replyPreview->title() : QString();
}

QString ChatComposerBarModel::replyExcerpt() const
{
    return inputs_.replyPreview ? inputs_.replyPreview->shownExcerpt() : QString();
}

QString ChatComposerBarModel::replyAccessibleExcerpt() const
{
    return inputs_.replyPreview ? inputs_.replyPreview->excerpt : QString();
}

QString ChatComposerBarModel::replyCancelName() const
{
    return inputs_.replyPreview ? inputs_.replyPreview->cancelName() : QString();
}

void ChatComposerBarModel::setReplyPhoto(QuotedPhotoPreviewModel* photo)
{
    if (photo == replyPhoto_) return;
    replyPhoto_ = photo;
    Q_EMIT replyPhotoChanged();
}

QUrl ChatComposerBarModel::replyIcon() const
{
    return inputs_.replyPreview ? symbolIcon(inputs_.replyPreview->symbol()) : QUrl();
}

QUrl ChatComposerBarModel::sendIcon() const
{
    if (inputs_.locked) return symbolIcon(QStringLiteral("arrow.clockwise"));
    if (inputs_.editingMessage) return symbolIcon(QStringLiteral("checkmark"));
    return symbolIcon(QStringLiteral("paperplane.fill"));
}

QString ChatComposerBarModel::sendAccessibleName() const
{
    if (inputs_.isSending) return QStringLiteral("Envoi en cours");
    if (inputs_.editingMessage) return QStringLiteral("Enregistrer la modification");
    if (inputs_.locked) return QStringLiteral("Réessayer");
    return QStringLiteral("Envoyer");
}

QString ChatComposerBarModel::sendTooltip() const
{
    if (inputs_.editingMessage) return QStringLiteral("Enregistrer la modification");
    if ((!operations_.schedule && !operations_.sendSilently) || inputs_.locked) return QStringLiteral("Envoyer");
    return QStringLiteral("Clic droit pour les options d’envoi");
}

bool ChatComposerBarModel::showsSilentEntry() const
{
    return !inputs_.locked && inputs_.canSend && !inputs_.isSending && operations_.sendSilently;
}

bool ChatComposerBarModel::showsLifetimeMenu() const
{
    return !inputs_.locked && inputs_.canSend && operations_.setLifetime;
}

bool ChatComposerBarModel::showsScheduleEntry() const
{
    return !inputs_.locked && inputs_.canSend && operations_.schedule;
}

QList<ComposerLifetimeChoice> ChatComposerBarModel::lifetimeChoices() const
{
    QList<ComposerLifetimeChoice> choices;
    choices.append({conversationLifetimeText,
                    symbolIcon(inputs_.lifetime ? QStringLiteral("timer") : QStringLiteral("checkmark")),
                    !inputs_.lifetime});
    for (const MessageLifetime lifetime : parlume::messageLifetimePickerOptions()) {
        const bool checked = inputs_.lifetime == lifetime;
        const QString symbol = checked                                  ? QStringLiteral("checkmark")
                               : lifetime == MessageLifetime::permanent ? QStringLiteral("infinity")
                                                                        : QStringLiteral("clock");
        choices.append({parlume::label(lifetime), symbolIcon(symbol), checked});
    }
    return choices;
}

parlume::ConversationTimer ChatComposerBarModel::durationCurrent() const
{
    return inputs_.conversationTimer.value_or(parlume::ConversationTimer::oneWeek);
}

void ChatComposerBarModel::send()
{
    if (sendEnabled() && operations_.send) operations_.send();
}

void ChatComposerBarModel::sendSilently()
{
    if (showsSilentEntry()) operations_.sendSilently();
}

void ChatComposerBarModel::chooseLifetime(int index)
{
    if (!operations_.setLifetime) return;
    const QList<MessageLifetime> offered = parlume::messageLifetimePickerOptions();
    if (index < 0) {
        operations_.setLifetime(std::nullopt);
    } else if (index < offered.size()) {
        operations_.setLifetime(offered[index]);
    }
}

void ChatComposerBarModel::clearLifetime()
{
    if (lifetimeRowEnabled() && operations_.setLifetime) operations_.setLifetime(std::nullopt);
}

void ChatComposerBarModel::openSchedule()
{
    if (!showsScheduleEntry()) return;
    scheduleSheet_->open(operations_.setLifetime ? inputs_.lifetime : std::nullopt);
}

void ChatComposerBarModel::cancelReply()
{
    if (replyCancelEnabled() && operations_.cancelReply) operations_.cancelReply();
}

void ChatComposerBarModel::removeAttachment()
{
    if (attachmentRemovable()) operations_.removeAttachment();
}

void ChatComposerBarModel::pickMention(int index)
{
    if (!query_ || index < 0 || std::size_t(index) >= matches_.size()) return;
    const ComposerMention member = matches_[std::size_t(index)];
    ComposerInsertion insertion;
    insertion.text = QStringLiteral("@") + mentionToken(member) + QStringLiteral(" ");
    insertion.replacement = query_->range;
    Q_EMIT insertionRequested(insertion);
    if (operations_.mention) operations_.mention(member);
}

void ChatComposerBarModel::attachPhoto(DraftAttachment draft)
{
    if (acceptsPastedImages()) operations_.attachPhoto(std::move(draft));
}

bool ChatComposerBarModel::dropFiles(const QList<QUrl>& urls)
{
    return acceptsDrops() && operations_.dropFiles(urls);
}

bool ChatComposerBarModel::attachFiles(const QList<QUrl>& urls)
{
    return attachEnabled() && !urls.isEmpty() && operations_.dropFiles(urls);
}

void ChatComposerBarModel::setChoosingFiles(bool choosing)
{
    if (operations_.choosingFiles) operations_.choosingFiles(choosing);
}

void ChatComposerBarModel::chooseFiles()
{
    if (!attachEnabled()) return;
    // While the desktop's chooser covers the conversation, its messages are not taken as read (the
    // view's own dialog says so itself while it shows).
    setChoosingFiles(true);
    FileChooser::choose(
        this, {.title = attachTitle(), .folder = chooserFolder()},
        [this](const QList<QUrl>& files) { attachFiles(files); }, [this] { Q_EMIT fileDialogWanted(); },
        [this] { setChoosingFiles(false); });
}

QUrl ChatComposerBarModel::chooserFolder() const
{
    return zelvo::chooserFolder(documentsFolder());
}

} // namespace zelvo

#include "moc_ChatComposerBarModel.cpp"
