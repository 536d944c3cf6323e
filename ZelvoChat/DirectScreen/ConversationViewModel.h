#pragma once

// The direct pane of the selected conversation, with the inputs the detail host fixes for it: the
// title, the call in progress, the stopped state and the transcript. The workspace layout's model
// hands it each new detail; it signals only when what it shows really changed.

#include <QColor>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

#include "ParlumeCore/Friends/DeviceProfile.h"
#include "ZelvoChat/Calls/ConversationCallButtons.h"
#include "ZelvoChat/Security/ConversationSecurity.h"

namespace parlume {
class ContinuousClock;
} // namespace parlume

namespace zelvo {

class ConversationModel;
class CallbackRequestButtonModel;
class ConversationTranscript;
class DesktopConversationPresence;
class ConversationSecurityControl;
class WizzButtonModel;

class ConversationViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made with the workspace layout's model")
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString ownName READ ownName NOTIFY changed)
    Q_PROPERTY(bool stopped READ stopped NOTIFY changed)
    // "En appel avec …" shows while the contact's call lists its participants.
    Q_PROPERTY(bool showsParticipants READ showsParticipants NOTIFY changed)
    Q_PROPERTY(QString participants READ participants NOTIFY changed)
    Q_PROPERTY(bool joinRequested READ joinRequested NOTIFY changed)
    Q_PROPERTY(bool canRequestJoin READ canRequestJoin NOTIFY changed)
    // The avatar badge and the wizz, call-back and call buttons: none for a stopped contact.
    Q_PROPERTY(bool showsConversationActions READ showsConversationActions NOTIFY changed)
    // The two call buttons: « Appel vidéo » and « Appel audio », or « Rejoindre avec caméra » and
    // « Rejoindre sans caméra » with a red dot while the conversation's call runs on another device.
    Q_PROPERTY(zelvo::ConversationCallButtons callButtons READ callButtons NOTIFY changed)
    // Null while no direct conversation shows.
    Q_PROPERTY(zelvo::ConversationTranscript* transcript READ transcript NOTIFY changed)
    Q_MOC_INCLUDE("ZelvoChat/Conversation/ConversationTranscript.h")
    // The header's wizz button.
    Q_PROPERTY(zelvo::WizzButtonModel* wizz READ wizz CONSTANT)
    Q_MOC_INCLUDE("ZelvoChat/Transcript/WizzButtonModel.h")
    // The header's hand button, which asks the contact to call back.
    Q_PROPERTY(zelvo::CallbackRequestButtonModel* callbackRequest READ callbackRequest CONSTANT)
    Q_MOC_INCLUDE("ZelvoChat/Notifications/CallbackRequestButtonModel.h")
    // The line under the title: what the contact does right now.
    Q_PROPERTY(zelvo::DesktopConversationPresence* presence READ presence CONSTANT)
    Q_MOC_INCLUDE("ZelvoChat/DirectScreen/DesktopConversationPresence.h")
    // The header's level: its bevel, the avatar's tooltip « Sécurité de la conversation · <level> »
    // and the « Plus d’actions » menu's entry, which opens the conversation's settings.
    Q_PROPERTY(zelvo::ConversationSecurityControl* security READ security CONSTANT)
    Q_MOC_INCLUDE("ZelvoChat/Security/ConversationSecurityControl.h")
    Q_PROPERTY(QString settingsLabel READ settingsLabel CONSTANT)

public:
    // What the pane shows of one direct conversation.
    struct Shown {
        QUuid chat;
        QString title;
        QString ownName;
        bool stopped = false;
        std::optional<QString> participants;
        bool joinRequested = false;
        bool canRequestJoin = false;
        bool showsConversationActions = false;
        ConversationCallButtons callButtons;
        std::optional<parlume::DeviceProfile> profile;
        // Present while the contact is in a call of this system.
        std::optional<bool> callCamera;
        ConversationSecurity::Level securityLevel = ConversationSecurity::Level::review;
        // Kept alive while the pane shows its transcript.
        std::shared_ptr<ConversationModel> model;

        bool operator==(const Shown&) const = default;
    };

    static inline const QString settingsLabelText = QStringLiteral("Réglages de la conversation");

    // `content` (none without an account directory) sends the join requests; the wizz button's
    // cool-down and the presence line run on `clock` (the machine's when none), the line's date
    // is `date()` (the machine's when none).
    // What the pane's buttons ask of the workspace, for the conversation shown.
    struct Actions {
        std::function<void(const QUuid& chat)> openContactProfile;
        std::function<void(const QUuid& chat)> requestCallJoin;
        std::function<void(const QUuid& chat, bool camera)> startCall;
    };

    explicit ConversationViewModel(Actions actions, QObject* parent = nullptr,
                                   parlume::ContinuousClock* clock = nullptr, std::function<QDateTime()> date = {});
    ~ConversationViewModel() override;

    const Shown& shown() const { return shown_; }
    void show(Shown shown);

    QString title() const { return shown_.title; }
    QString ownName() const { return shown_.ownName; }
    bool stopped() const { return shown_.stopped; }
    bool showsParticipants() const { return shown_.participants.has_value(); }
    QString participants() const { return shown_.participants.value_or(QString()); }
    bool joinRequested() const { return shown_.joinRequested; }
    bool canRequestJoin() const { return shown_.canRequestJoin; }
    bool showsConversationActions() const { return shown_.showsConversationActions; }
    ConversationCallButtons callButtons() const { return shown_.callButtons; }
    ConversationTranscript* transcript() const;
    WizzButtonModel* wizz() const { return wizz_; }
    CallbackRequestButtonModel* callbackRequest() const { return callbackRequest_; }
    DesktopConversationPresence* presence() const { return presence_; }
    ConversationSecurityControl* security() const { return security_; }
    QString settingsLabel() const { return settingsLabelText; }

    // Asks once to join the contact's running call; a failure shows in the workspace alert.
    Q_INVOKABLE void requestCallJoin();
    // The call buttons: calls the contact, with the camera or without; the call model shows what
    // follows.
    Q_INVOKABLE void startCall(bool camera);
    // « Voir le profil » of the conversation's settings: the contact's profile in the side panel.
    Q_INVOKABLE void openContactProfile();

Q_SIGNALS:
    void changed();

private:
    Actions actions_;
    WizzButtonModel* wizz_;
    CallbackRequestButtonModel* callbackRequest_;
    DesktopConversationPresence* presence_;
    ConversationSecurityControl* security_;
    Shown shown_;
};

} // namespace zelvo
