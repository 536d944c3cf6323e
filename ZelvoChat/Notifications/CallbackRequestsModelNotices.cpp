// The marks of what was already told, and the notifications a snapshot brings.

#include <algorithm>

#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Notifications/ApplicationEvents.h"
#include "ZelvoChat/Notifications/CallbackRequestsModel.h"

namespace zelvo {

using parlume::CallbackCancellation;
using parlume::CallbackRequest;
using parlume::CallbackUrgency;

namespace {

// Marks, dismissals and notification data all compare or carry ids as text, so they need this one
// spelling: upper case, without braces. Another spelling of the same id would not match a mark
// already stored.
QString idText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// A stored map of text to integers; anything else (another type, a value that is no integer)
// reads as no marks at all.
std::map<QString, std::int64_t> readMarks(const parlume::SettingsStore& settings, const QString& key)
{
    std::map<QString, std::int64_t> marks;
    const std::optional<parlume::Json> stored = settings.rawValue(key);
    if (!stored || !stored->is_object()) return marks;
    for (const auto& [name, value] : stored->items()) {
        // One bad value drops the whole map, including the entries read before it, so a caller
        // gets either the complete marks or none.
        if (!value.is_number_integer()) return {};
        marks.emplace(QString::fromStdString(name), value.get<std::int64_t>());
    }
    return marks;
}

// Follows the same all-or-nothing rule as readMarks, for maps whose values are text.
std::map<QString, QString> readTexts(const parlume::SettingsStore& settings, const QString& key)
{
    std::map<QString, QString> texts;
    const std::optional<parlume::Json> stored = settings.rawValue(key);
    if (!stored || !stored->is_object()) return texts;
    for (const auto& [name, value] : stored->items()) {
        if (!value.is_string()) return {};
        texts.emplace(QString::fromStdString(name), QString::fromStdString(value.get<std::string>()));
    }
    return texts;
}

template <typename Map>
parlume::Json documentOf(const Map& marks)
{
    // Starting from an explicit object makes an empty map store as an empty object rather than
    // null, and the readers accept only objects.
    parlume::Json document = parlume::Json::object();
    for (const auto& [name, value] : marks) {
        if constexpr (std::is_same_v<typename Map::mapped_type, QString>)
            document[name.toStdString()] = value.toStdString();
        else
            document[name.toStdString()] = value;
    }
    return document;
}

// Each map has its own key under the scope: the seen marks use the scope itself, the other two
// append one of these suffixes.
const QString cancellationsSuffix = QStringLiteral(".cancellations");
const QString repliesSuffix = QStringLiteral(".replies");

} // namespace

// Reads the three maps under the current scope_, which therefore has to be set first. Without a
// settings store the maps start empty.
void CallbackRequestsModel::loadMarks()
{
    if (!environment_.settings) {
        seen_.clear();
        seenCancellations_.clear();
        replies_.clear();
    } else {
        seen_ = readMarks(*environment_.settings, scope_);
        seenCancellations_ = readMarks(*environment_.settings, scope_ + cancellationsSuffix);
        replies_ = readTexts(*environment_.settings, scope_ + repliesSuffix);
    }
    // The stored copies begin equal to what was read, so the first store call after a load writes
    // only if something changed since.
    storedSeen_ = seen_;
    storedCancellations_ = seenCancellations_;
    storedReplies_ = replies_;
}

// `stored` must be the companion copy of `marks`, since it is both what the map is compared with
// and what is updated. An empty scope_ means no account is configured, and nothing is written.
void CallbackRequestsModel::storeMarks(const QString& suffix, const std::map<QString, std::int64_t>& marks,
                                       std::map<QString, std::int64_t>& stored)
{
    // A snapshot that changes nothing writes nothing: the settings file is not touched at every
    // announcement.
    if (marks == stored || scope_.isEmpty()) return;
    // Updated even without a settings store, so the comparison above stays meaningful when the
    // marks live in memory only.
    stored = marks;
    if (environment_.settings) environment_.settings->setValue(scope_ + suffix, documentOf(marks));
}

void CallbackRequestsModel::storeReplies()
{
    if (replies_ == storedReplies_ || scope_.isEmpty()) return;
    storedReplies_ = replies_;
    if (environment_.settings) environment_.settings->setValue(scope_ + repliesSuffix, documentOf(replies_));
}

void CallbackRequestsModel::notifyCancellations(const std::vector<CallbackCancellation>& cancellations)
{
    // Only the last 24 hours (86400 seconds) count. With the present second at 1000000 the cutoff
    // is 913600: a withdrawal at 913600 is ignored, one at 913601 can still be told.
    const std::int64_t cutoff = second() - 86400;
    std::map<QString, std::int64_t> marks = seenCancellations_;
    // The mark's value is the withdrawal's own time, and pruning uses the same comparison as the
    // loop below. A mark is therefore dropped only once its withdrawal is too old to be told, so
    // forgetting it cannot bring the notification back.
    std::erase_if(marks, [cutoff](const auto& mark) { return mark.second <= cutoff; });
    for (const CallbackCancellation& cancellation : cancellations) {
        const QString key = QString::number(cancellation.id);
        if (cancellation.cancelledAt <= cutoff || marks.contains(key)) continue;
        // A withdrawal by someone since blocked is not told, and looked at again next time.
        if (directory_ && directory_->stopped(cancellation.caller)) continue;
        // Marked before posting, so an id that appears twice in the list is told once.
        marks[key] = cancellation.cancelledAt;
        const QString name =
            directory_ ? callbackContactName(cancellation.caller, *directory_) : QStringLiteral("Un contact");
        NotificationRequest content;
        // A fresh identifier, because a withdrawal's id is a number and not a UUID; requests and
        // answers use the request's own id instead.
        content.identifier = idText(QUuid::createUuid());
        content.title = QStringLiteral("Demande de rappel annulée");
        content.body = name + QStringLiteral(" a annulé sa demande de rappel.");
        content.sound = !environment_.notificationSounds || environment_.notificationSounds();
        content.userInfo.insert(notificationKeys::callbackCancelled, true);
        content.userInfo.insert(notificationKeys::callbackPeer, idText(cancellation.caller));
        post(std::move(content), cancellation.caller);
    }
    seenCancellations_ = marks;
    storeMarks(cancellationsSuffix, seenCancellations_, storedCancellations_);
}

void CallbackRequestsModel::resolvePendingNotification(const Snapshot& snapshot)
{
    if (pendingNotification_) showPending(snapshot.incoming, snapshot.outgoing);
}

// Requires pendingNotification_ to be set, as it is dereferenced at once. An incoming match takes
// the strip; an outgoing one counts only once it has a reply. With no match the id stays pending
// for a later snapshot.
void CallbackRequestsModel::showPending(const std::vector<CallbackRequest>& incoming,
                                        const std::vector<CallbackRequest>& outgoing)
{
    const QUuid id = *pendingNotification_;
    if (std::any_of(incoming.begin(), incoming.end(),
                    [&](const CallbackRequest& request) { return request.id == id; })) {
        setBanner(id);
        // Cleared before the signal, so that slots connected to it already see the click as
        // settled.
        pendingNotification_.reset();
        Q_EMIT pendingChanged();
        return;
    }
    // An answer's notification leads to the conversation with the one who answered.
    for (const CallbackRequest& request : outgoing) {
        if (request.id != id || !request.replyAt) continue;
        pendingNotification_.reset();
        Q_EMIT pendingChanged();
        askForConversation(request.callee);
        return;
    }
}

void CallbackRequestsModel::considerIncoming(const CallbackRequest& request)
{
    // A dismissal covers one generation: the key is the id, a colon and the generation, so the
    // same request with another generation passes again.
    if (dismissed_.contains(idText(request.id) + QLatin1Char(':') + QString::number(request.generation))) return;
    // A request already in the strip keeps its place. This comes before the age check, so an old
    // request is still shown although it is not notified.
    if (!banner_) setBanner(request.id);
    // At an age of 119.5 seconds the request is notified, at exactly 120 it is not.
    if (exactSecond() - static_cast<double>(request.sentAt) >= noticeWindow) return;
    const QString name = directory_ ? callbackContactName(request.caller, *directory_) : QStringLiteral("Un contact");
    NotificationRequest content;
    content.identifier = idText(request.id);
    content.title = request.urgency == CallbackUrgency::occasion
                        ? QStringLiteral("Demande de rappel")
                        : QStringLiteral("Demande de rappel · ") + parlume::label(request.urgency);
    content.body = name + QStringLiteral(" aimerait être rappelé.");
    if (request.recipientBusy)
        content.body += QStringLiteral(" Vers quand penses-tu pouvoir l’appeler ? (à titre indicatif)");
    content.category = notificationKeys::callbackCategory;
    // The application plays the call-back slot itself; "silent" posts without a sound.
    content.sound = !environment_.callbackSounds || environment_.callbackSounds();
    content.userInfo.insert(notificationKeys::callbackID, idText(request.id));
    post(std::move(content), request.caller);
}

void CallbackRequestsModel::considerAnswer(const CallbackRequest& request)
{
    const std::optional<QString> time = request.callBackTimeText(date());
    if (!time || !request.replyAt) return;
    // Identifies one version of the answer. Generation 2 answered at 1000 without a time gives
    // "2:1000:0"; if the eta becomes 1600 the key is "2:1000:1600" and the answer is told again.
    const QString key = QString::number(request.generation) + QLatin1Char(':') + QString::number(*request.replyAt) +
                        QLatin1Char(':') + QString::number(request.eta.value_or(0));
    // A request without an entry gets an empty text here, which never equals a key because a key
    // contains colons.
    QString& told = replies_[idText(request.id)];
    if (told == key) return;
    // Recorded before the age check, so an answer too old to notify also counts as told. This
    // changes memory only; storeReplies writes it to the settings.
    told = key;
    const QString name = directory_ ? callbackContactName(request.callee, *directory_) : QStringLiteral("Un contact");
    if (exactSecond() - static_cast<double>(*request.replyAt) >= noticeWindow) return;
    NotificationRequest content;
    content.identifier = idText(request.id);
    content.title = QStringLiteral("Réponse au rappel");
    content.body = request.estimate == parlume::CallbackEstimate::unknown
                       ? name + QStringLiteral(" ne sait pas encore quand te rappeler")
                       : name + QStringLiteral(" prévoit de te rappeler · ") + *time;
    content.sound = !environment_.notificationSounds || environment_.notificationSounds();
    content.userInfo.insert(notificationKeys::callbackID, idText(request.id));
    post(std::move(content), request.callee);
}

// Without a centre the notification is dropped, while the marks its callers made remain. The
// avatar is attached only when a directory is present and the relationship with `party` has not
// stopped.
void CallbackRequestsModel::post(NotificationRequest content, const QUuid& party)
{
    if (!environment_.delivery.center) return;
    DeliveryOptions options;
    if (directory_ && !directory_->stopped(party)) options.avatar = directory_->avatar(party);
    // The posting runs after this application; nobody waits for it.
    parlume::detach(deliverNotification(environment_.delivery, std::move(content), std::move(options)));
}

void CallbackRequestsModel::askForConversation(const QUuid& peer)
{
    Q_EMIT events_.callbackConversation(QVariant::fromValue(peer));
}

void CallbackRequestsModel::openRequest(const QUuid& id)
{
    pendingNotification_ = id;
    Q_EMIT pendingChanged();
    // Not known yet: the next snapshot resolves it.
    showPending(activeIncoming(), snapshot_.outgoing);
}

void CallbackRequestsModel::openConversation(const QUuid& peer)
{
    if (ready_) {
        askForConversation(peer);
        return;
    }
    // Only one peer is held: a second click before the model is ready replaces the first.
    pendingCancelledPeer_ = peer;
    Q_EMIT pendingChanged();
}

} // namespace zelvo
