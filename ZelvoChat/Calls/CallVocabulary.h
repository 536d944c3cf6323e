#pragma once

// The words every part of the call model shares: its background tasks, the records of the calls
// it handles (consent, pending end, held and waiting calls, guest sessions) and the texts and
// limits the user meets. The model and each of its parts take them from `CallVocabulary`, so that
// `VideoCallModel::WaitingCall` and a part's `WaitingCall` name the same record.

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "ParlumeCore/Account/ConversationSettings.h"
#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Async/Completion.h"
#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Calls/CallGuestClient.h"
#include "ParlumeCore/Calls/VideoCallClient.h"
#include "ParlumeCore/Calls/VideoRoomAccess.h"
#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Calls/CallFailureText.h"
#include "ZelvoChat/Calls/CameraPermission.h"
#include "ZelvoChat/Calls/CameraPreview.h"
#include "ZelvoChat/Calls/MediaRoomClient.h"
#include "ZelvoChat/Calls/MicrophoneNoiseProcessor.h"
#include "ZelvoChat/Conversation/DraftAttachment.h"
#include "ZelvoChat/Notifications/NotificationDelivery.h"

namespace zelvo {

class CallSoundOutput;
class SystemActivity;
class VideoCallModel;

// A background task of the call model: cancelling it only asks it to stop; others may wait for
// its end (the disconnection of a media room).
class CallTask {
public:
    using Body = std::function<QCoro::Task<void>(parlume::CancellationToken)>;
    // Runs `body` at once until its first suspension.
    static std::shared_ptr<CallTask> start(Body body, parlume::CancellationToken lifetime);
    void cancel() { source_.cancel(); }
    bool finished() const { return progress_->finished; }
    // Suspends until the task has ended.
    QCoro::Task<void> waitForEnd() const;

private:
    struct Progress {
        bool finished = false;
        std::vector<parlume::Completion<>> waiters;
    };
    static QCoro::Task<void> run(Body body, parlume::CancellationToken token, std::shared_ptr<Progress> progress);

    parlume::CancellationSource source_;
    std::shared_ptr<Progress> progress_ = std::make_shared<Progress>();
};

// The level stored as `text` ("off", "low", "normal", "high" exactly); normal for any other.
MicrophoneNoiseReduction noiseReductionFrom(const QString& text);
// The stored text of a level.
QString textOf(MicrophoneNoiseReduction level);

class CallAudioRoutes;

struct CallVocabulary {
    using Contact = parlume::ConversationSettings::Contact;
    using Instant = parlume::ContinuousClock::Instant;

    // What the model runs over; each part left empty is the application's own: the machine's
    // clock, the media server's room client on the machine's devices, no sound, no notification,
    // the machine's cameras.
    struct Environment {
        parlume::ContinuousClock* clock = nullptr;
        MediaRoomClient* media = nullptr;
        CallSoundOutput* sounds = nullptr;
        // Where the notification of a group ring goes; none posts nothing.
        NotificationDelivery notifications;
        CameraSource* camera = nullptr;
        // The stored settings the model reads at construction and when a media server fails
        // ("call.microphoneNoiseReduction", "call.privateMediaDomain"); none reads none.
        parlume::SettingsStore* settings = nullptr;
        // What keeps the display and the system awake during a call; none keeps nothing.
        SystemActivity* activity = nullptr;
        // The call audio routes; none: the application's, over the media layer's engine.
        CallAudioRoutes* audioRoutes = nullptr;
        // Asked before a call goes on with the camera; none: the desktop's answer.
        CameraPermission* cameraPermission = nullptr;
    };

    struct Consent {
        QUuid callID;
        bool cameraEnabled = false;
        bool operator==(const Consent&) const = default;
    };
    struct Ending {
        QUuid id;
        parlume::VideoCallClient client;
    };
    // A call put on hold while another one is taken: its three operations come from the code
    // that holds it.
    struct HeldCall {
        QUuid id;
        QUuid notificationID;
        QString title;
        std::function<QCoro::Task<void>()> maintain;
        std::function<QCoro::Task<void>()> end;
        std::function<QCoro::Task<bool>(VideoCallModel&)> resume;
    };

    // A second call on offer while this device is in a call.
    struct WaitingCall {
        enum class Source {
            direct,
            group,
            guest,
        };
        QUuid id;
        QString title;
        bool camera = false;
        Source source = Source::direct;
        std::optional<QUuid> caller; // the caller's account, for a direct call

