/*
 * Builds the model, wires its sender's signals to its own and holds the setters through which the
 * published state changes. A setter stores the new value first and emits its signal last, so a
 * slot that reads the state back sees the new value. Setters of single values stay silent when
 * nothing changed, while those that replace a message, call, visit, preview or decoration list
 * announce each assignment. Whether a send is possible is derived rather than stored, so it is
 * computed again after changes of the draft text, of sending and of the pending envelope, and
 * compared with the last known answer.
 */
#include "ZelvoChat/Conversation/ConversationModel.h"

#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Errors/TransportError.h"
#include "ZelvoChat/Conversation/ConversationTranscript.h"

#include <algorithm>
#include <chrono>

namespace zelvo {

using parlume::CancellationSource;
using parlume::CancellationToken;

// The initialisers follow the declaration order of the members: `clock_` binds to a clock taken
// from `environment_`, which must therefore be declared, and so filled, before it. The draft and
// the transcript list are children of the model, which deletes them.
ConversationModel::ConversationModel(parlume::RelayConfiguration configuration, parlume::RelayClient client,
                                     parlume::DeviceIdentity identity, std::int64_t removedThrough,
                                     std::optional<std::int64_t> removedAt, HistoryProvider history,
                                     Environment environment, QObject* parent)
    : QObject(parent), configuration_(std::move(configuration)), client_(std::move(client)),
      identity_(std::move(identity)), history_(std::move(history)), environment_(std::move(environment)),
      clock_(environment_.clock ? *environment_.clock : Clock::system()), removedThrough_(removedThrough),
      removedAt_(removedAt), composerDraft_(new ConversationDraft(this)), transcript_(new ConversationTranscript(this))
{
    // Both cursors start at the removal mark instead of zero, so a conversation removed through
    // sequence 120 begins at 120.
    state_.hippieCursor = removedThrough;
    state_.sequence = removedThrough;
    connect(composerDraft_, &ConversationDraft::textChanged, this, &ConversationModel::canSendMayHaveChanged);
    connect(&sender_, &ConversationSender::sendingChanged, this, [this] {
        Q_EMIT sendingChanged();
        canSendMayHaveChanged();
    });
    connect(&sender_, &ConversationSender::pendingChanged, this, [this] {
        Q_EMIT pendingChanged();
        canSendMayHaveChanged();
    });
    connect(&sender_, &ConversationSender::sendErrorChanged, this, &ConversationModel::sendErrorChanged);
    connect(&sender_, &ConversationSender::scheduleRevisionChanged, this, &ConversationModel::scheduleRevisionChanged);
    // Takes the starting value once everything is wired, so the first later check compares with a
    // real answer and not with the default false.
    lastCanSend_ = canSend();
}

// Runs before any member is destroyed, so the coroutines and the expiry wait are cancelled while
// the state and parts they use still exist.
ConversationModel::~ConversationModel()
{
    lifetime_.cancel();
    expiry_.cancel();
}

// Defined here because the conversion to QObject needs the full ConversationTranscript type, which
// the header only declares.
QObject* ConversationModel::transcriptObject() const
{
    return transcript_;
}

QDateTime ConversationModel::now() const
{
    return environment_.currentDate ? environment_.currentDate() : QDateTime::currentDateTimeUtc();
}

// ----- Order and counters ---------------------------------------------------------------------

void sortBySequence(std::vector<ConversationModel::Message>& messages)
{
    // The sort is stable: messages with equal sequences keep the order they came in.
    std::stable_sort(messages.begin(), messages.end(), [](const ConversationMessage& a, const ConversationMessage& b) {
        return a.sequence < b.sequence;
    });
}

// Adds in unsigned arithmetic because overflow of a signed integer is undefined; the highest
// 64-bit value is followed by the lowest one.
std::int64_t nextRevision(std::int64_t revision)
{
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(revision) + 1u);
}

// ----- Published state ------------------------------------------------------------------------

void ConversationModel::setMessages(std::vector<Message> messages, std::size_t keptPrefix)
{
    // The transcript holds the messages last published (a caller may have moved from
    // `state_.messages` to build the new list).
    keptPrefix = std::min({keptPrefix, transcript_->heldCount(), messages.size()});
    // Two levels of optional: the outer one empty means the earliest expiry is unknown, the inner
    // one empty means it is known that no message expires. Without a kept prefix the old answer
    // vouches for nothing and is forgotten. With one, only the new rows are compared: 40 held, a
    // prefix of 40 and 42 given looks at two messages.
    if (keptPrefix == 0 || !earliestMessageExpiry_) {
        earliestMessageExpiry_.reset();
    } else {
        std::optional<QDateTime>& earliest = *earliestMessageExpiry_;
        for (auto message = messages.begin() + static_cast<std::ptrdiff_t>(keptPrefix); message != messages.end();
             ++message)
            if (message->expiresAt && (!earliest || *message->expiresAt < *earliest)) earliest = message->expiresAt;
    }
    state_.messages = std::move(messages);
    transcript_->update(state_.messages, keptPrefix);
    state_.messageRevision = nextRevision(state_.messageRevision);
    Q_EMIT messagesChanged();
}

void ConversationModel::setMissedCalls(std::vector<parlume::MissedCall> calls)
{
    // Missed calls and visits share one revision, so a cache keyed on it is renewed by a change of
    // either.
    state_.missedCalls = std::move(calls);
    state_.transcriptEventsRevision = nextRevision(state_.transcriptEventsRevision);
    Q_EMIT missedCallsChanged();
}

