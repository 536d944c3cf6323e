#include "ZelvoChat/Events/TypingState.h"

#include <algorithm>

#include "ParlumeCore/Async/Completion.h"
#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Errors/MessagingError.h"

namespace zelvo {

using namespace std::chrono_literals;
using parlume::CancellationSource;

namespace {

constexpr TypingState::Clock::Duration reportInterval = 4s;
// Past this the relay lets a typing report lapse on its own.
constexpr TypingState::Clock::Duration stopWindow = 7s;

} // namespace

struct TypingState::Report {
    CancellationSource source;
    parlume::Completion<> finished;
};

TypingState::TypingState(Clock& clock, QObject* parent) : QObject(parent), clock_(&clock) {}

TypingState::~TypingState()
{
    lifetime_.cancel();
    cancelTypingUpdate();
    if (typingRequest_) typingRequest_->source.cancel();
}

// ----- Outgoing ----------------------------------------------------------------------------------

bool TypingState::isSendingTyping() const
{
    return typingRequest_ && !typingRequest_->finished.isDone();
}

void TypingState::setTyping(const QUuid& chat, const parlume::RelayConfiguration& configuration, TypingOptions options,
                            bool streamConnected)
{
    if (!supportsTyping_) return;
    const TypingDraft draft{chat, options.group};
    const Instant now = clock_->now();
    if (options.active) {
        if (!streamConnected) return; // the relay could not pass it on anyway
        if (draft_ == draft && draftSentAt_ && now - *draftSentAt_ < reportInterval) return;
        draft_ = draft;
        draftSentAt_ = now;
    } else {
        if (!draft_ || *draft_ != draft || !draftSentAt_) return;
        const Instant sentAt = *draftSentAt_;
        draft_.reset();
        draftSentAt_.reset();
        if (now - sentAt >= stopWindow) return;
    }
    sendReport(chat, options, now, configuration);
}

void TypingState::sendReport(const QUuid& chat, TypingOptions options, Instant madeAt,
                             const parlume::RelayConfiguration& configuration)
{
    std::optional<parlume::TypingClient> client;
    try {
        client.emplace(configuration);
    } catch (const parlume::MessagingError&) {
        return;
    }
    auto previous = std::move(typingRequest_);
    typingRequest_ = std::make_shared<Report>();
    reportTask(std::move(*client), std::move(previous), typingRequest_, chat, options, madeAt, round_);
}

QCoro::Task<void> TypingState::reportTask(parlume::TypingClient client, std::shared_ptr<Report> previous,
                                          std::shared_ptr<Report> report, QUuid chat, TypingOptions options,
                                          Instant madeAt, std::uint64_t round)
{
    struct Finish {
        std::shared_ptr<Report> report;
        ~Finish() { report->finished.resolve(); }
    } finish{report};
    const parlume::CancellationToken token =
        parlume::CancellationToken::combined(report->source.token(), lifetime_.token());
    try {
        // One request at a time, in the order the user produced them.
        if (previous) {
            co_await parlume::guarded(token, previous->finished);
            previous.reset();
        }
        if (token.isCancelled() || !supportsTyping_ || round_ != round) co_return;
        // A typing report that waited too long behind the previous one is stale; a stop never is.
        if (options.active && clock_->now() - madeAt >= reportInterval) co_return;
        try {
            co_await parlume::guarded(token, client.send(chat, options.group, options.active, token));
        } catch (const parlume::MessagingError& error) {
            if (error.isRelayStatus(404)) supportsTyping_ = false;
        }
    } catch (const std::exception&) {
        // A lost report is simply lost: the next keystroke sends a fresh one. Cancelled, it ends
        // here too, without touching the object.
    }
}

void TypingState::startOver()
{
    ++round_;
    if (typingRequest_) {
        typingRequest_->source.cancel();
        typingRequest_.reset();
    }
    draft_.reset();
    draftSentAt_.reset();
    supportsTyping_ = true;
    applyTypingState({});
}

// ----- Incoming ----------------------------------------------------------------------------------

QVariantMap TypingState::typingPhraseMap() const
{
    QVariantMap result;
    for (const auto& [chat, participants] : typingPhrases_) {
        QVariantMap inner;
        for (const auto& [participant, phrase] : participants)
            inner.insert(parlume::uuidText(participant), phrase);
        result.insert(parlume::uuidText(chat), inner);
    }
    return result;
}

void TypingState::cancelTypingUpdate()
{
    if (typingUpdate_) {
        typingUpdate_->cancel();
        typingUpdate_.reset();
    }
}

void TypingState::applyTypingState(const QStringList& entries)
{
    const Instant now = clock_->now();
    SessionMap sessions;
    for (const QString& entry : entries) {
        const QStringList fields = entry.split(QLatin1Char(':'), Qt::SkipEmptyParts);
        if (fields.size() != 3) continue;
        const auto milliseconds = parlume::parseDecimalStrict(fields[0]);
        if (!milliseconds || *milliseconds < 1 || *milliseconds > longestEntryMilliseconds) continue;
        const auto chat = parlume::parseUuidStrict(QStringView(fields[1]));
        const auto participant = parlume::parseUuidStrict(QStringView(fields[2]));
        if (!chat || !participant) continue;
        const Instant end = now + std::chrono::milliseconds(*milliseconds);

        std::optional<Session> session;
        if (const auto c = typingSessions_.find(*chat); c != typingSessions_.end()) {
            if (const auto p = c->second.find(*participant); p != c->second.end()) session = p->second;
        }
        if (session) {
            session->extend(now, end);
        } else {
            session.emplace(now, end);
        }
        sessions[*chat].insert_or_assign(*participant, std::move(*session));
    }
    // The list is complete: whoever it leaves out has stopped.
    typingSessions_ = std::move(sessions);
    cancelTypingUpdate();
    if (const auto next = refreshTyping(now)) {
        typingUpdate_ = std::make_shared<CancellationSource>();
        typingUpdateLoop(*next, typingUpdate_->token());
    }
}

QCoro::Task<void> TypingState::typingUpdateLoop(Instant due, parlume::CancellationToken cancellation)
{
    const auto token = parlume::CancellationToken::combined(cancellation, lifetime_.token());
    const auto source = typingUpdate_;
    for (;;) {
        // A sleep that ends as its token fires may still say it slept: the token decides.
        const bool slept = co_await clock_->trySleepUntil(due, token);
        if (!slept || token.isCancelled()) co_return;
        const auto next = refreshTyping(clock_->now());
        if (!next) {
            if (typingUpdate_ == source) typingUpdate_.reset();
            co_return;
        }
        due = *next;
    }
}

std::optional<TypingState::Instant> TypingState::refreshTyping(Instant now)
{
    std::optional<Instant> next;
    for (auto chat = typingSessions_.begin(); chat != typingSessions_.end();) {
        auto& participants = chat->second;
        for (auto participant = participants.begin(); participant != participants.end();) {
            if (const auto due = participant->second.advance(now)) {
                next = next ? std::min(*next, *due) : *due;
                ++participant;
            } else {
                participant = participants.erase(participant);
            }
        }
        chat = participants.empty() ? typingSessions_.erase(chat) : std::next(chat);
    }

    PhraseMap phrases;
    for (const auto& [chat, participants] : typingSessions_) {
        auto& inner = phrases[chat];
        for (const auto& [participant, session] : participants)
            inner.emplace(participant, session.phrase);
    }
    if (phrases != typingPhrases_) {
        typingPhrases_ = std::move(phrases);
        Q_EMIT typingPhrasesChanged();
    }
    return next;
}

} // namespace zelvo

#include "moc_TypingState.cpp"
