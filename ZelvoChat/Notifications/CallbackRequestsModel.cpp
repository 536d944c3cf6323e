/*
 * Keeps the account's call-back requests in step with the relay. run resets the state, then loop
 * reads a snapshot, applies it and waits before reading again. User actions go through perform,
 * one at a time, and are answered with a whole snapshot too, so both paths end in apply, which
 * renews the lists, marks, strip and expiry timer. mutationRevision_ rises with each operation and
 * reset, which lets an answer that was overtaken be recognised and dropped. Operations are refused
 * until a first snapshot has made the model ready.
 */
#include "ZelvoChat/Notifications/CallbackRequestsModel.h"

#include <QCryptographicHash>

#include <algorithm>
#include <cmath>
#include <utility>

#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Build/Logging.h"
#include "ZelvoChat/Events/RelayEvents.h"
#include "ZelvoChat/Notifications/ApplicationEvents.h"
#include "ZelvoChat/Platform/NotificationCenter.h"
#include "ZelvoChat/Sounds/AccountSoundSettings.h"

namespace zelvo {

using parlume::CallbackClient;
using parlume::CallbackRequest;
using parlume::CallbackSnapshot;
using parlume::CallbackUrgency;
using parlume::CancellationToken;

QString callbackContactName(const QUuid& id, const CallbackDirectory& directory)
{
    return directory.contactName(id).value_or(QStringLiteral("Un contact"));
}

// Volume 0 gives "silent" whatever is chosen. A system sound that is set wins at volumes from 1 to
// 99; from 100 on, or without one, the account's own choice is used.
QString callbackSoundName(const AccountSoundSettings& sounds, const parlume::SettingsStore& settings)
{
    const int volume = sounds.volume(SoundSlot::callback);
    if (volume <= 0) return QStringLiteral("silent");
    const QString system = settings.value(QStringLiteral("callback.systemSound"), QString());
    if (!system.isEmpty() && volume < 100) return system;
    return sounds.choice(SoundSlot::callback);
}

// None means that no sound plays, while an empty or unset setting means the default sound.
std::optional<QString> notificationSoundName(const parlume::SettingsStore& settings)
{
    const QString name = settings.value(QStringLiteral("notification.systemSound"), QString());
    if (name == QStringLiteral("silent")) return std::nullopt;
    return name.isEmpty() ? QStringLiteral("default") : name;
}

CallbackRequestsModel::CallbackRequestsModel(ApplicationEvents& events, Environment environment, QObject* parent)
    : QObject(parent), events_(events), environment_(std::move(environment))
{}

CallbackRequestsModel::~CallbackRequestsModel()
{
    // The relay loop, the operations and the expiry wait check a token tied to lifetime_ when they
    // resume, and end there once it is cancelled.
    lifetime_.cancel();
    if (expiry_) expiry_->cancel();
}

CallbackRequestsModel& CallbackRequestsModel::shared()
{
    static auto* instance = new CallbackRequestsModel(ApplicationEvents::shared());
    return *instance;
}

void CallbackRequestsModel::setEnvironment(Environment environment)
{
    environment_ = std::move(environment);
}

void CallbackRequestsModel::registerCategory(NotificationCenter& center)
{
    center.registerCategory(
        notificationKeys::callbackCategory,
        {NotificationAction{notificationKeys::callbackOpenAction, notificationKeys::callbackOpenTitle}});
}

// The scope depends on the token alone, so the same account finds its marks again, yet the token
// does not appear in it: 12 bytes of its SHA-256 digest become 24 hex digits after the prefix.
QString CallbackRequestsModel::scopeFor(const QString& token)
{
    const QByteArray digest = QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256);
    return QStringLiteral("callbacks.seen.") + QString::fromLatin1(digest.first(12).toHex());
}

// The environment may supply its own date; every time comparison in this class goes through here.
QDateTime CallbackRequestsModel::date() const
{
    return environment_.currentDate ? environment_.currentDate() : QDateTime::currentDateTimeUtc();
}

std::int64_t CallbackRequestsModel::second() const
{
    // Rounded down: at 1000.9 the second is 1000, so a request that expires at 1001 still stands.
    return static_cast<std::int64_t>(std::floor(exactSecond()));
}