// The relay's list, without the calls the user removed with the conversation.
void ConversationModel::applyMissedCalls(std::vector<parlume::MissedCall> calls)
{
    // The bound is inclusive: with a removal at 1000, a call missed at 1000 goes and one at 1001
    // stays. Filtering comes before the comparison below, so a list that differs only by removed
    // calls counts as unchanged.
    std::erase_if(calls,
                  [this](const parlume::MissedCall& call) { return removedAt_ && call.missedAt <= *removedAt_; });
    if (calls == state_.missedCalls) return;
    setMissedCalls(std::move(calls));
    // The new list may bring calls that are already expired or that expire sooner than anything
    // held.
    pruneExpired();
}

void ConversationModel::setHippieVisits(std::vector<parlume::HippieVisit> visits)
{
    state_.hippieVisits = std::move(visits);
    state_.transcriptEventsRevision = nextRevision(state_.transcriptEventsRevision);
    Q_EMIT hippieVisitsChanged();
}

void ConversationModel::setOutgoingText(std::vector<OutgoingTextPreview> previews)
{
    state_.outgoingText = std::move(previews);
    Q_EMIT outgoingTextChanged();
}

void ConversationModel::setDecorations(std::map<QUuid, MessageDecorations> decorations)
{
    state_.decorations = std::move(decorations);
    Q_EMIT decorationsChanged();
}

void ConversationModel::setReceiving(bool receiving)
{
    if (state_.receiving == receiving) return;
    state_.receiving = receiving;
    Q_EMIT receivingChanged();
}

void ConversationModel::canSendMayHaveChanged()
{
    if (canSend() != lastCanSend_) {
        lastCanSend_ = canSend();
        Q_EMIT canSendChanged();
    }
}

void ConversationModel::setTranscriptLocalSend(std::optional<QUuid> id)
{
    if (state_.transcriptLocalSend == id) return;
    state_.transcriptLocalSend = id;
    Q_EMIT transcriptLocalSendChanged();
}

void ConversationModel::addUnreadable()
{
    ++state_.unreadable;
    Q_EMIT unreadableChanged();
}

void ConversationModel::setTimer(std::optional<parlume::ConversationTimer> timer)
{
    if (state_.timer == timer) return;
    state_.timer = timer;
    Q_EMIT timerChanged();
}

void ConversationModel::setDraftLifetime(std::optional<parlume::MessageLifetime> lifetime)
{
    if (state_.draftLifetime == lifetime) return;
    state_.draftLifetime = lifetime;
    Q_EMIT draftLifetimeChanged();
}

void ConversationModel::setReplyTo(std::optional<QUuid> replyTo)
{
    if (state_.replyTo != replyTo) {
        state_.replyTo = replyTo;
        Q_EMIT replyToChanged();
    }
    // Runs even when the target stays the same, so setting a reply target always clears the
    // excerpt.
    setReplyExcerpt(std::nullopt);
}

void ConversationModel::setReplyExcerpt(std::optional<QString> excerpt)
{
    if (state_.replyExcerpt == excerpt) return;
    state_.replyExcerpt = std::move(excerpt);
    Q_EMIT replyExcerptChanged();
}

// ----- Previews -------------------------------------------------------------------------------

void ConversationModel::dropPreviews(const std::set<QUuid>& ids)
{
    if (state_.outgoingText.empty()) return;
    const auto matches = [&](const OutgoingTextPreview& preview) { return ids.contains(preview.message.id); };
    // Leaves before anything is copied or announced when no preview is concerned.
    if (std::none_of(state_.outgoingText.begin(), state_.outgoingText.end(), matches)) return;
    std::vector<OutgoingTextPreview> kept;
    kept.reserve(state_.outgoingText.size());
    std::copy_if(state_.outgoingText.begin(), state_.outgoingText.end(), std::back_inserter(kept),
                 [&](const OutgoingTextPreview& preview) { return !matches(preview); });
    setOutgoingText(std::move(kept));
}

void ConversationModel::markAccepted(const QUuid& id)
{
    for (auto& preview : state_.outgoingText) {
        if (preview.message.id != id) continue;
        preview.accepted = true;
        // The flag is changed in place, without `setOutgoingText`, so the signal is sent here. The
        // loop ends right after it and never goes on over a list that a slot may have replaced. An
        // unknown id announces nothing.
        Q_EMIT outgoingTextChanged();
        return;
    }
}

std::optional<QString> ConversationModel::pollingErrorDescription() const
{
    // Rethrowing a null pointer is undefined, so the case without an error must leave first.
    if (!pollingError_) return std::nullopt;
    try {
        // An exception_ptr does not reveal its type; throwing it again lets the handlers choose
        // the text. A MessagingError brings its own, a TransportError reads as an unreachable
        // relay, and anything else as an unexpected answer.
        std::rethrow_exception(pollingError_);
    } catch (const parlume::MessagingError& error) {
        return error.description();
    } catch (const parlume::TransportError&) {
        return QStringLiteral("Le relais est injoignable. Réessaie dans un instant.");
    } catch (...) {
        return QStringLiteral("Le relais a répondu de façon inattendue.");
    }
}

void ConversationModel::setPollingError(std::exception_ptr error)
{
    // Only clearing an error that is already clear is silent. Two errors are not compared, so the
    // same failure twice in a row is announced twice.
    if (!pollingError_ && !error) return;
    pollingError_ = std::move(error);
    Q_EMIT pollingErrorChanged();
}

} // namespace zelvo

#include "moc_ConversationModel.cpp"
