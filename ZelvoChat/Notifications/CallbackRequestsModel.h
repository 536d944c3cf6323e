#pragma once

// The account's call-back requests as the relay keeps them, for every view of the feature: the
// last snapshot, the request the in-window strip shows, the text of the last failed operation and
// whether one runs. `run` keeps the snapshot in step with the relay for one relay configuration
// (read at once, again on each "callbacks" announcement, every minute while the event stream is
// down); every change the user makes goes through `perform`, one at a time, and publishes the
// snapshot the relay answers. Applying a snapshot decides the strip and the notifications: a new
// request, an answer to a sent one, a withdrawal. What was already told is remembered per device
// credential in the settings, so a restart tells nothing twice. Main thread only: only the
// relay requests of CallbackClient leave it.

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Calls/CallbackClient.h"
#include "ParlumeCore/Calls/CallbackRequest.h"
#include "ParlumeCore/Relay/RelayConfiguration.h"
#include "ZelvoChat/Notifications/NotificationDelivery.h"

namespace parlume {
class SettingsStore;
} // namespace parlume

namespace zelvo {

class AccountSoundSettings;
class ApplicationEvents;
class NotificationCenter;
class RelayEvents;

// What the call-back requests read of the account's people and its relay events; the composition
// answers from the conversation directory.
class CallbackDirectory {
public:
    virtual ~CallbackDirectory() = default;
    virtual RelayEvents& relayEvents() = 0;
    // The name a contact goes by in the feature (the conversation's own title, else the profile's
    // name); none without an account or for someone who is not a contact.
    virtual std::optional<QString> contactName(const QUuid& account) const = 0;
    // The relationship was removed or blocked.
    virtual bool stopped(const QUuid& account) const = 0;
    virtual std::optional<QByteArray> avatar(const QUuid& account) const = 0;
};

// The name under which the feature shows an account: "Un contact" for anyone who is not a contact.
QString callbackContactName(const QUuid& id, const CallbackDirectory& directory);

// "silent" when the call-back slot is at volume 0; else the stored "callback.systemSound" (unless
// the slot is at full volume); else the slot's own choice.
QString callbackSoundName(const AccountSoundSettings& sounds, const parlume::SettingsStore& settings);
// The sound of the other call-back notifications, from "notification.systemSound": none for
// "silent", "default" when unset.
std::optional<QString> notificationSoundName(const parlume::SettingsStore& settings);

// What the call-back requests run over.
struct CallbackRequestsEnvironment {
    // What the expiry timer sleeps on; the machine's (counting through a suspend) when none.
    parlume::ContinuousClock* clock = nullptr;
    // The date (UTC); the system's when empty.
    std::function<QDateTime()> currentDate;
    // Where the marks are kept; none keeps them in memory only.
    parlume::SettingsStore* settings = nullptr;
    // Where notifications go; without a centre nothing is posted.
    NotificationDelivery delivery;
    // Whether a new request's notification sounds (its own slot), and the others.
    std::function<bool()> callbackSounds;
    std::function<bool()> notificationSounds;
};

class CallbackRequestsModel : public QObject {
    Q_OBJECT

public:
    using Environment = CallbackRequestsEnvironment;

    using Snapshot = parlume::CallbackSnapshot;
    // A press of a request button the relay has not confirmed yet: `active` is what the user
    // wants (a request to `peer` standing or not).
    struct PendingToggle {
        QUuid id;
        QUuid peer;
        bool active = true;

        bool operator==(const PendingToggle&) const = default;
    };
    // One change sent to the relay, answering the account's snapshot.
    using Operation =
        std::function<QCoro::Task<parlume::CallbackSnapshot>(parlume::CallbackClient, parlume::CancellationToken)>;

    static inline const QString notSupportedText =
        QStringLiteral("Cette version du relais ne propose pas encore les demandes de rappel.");
    static inline const QString failedText = QStringLiteral("Demande impossible. Vérifie la connexion puis réessaie.");
    // How long a wait for an announcement lasts while the event stream is down, or after a failure.
    static constexpr double fallbackSeconds = 60;
    // Newer than this (seconds), a request or an answer is notified; older, only shown.
    static constexpr double noticeWindow = 120;

    explicit CallbackRequestsModel(ApplicationEvents& events, Environment environment = {}, QObject* parent = nullptr);
    ~CallbackRequestsModel() override;

    // The process-wide instance, made on first use.
    static CallbackRequestsModel& shared();
    void setEnvironment(Environment environment);
    const Environment& environment() const { return environment_; }

    // Adds the category of call-back notifications to what `center` offers: one action, "Voir la
    // demande", that brings the application forward.
    static void registerCategory(NotificationCenter& center);

    const Snapshot& snapshot() const { return snapshot_; }
    const std::optional<QUuid>& banner() const { return banner_; }
    const std::optional<QString>& feedback() const { return feedback_; }
    bool working() const { return working_; }
    bool ready() const { return ready_; }
    const std::optional<PendingToggle>& pendingToggle() const { return pendingToggle_; }
    const std::optional<QUuid>& pendingNotification() const { return pendingNotification_; }
    const std::optional<QUuid>& pendingCancelledPeer() const { return pendingCancelledPeer_; }
    // The settings key of the seen marks; empty while unconfigured.
    const QString& scope() const { return scope_; }
    // "callbacks.seen." and 24 hexadecimal digits of the SHA-256 of the token.
    static QString scopeFor(const QString& token);