        bool operator==(const WaitingCall&) const = default;
    };
    enum class WaitingAction {
        invite,
        merge,
        decline,
        hold,
        replace,
    };
    // This device taking part, as a guest, in another account's call.
    struct GuestSession {
        parlume::CallGuestInvitation invitation;
        parlume::CallGuestClient client;
    };
    // What the guests panel shows beside a contact who may be invited.
    enum class GuestAvailability {
        none,
        away,
        vacation,
        audio,
        video,
    };
    // (present, extra, expected) while a room exists for the call.
    struct Attendance {
        int present = 0;
        int extra = 0;
        int expected = 0;
        bool operator==(const Attendance&) const = default;
    };
    // What the relay grants for a call's media room: its access, and this device's identity there.
    struct RoomGrant {
        parlume::VideoRoomAccess access;
        QString identity;
    };
    // Asks the relay for the room access of one call; each way into a call has its own, and the
    // call keeps the one that connected it for a reconnection or a return from hold.
    using RoomAccessRequest = std::function<QCoro::Task<RoomGrant>(parlume::CancellationToken)>;

    // Where an in-call screenshot of a direct call or guest session goes: the conversation with
    // the person on the other side. None without such a call.
    using CaptureDestination = std::function<QCoro::Task<void>(DraftAttachment)>;

    static inline const QString relaySilentText = QStringLiteral("Le relais ne répond plus. L’appel a été coupé.");
    static inline const QString ongoingCallTitle = QStringLiteral("Appel en cours");
    static inline const QString resumeFailedText = QStringLiteral("Impossible de reprendre l’appel en attente.");
    static inline const QString audioGroupRingTitle = QStringLiteral("Appel audio de groupe");
    static inline const QString videoGroupRingTitle = QStringLiteral("Appel vidéo de groupe");
    static inline const QString unknownGroupRingBody = QStringLiteral("Une conversation de groupe t’appelle.");
    static inline const QString previewRefusedText =
        QStringLiteral("Autorise la caméra dans les réglages système pour afficher l’aperçu.");
    static inline const QString cameraRefusedText =
        QStringLiteral("Autorise la caméra dans les réglages système ou choisis un appel sans caméra.");
    static inline const QString previewAskedLaterText =
        QStringLiteral("L’accès à la caméra sera demandé si tu réponds avec caméra.");
    static inline const QString identityRejectedText =
        QStringLiteral("Vérifie les clés dans le panneau de sécurité avant de reprendre l’échange.");
    static inline const QString notAContactText =
        QStringLiteral("Il faut que cette personne soit dans tes contacts pour l’inviter.");
    static inline const QString addAsContactText =
        QStringLiteral("Ajoute cette personne à tes contacts pour pouvoir l’inviter.");
    static inline const QString noiseReductionKey = QStringLiteral("call.microphoneNoiseReduction");
    static inline const QString privateMediaDomainKey = QStringLiteral("call.privateMediaDomain");
    static inline const QString callActivityReason = QStringLiteral("Appel audio ou vidéo ZelvoChat en cours");
    static inline const QString callEndedText =
        QStringLiteral("Cet appel a pris fin. Tu peux en lancer un autre depuis la conversation.");
    // Followed directly by the refusal's own description.
    static inline const QString accessRefusedText = QStringLiteral("Le relais n’a pas autorisé l’accès à l’appel. ");
    static inline const QString privateNetworkSilentText =
        QStringLiteral("Le serveur audio et vidéo ne répond pas. Vérifie la connexion au réseau privé, puis réessaie.");
    static inline const QString mediaConnectionFailedText =
        QStringLiteral("La connexion au serveur audio et vidéo a échoué. Tu peux réessayer.");
    static inline const QString cutOnThisDeviceText =
        QStringLiteral("Appel coupé sur cet appareil. Le relais sera averti dès la reconnexion.");
    static inline const QString endFailedText = QStringLiteral("Impossible de terminer l’appel. Réessaie.");
    static inline const QString leaveFailedText = QStringLiteral("Impossible de quitter l’appel. Réessaie.");
    static inline const QString twoMembersText =
        QStringLiteral("Il faut au moins deux membres actifs pour lancer un appel.");
    static inline const QString busyDevicesText = QStringLiteral("Un des appareils est déjà en appel.");
    static inline const QString cameraUnavailableText = QStringLiteral("La caméra est indisponible.");
    static inline const QString temporaryGuestName = QStringLiteral("Intervenant temporaire");

    // The connection options every media room of the run is joined with.
    static const MediaRoomClient::Options& roomConnectOptions();

    static constexpr std::chrono::seconds guestHeartbeatInterval{5};
    static constexpr std::chrono::seconds directHeartbeatInterval{5};
    static constexpr std::chrono::seconds groupHeartbeatInterval{8};
    static constexpr std::chrono::seconds missingCallConfirmation{5};
    static constexpr std::chrono::seconds relaySilenceLimit{20};
};

} // namespace zelvo