double CallbackRequestsModel::exactSecond() const
{
    return static_cast<double>(date().toMSecsSinceEpoch()) / 1000.0;
}

namespace {

// The comparison is strict: a request with expiresAt 1000 has ended at second 1000.
std::vector<CallbackRequest> standing(const std::vector<CallbackRequest>& requests, std::int64_t now)
{
    std::vector<CallbackRequest> out;
    std::copy_if(requests.begin(), requests.end(), std::back_inserter(out),
                 [now](const CallbackRequest& request) { return request.expiresAt > now; });
    return out;
}

// The one spelling of an id used as a key in seen_, replies_ and dismissed_; another letter case
// would miss the entries.
QString idText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

std::vector<CallbackRequest> CallbackRequestsModel::activeIncoming(std::optional<std::int64_t> now) const
{
    return standing(snapshot_.incoming, now.value_or(second()));
}

std::vector<CallbackRequest> CallbackRequestsModel::activeOutgoing(std::optional<std::int64_t> now) const
{
    return standing(snapshot_.outgoing, now.value_or(second()));
}

std::optional<CallbackRequest> CallbackRequestsModel::outgoingRequest(const QUuid& peer,
                                                                      std::optional<std::int64_t> now) const
{
    const std::int64_t at = now.value_or(second());
    for (const CallbackRequest& request : snapshot_.outgoing)
        if (request.expiresAt > at && request.callee == peer) return request;
    return std::nullopt;
}

// banner_ holds just an id, looked up at each call, so a request that has expired or left the list
// gives none even before banner_ is cleared.
std::optional<CallbackRequest> CallbackRequestsModel::bannerRequest() const
{
    if (!banner_) return std::nullopt;
    const std::int64_t now = second();
    for (const CallbackRequest& request : snapshot_.incoming)
        if (request.expiresAt > now && request.id == *banner_) return request;
    return std::nullopt;
}

// While a toggle is pending its own contact may be pressed again, even during the relay call,
// because that press merely flips the wish. Other contacts have to wait.
bool CallbackRequestsModel::canToggle(const QUuid& peer) const
{
    if (!ready_) return false;
    if (!pendingToggle_) return !working_;
    return pendingToggle_->peer == peer;
}

std::optional<CallbackUrgency> CallbackRequestsModel::displayedUrgency(const QUuid& peer,
                                                                       std::optional<std::int64_t> now) const
{
    const std::optional<CallbackRequest> current = outgoingRequest(peer, now);
    // The pending wish overrides the snapshot. When a new request is wished for, the urgency shown
    // is occasion, the same that runToggle sends.
    if (pendingToggle_ && pendingToggle_->peer == peer) {
        if (!pendingToggle_->active) return std::nullopt;
        return current ? current->urgency : CallbackUrgency::occasion;
    }
    if (!current) return std::nullopt;
    return current->urgency;
}

void CallbackRequestsModel::setReady(bool ready)
{
    if (ready_ == ready) return;
    ready_ = ready;
    Q_EMIT requestsChanged();
}

void CallbackRequestsModel::setWorking(bool working)
{
    if (working_ == working) return;
    working_ = working;
    Q_EMIT requestsChanged();
}

void CallbackRequestsModel::setPendingToggle(std::optional<PendingToggle> toggle)
{
    if (toggle == pendingToggle_) return;
    pendingToggle_ = std::move(toggle);
    Q_EMIT requestsChanged();
}

void CallbackRequestsModel::setFeedback(std::optional<QString> feedback)
{
    if (feedback == feedback_) return;
    feedback_ = std::move(feedback);
    Q_EMIT feedbackChanged();
}

void CallbackRequestsModel::clearFeedback()
{
    setFeedback(std::nullopt);
}

void CallbackRequestsModel::setBanner(std::optional<QUuid> id)
{
    if (id == banner_) return;
    banner_ = std::move(id);
    Q_EMIT bannerChanged();
}

void CallbackRequestsModel::dismissBanner()
{
    // Read before the strip is cleared, since bannerRequest needs banner_. The generation is part
    // of the key, so a later generation of the same request is not covered by this dismissal.
    if (const std::optional<CallbackRequest> shown = bannerRequest())
        dismissed_.insert(idText(shown->id) + QLatin1Char(':') + QString::number(shown->generation));
    setBanner(std::nullopt);
}

void CallbackRequestsModel::setSnapshot(Snapshot snapshot)
{
    if (snapshot == snapshot_) return;
    snapshot_ = std::move(snapshot);
    Q_EMIT requestsChanged();
}

void CallbackRequestsModel::release(const CallbackDirectory& directory)
{
    // A directory that is no longer the current one must not clear its successor or stop the
    // successor's timer.
    if (directory_ != &directory) return;
    directory_ = nullptr;
    if (expiry_) expiry_->cancel();
    expiry_.reset();
}

void CallbackRequestsModel::reset()
{
    if (expiry_) expiry_->cancel();
    expiry_.reset();
    // Makes an operation still under way stale: it then neither applies its answer nor touches the
    // working flag.
    ++mutationRevision_;
    setReady(false);
    setWorking(false);
    setPendingToggle(std::nullopt);
    setSnapshot({});
    setBanner(std::nullopt);
    setFeedback(std::nullopt);
    dismissed_.clear();
}

QCoro::Task<void> CallbackRequestsModel::run(std::optional<parlume::RelayConfiguration> configuration,
                                             CallbackDirectory& directory, CancellationToken token)
{
    // Set before anything else: a loop from an earlier run compares this with its own
    // configuration and ends when the two differ.
    configuration_ = configuration;
    directory_ = &directory;
    reset();
    std::optional<CallbackClient> client;
    if (configuration) {
        try {
            client.emplace(*configuration);
        } catch (...) {
            client.reset();
        }
    }
    if (!client) {
        // No account, or one whose settings no relay client takes: nothing to follow, silently.
        scope_.clear();
        co_return;
    }
    // Taken before the configuration is moved into the loop below.
    scope_ = scopeFor(configuration->token);
    loadMarks();
    if (environment_.delivery.center) registerCategory(*environment_.delivery.center);
    QCoro::Task<void> following = loop(std::move(*configuration), std::move(*client), directory, token);
    co_await std::move(following);
}

QCoro::Task<void> CallbackRequestsModel::loop(parlume::RelayConfiguration configuration, CallbackClient client,
                                              CallbackDirectory& directory, CancellationToken token)
{
    using Topic = RelayEvents::Topic;
    RelayEvents& events = directory.relayEvents();
    // The events object may go first: nothing here touches it once its lifetime ended.
    const CancellationToken eventsAlive = events.lifetime();
    // Any of three ends stops the loop: the caller's token, the events object or this model.
    token = CancellationToken::combined(CancellationToken::combined(token, eventsAlive), lifetime_.token());
    while (!token.isCancelled() && configuration_ == configuration) {
        // Both revisions are noted before the request goes out, so a change during the read is
        // noticed. The wait at the end starts from this same baseline, not from a later one that
        // would already include the change.
        const RelayEvents::Revisions baseline = events.revisions({Topic::callbacks});
        const std::int64_t revision = mutationRevision_;
        std::exception_ptr failure;
        std::optional<CallbackSnapshot> answer;
        try {
            QCoro::Task<CallbackSnapshot> asking = client.snapshot(token);
            CallbackSnapshot read = co_await guarded(token, std::move(asking));
            answer = std::move(read);
        } catch (...) {
            failure = std::current_exception();
        }
        // Comes before any use of the answer: the configuration may have been replaced during the
        // wait, and the answer would then belong to another account.
        if (token.isCancelled() || configuration_ != configuration) co_return;
        bool forced = false;
        if (answer) {
            // A snapshot read across a change (an operation, an announcement) is older than what
            // the change brings: the operation applies its own, the announcement reads again.
            if (mutationRevision_ == revision && !working_ && events.revisions({Topic::callbacks}) == baseline)
                apply(std::move(*answer));
        } else {
            // A 404 ends the loop for this configuration without a message; other failures are
            // logged and the loop goes on.
            if (parlume::isRelayStatus(failure, {404})) co_return;
            qCInfo(lcShell) << "The call-back requests could not be read; they are read again in a minute";
            forced = true;
        }
        QCoro::Task<void> waiting = events.wait(baseline, fallbackSeconds, forced, token);
        co_await guarded(token, std::move(waiting));
    }
}

// Runs one operation against the relay and returns true just when its answer was applied. It
// starts nothing when the model is not ready, another operation runs or there is no configuration.
QCoro::Task<bool> CallbackRequestsModel::perform(Operation operation)
{
    if (!ready_ || working_ || !configuration_) co_return false;
    // A copy, to compare with configuration_ after the wait, when the member may have changed.
    const parlume::RelayConfiguration configuration = *configuration_;
    std::optional<CallbackClient> client;
    try {
        client.emplace(configuration);
    } catch (...) {
        co_return false;
    }
    // Raised at the start, so a loop read begun earlier no longer matches: it noted 4, finds 5 and
    // drops its answer.
    const std::int64_t revision = ++mutationRevision_;
    setWorking(true);
    setFeedback(std::nullopt);
    const CancellationToken token = lifetime_.token();
    std::optional<CallbackSnapshot> answer;
    std::exception_ptr failure;
    try {
        QCoro::Task<CallbackSnapshot> asking = operation(*client, token);
        CallbackSnapshot read = co_await std::move(asking);
        answer = std::move(read);
    } catch (...) {
        failure = std::current_exception();
    }
    if (token.isCancelled()) co_return false;
    // False when a reset or another configuration came in between; neither the answer nor the
    // failure is then reported.
    const bool current = mutationRevision_ == revision && configuration_ == configuration;
    bool applied = false;
    if (answer && current) {
        apply(std::move(*answer));
        applied = true;
    } else if (failure && current) {
        setFeedback(parlume::isRelayStatus(failure, {404}) ? notSupportedText : failedText);
    }
    // A new configuration reset the state meanwhile: this stale operation leaves it alone.
    if (mutationRevision_ == revision) {
        // Raised a second time for a loop read begun while the operation ran: it noted 5, finds 6
        // and drops its answer, which may predate the operation's effect.
        ++mutationRevision_;
        setWorking(false);
    }
    co_return applied;
}

// The first press records a wish and starts runToggle; another press for the same contact flips
// the wish and leaves the running coroutine to act on it. Presses for another contact are ignored
// meanwhile.
void CallbackRequestsModel::toggleRequest(const QUuid& peer)
{
    if (!ready_) return;
    if (pendingToggle_) {
        if (pendingToggle_->peer != peer) return;
        // Flipped in a copy: setPendingToggle compares with the stored value and would emit
        // nothing if that had been edited in place.
        PendingToggle flipped = *pendingToggle_;
        flipped.active = !flipped.active;
        setPendingToggle(flipped);
        return;
    }
    if (working_) return;
    // The wish is the opposite of what stands now. The fresh id tells this toggle from a later one
    // for the same contact.
    const PendingToggle toggle{QUuid::createUuid(), peer, !outgoingRequest(peer).has_value()};
    // Must come before runToggle, whose loop runs just while this toggle is the pending one.
    setPendingToggle(toggle);
    parlume::detach(runToggle(toggle.id, peer));
}

// Brings the relay to the latest wish. With no request standing, a press sends one; a second press
// during the send flips the wish, so the next round finds a request and cancels it. Two further
// presses cancel out, and the loop ends after the send.
QCoro::Task<void> CallbackRequestsModel::runToggle(QUuid toggle, QUuid peer)
{
    while (pendingToggle_ && pendingToggle_->id == toggle) {
        const std::optional<CallbackRequest> current = outgoingRequest(peer);
        const bool wish = pendingToggle_->active;
        Operation operation;
        // When the list already agrees with the wish there is nothing to ask, and the loop ends.
        if (wish && !current)
            operation = sendOperation(peer, CallbackUrgency::occasion);
        else if (!wish && current)
            operation = cancelOperation(current->id);
        else
            break;
        const bool done = co_await perform(std::move(operation));
        // A failed operation is not tried again, even if the wish changed meanwhile. A toggle
        // cleared by a reset or replaced by another also ends the loop.
        if (!done || !pendingToggle_ || pendingToggle_->id != toggle || pendingToggle_->active == wish) break;
        // Pressed again while the relay answered: the loop carries out the new wish.
    }
    // Clears by id, so a newer toggle that has taken the place is left alone.
    clearPendingToggle(toggle);
}

void CallbackRequestsModel::clearPendingToggle(const QUuid& toggle)
{
    if (pendingToggle_ && pendingToggle_->id == toggle) setPendingToggle(std::nullopt);
}

QCoro::Task<void> CallbackRequestsModel::setUrgency(CallbackRequest request, CallbackUrgency urgency)
{
    // An unset permission counts as refused.
    if (!snapshot_.canSetUrgency.value_or(false)) co_return;
    // activeOutgoing returns its own list, so the entry stays valid while perform waits and
    // replaces snapshot_. A request that has ended meanwhile is not found, and nothing is sent.
    for (const CallbackRequest& sent : activeOutgoing()) {
        if (sent.id != request.id) continue;
        if (sent.urgency == urgency) co_return;
        const bool done = co_await perform(setUrgencyOperation(sent.id, urgency));
        Q_UNUSED(done); // a failure shows through the feedback
        co_return;
    }
}

CallbackRequestsModel::Operation CallbackRequestsModel::sendOperation(QUuid peer, CallbackUrgency urgency)
{
    // The lambda is a coroutine: client and token are parameters and live in its frame, but peer
    // and urgency are captures and live in the function object. That object must outlast the task,
    // and perform holds it until the wait is over. The operations below rely on the same rule.
    return [peer, urgency](CallbackClient client, CancellationToken token) -> QCoro::Task<CallbackSnapshot> {
        CallbackSnapshot answer = co_await client.send(peer, urgency, token);
        co_return answer;
    };
}

CallbackRequestsModel::Operation CallbackRequestsModel::setUrgencyOperation(QUuid id, CallbackUrgency urgency)
{
    return [id, urgency](CallbackClient client, CancellationToken token) -> QCoro::Task<CallbackSnapshot> {
        CallbackSnapshot answer = co_await client.setUrgency(urgency, id, token);
        co_return answer;
    };
}

CallbackRequestsModel::Operation CallbackRequestsModel::replyOperation(QUuid id, parlume::CallbackEstimate estimate,
                                                                       std::optional<QDateTime> eta)
{
    return [id, estimate, eta](CallbackClient client, CancellationToken token) -> QCoro::Task<CallbackSnapshot> {
        CallbackSnapshot answer = co_await client.reply(id, estimate, eta, token);
        co_return answer;
    };
}

CallbackRequestsModel::Operation CallbackRequestsModel::completeOperation(QUuid id)
{
    return [id](CallbackClient client, CancellationToken token) -> QCoro::Task<CallbackSnapshot> {
        CallbackSnapshot answer = co_await client.complete(id, token);
        co_return answer;
    };
}

// Withdrawing a request the relay no longer knows counts as done: its 404 is swallowed and a fresh
// snapshot is returned in place of the answer. Other errors are thrown on to perform, which turns
// them into feedback.
CallbackRequestsModel::Operation CallbackRequestsModel::cancelOperation(QUuid id)
{
    return [id](CallbackClient client, CancellationToken token) -> QCoro::Task<CallbackSnapshot> {
        try {
            CallbackSnapshot answer = co_await client.cancel(id, token);
            co_return answer;
        } catch (...) {
            if (!parlume::isRelayStatus(std::current_exception(), {404})) throw;
        }
        // Stands outside the handler because C++ does not allow co_await inside a catch block.
        CallbackSnapshot fresh = co_await client.snapshot(token);
        co_return fresh;
    };
}

// Each new snapshot ends up here, from the loop, from an operation or from the expiry timer. The
// lists and the ready flag are set first, so whatever follows already sees the new state.
void CallbackRequestsModel::apply(Snapshot snapshot)
{
    const std::int64_t now = second();
    setSnapshot(std::move(snapshot));
    setReady(true);
    // The exchange empties the member before the call, so one pending peer is asked for once.
    if (pendingCancelledPeer_) askForConversation(*std::exchange(pendingCancelledPeer_, std::nullopt));
    // A copy, so the lists walked below stay unchanged even if a slot reached through a signal
    // replaces snapshot_.
    const Snapshot current = snapshot_;
    notifyCancellations(current.cancellations.value_or(std::vector<parlume::CallbackCancellation>{}));
    resolvePendingNotification(current);
    // Only standing requests count: one the relay still lists after its end is neither new nor shown.
    const std::vector<CallbackRequest> incoming = standing(current.incoming, now);
    for (const CallbackRequest& request : incoming) {
        const QString key = idText(request.id);
        const auto mark = seen_.find(key);
        // A request counts as new once per generation: with mark 2, generation 2 is skipped and
        // generation 3 is considered again.
        if (mark != seen_.end() && mark->second >= request.generation) continue;
        seen_[key] = request.generation;
        // A request already answered is still marked above, but not considered as new.
        if (!request.replyAt) considerIncoming(request);
    }
    for (const CallbackRequest& request : current.outgoing)
        considerAnswer(request);
    // The marks of requests the relay no longer lists go.
    std::set<QString> listed;
    // Built from the full list, not the standing one, so a request that has ended but is still
    // listed keeps its mark.
    for (const CallbackRequest& request : current.incoming)
        listed.insert(idText(request.id));
    std::erase_if(seen_, [&](const auto& mark) { return !listed.contains(mark.first); });
    storeMarks(QString(), seen_, storedSeen_);
    listed.clear();
    for (const CallbackRequest& request : current.outgoing)
        listed.insert(idText(request.id));
    // The same clean-up for the outgoing side, where the set now holds the outgoing ids.
    std::erase_if(replies_, [&](const auto& reply) { return !listed.contains(reply.first); });
    storeReplies();
    // The strip goes when its request has ended, has left the list or has been answered.
    if (banner_ && std::none_of(incoming.begin(), incoming.end(), [&](const CallbackRequest& request) {
            return request.id == *banner_ && !request.replyAt;
        }))
        setBanner(std::nullopt);
    scheduleExpiry(current);
}

// Keeps at most one timer, set for the earliest end among both lists. Since apply calls this each
// time, the timer follows every change, and with nothing standing there is none.
void CallbackRequestsModel::scheduleExpiry(const Snapshot& snapshot)
{
    if (expiry_) expiry_->cancel();
    expiry_.reset();
    const std::int64_t now = second();
    std::optional<std::int64_t> earliest;
    for (const auto* list : {&snapshot.incoming, &snapshot.outgoing})
        for (const CallbackRequest& request : *list)
            if (request.expiresAt > now && (!earliest || request.expiresAt < *earliest)) earliest = request.expiresAt;
    if (!earliest) return;
    // Uses the exact time, so at 1000.25 an end at 1060 waits 59.75 s. The wait is at least one
    // second: at 1000.4 an end at 1001 would give 0.6 and becomes 1, which also keeps a wake that
    // comes too early from rescheduling in quick succession.
    const double wait = std::max(static_cast<double>(*earliest) - exactSecond(), 1.0);
    expiry_ = std::make_unique<parlume::CancellationSource>();
    const auto delay =
        std::chrono::duration_cast<parlume::ContinuousClock::Duration>(std::chrono::duration<double>(wait));
    // Ends either when a later schedule cancels expiry_ or when the model goes.
    parlume::detach(expireAfter(delay, CancellationToken::combined(expiry_->token(), lifetime_.token())));
}

QCoro::Task<void> CallbackRequestsModel::expireAfter(parlume::ContinuousClock::Duration delay, CancellationToken token)
{
    parlume::ContinuousClock& clock = environment_.clock ? *environment_.clock : parlume::ContinuousClock::system();
    const bool slept = co_await clock.trySleep(delay, token);
    // A cancelled wait must not apply anything, as a newer snapshot may have set its own timer.
    // Otherwise apply gets the shortened lists and sets the timer for the next end, so ends follow
    // one another without a repeating timer.
    if (!slept || token.isCancelled()) co_return;
    // The ended requests leave the lists, the marks and the strip without asking the relay.
    apply({activeIncoming(), activeOutgoing(), snapshot_.canSetUrgency, snapshot_.cancellations});
}

} // namespace zelvo

#include "moc_CallbackRequestsModel.cpp"