    // The requests still standing at `now` (whole seconds; the current date without it).
    std::vector<parlume::CallbackRequest> activeIncoming(std::optional<std::int64_t> now = std::nullopt) const;
    std::vector<parlume::CallbackRequest> activeOutgoing(std::optional<std::int64_t> now = std::nullopt) const;
    std::optional<parlume::CallbackRequest> outgoingRequest(const QUuid& peer,
                                                            std::optional<std::int64_t> now = std::nullopt) const;
    // The standing request the strip shows.
    std::optional<parlume::CallbackRequest> bannerRequest() const;
    // Whether the request button of `peer` takes a press, and the urgency it shows (none: no
    // request); a pending press for that peer decides over the snapshot.
    bool canToggle(const QUuid& peer) const;
    std::optional<parlume::CallbackUrgency> displayedUrgency(const QUuid& peer,
                                                             std::optional<std::int64_t> now = std::nullopt) const;

    // Starts over for `configuration` (none: no account) and follows the relay until `token`
    // fires, the configuration changes or the relay has no call-back requests (404).
    QCoro::Task<void> run(std::optional<parlume::RelayConfiguration> configuration, CallbackDirectory& directory,
                          parlume::CancellationToken token);
    // Publishes a snapshot and decides the strip, the notifications and the expiry from it.
    void apply(Snapshot snapshot);
    // Runs one change; true when it succeeded and its snapshot was applied. Refused (false, no
    // text) before the first snapshot, while another runs or without a configuration.
    QCoro::Task<bool> perform(Operation operation);

    // A press of the request button of `peer`: asks (urgency `occasion`) or withdraws, and a
    // second press before the relay answered changes the wish.
    void toggleRequest(const QUuid& peer);
    QCoro::Task<void> setUrgency(parlume::CallbackRequest request, parlume::CallbackUrgency urgency);

    // A click on a request's or answer's notification, or its "Voir la demande".
    void openRequest(const QUuid& id);
    // A click on a withdrawal's notification: the peer's conversation opens once the model is ready.
    void openConversation(const QUuid& peer);
    // The strip's "Ignorer": this generation of the request is not shown again.
    void dismissBanner();
    void setBanner(std::optional<QUuid> id);
    void clearFeedback();
    // Publishes a snapshot as it is, deciding nothing (tests that seed what views show).
    void setSnapshot(Snapshot snapshot);
    // The composition goes: no timer or directory of it stays.
    void release(const CallbackDirectory& directory);

    static Operation sendOperation(QUuid peer, parlume::CallbackUrgency urgency);
    static Operation setUrgencyOperation(QUuid id, parlume::CallbackUrgency urgency);
    static Operation replyOperation(QUuid id, parlume::CallbackEstimate estimate, std::optional<QDateTime> eta);
    static Operation completeOperation(QUuid id);
    // A request the relay no longer knows counts as withdrawn: its snapshot is read instead.
    static Operation cancelOperation(QUuid id);

Q_SIGNALS:
    void pendingChanged();
    // The snapshot, the pending toggle, `working` or `ready` changed.
    void requestsChanged();
    void bannerChanged();
    void feedbackChanged();

private:
    QDateTime date() const;
    std::int64_t second() const;
    double exactSecond() const;
    void reset();
    void setReady(bool ready);
    void setWorking(bool working);
    void setPendingToggle(std::optional<PendingToggle> toggle);
    void setFeedback(std::optional<QString> feedback);
    QCoro::Task<void> loop(parlume::RelayConfiguration configuration, parlume::CallbackClient client,
                           CallbackDirectory& directory, parlume::CancellationToken token);
    QCoro::Task<void> runToggle(QUuid toggle, QUuid peer);
    void clearPendingToggle(const QUuid& toggle);
    void scheduleExpiry(const Snapshot& snapshot);
    QCoro::Task<void> expireAfter(parlume::ContinuousClock::Duration delay, parlume::CancellationToken token);

    // The marks and the notices, in CallbackRequestsModelNotices.cpp.
    void loadMarks();
    void storeMarks(const QString& suffix, const std::map<QString, std::int64_t>& marks,
                    std::map<QString, std::int64_t>& stored);
    void storeReplies();
    void notifyCancellations(const std::vector<parlume::CallbackCancellation>& cancellations);
    void resolvePendingNotification(const Snapshot& snapshot);
    void showPending(const std::vector<parlume::CallbackRequest>& incoming,
                     const std::vector<parlume::CallbackRequest>& outgoing);
    void considerIncoming(const parlume::CallbackRequest& request);
    void considerAnswer(const parlume::CallbackRequest& request);
    void post(NotificationRequest content, const QUuid& party);
    void askForConversation(const QUuid& peer);

    ApplicationEvents& events_;
    Environment environment_;
    parlume::CancellationSource lifetime_;

    Snapshot snapshot_;
    std::optional<QUuid> banner_;
    std::optional<QString> feedback_;
    bool working_ = false;
    bool ready_ = false;
    std::optional<PendingToggle> pendingToggle_;

    std::int64_t mutationRevision_ = 0;
    std::optional<parlume::RelayConfiguration> configuration_;
    CallbackDirectory* directory_ = nullptr;
    QString scope_;
    std::map<QString, std::int64_t> seen_;
    // The marks as last stored, so that an unchanged map is not written again.
    std::map<QString, std::int64_t> storedSeen_;
    // Outgoing request id text → the key of the last answer notified, kept across restarts.
    std::map<QString, QString> replies_;
    std::map<QString, QString> storedReplies_;
    std::set<QString> dismissed_;
    std::unique_ptr<parlume::CancellationSource> expiry_;
    std::optional<QUuid> pendingNotification_;
    std::optional<QUuid> pendingCancelledPeer_;
    std::map<QString, std::int64_t> seenCancellations_;
    std::map<QString, std::int64_t> storedCancellations_;
};

} // namespace zelvo
