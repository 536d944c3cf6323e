#pragma once

// The banner over the sidebar and the detail column while this device takes part in a call: the
// call's conversation, and the way back to it, which the workspace hands in. Outside the classic
// mode it holds the room of the call unseen once the room exists: the call goes on in the floating
// video, which opens with the room, and « Afficher l’appel » brings the room into the workspace.

#include <QObject>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace zelvo {

class CallRoomWindows;
class ConversationDirectory;
class VideoCallModel;

class CallCommunicationBarModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made with the workspace layout's model")
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString status READ status CONSTANT)
    // The room of the call is here, unseen: the workspace shows none, the banner offers it.
    Q_PROPERTY(bool holdsRoom READ holdsRoom NOTIFY changed)
    Q_PROPERTY(QString showRoomTitle READ showRoomTitle CONSTANT)

public:
    static inline const QString statusText = QStringLiteral("Appel en cours");
    static inline const QString returnText = QStringLiteral("Revenir à la conversation");
    static inline const QString showRoomText = QStringLiteral("Afficher l’appel");

    CallCommunicationBarModel(VideoCallModel& video, ConversationDirectory& directory,
                              std::function<void()> returnToChat, QObject* parent = nullptr);

    bool shown() const;
    QString title() const;
    QString status() const { return statusText; }
    Q_INVOKABLE void returnToChat();

    // The floating video and the other windows of the workspace's room, which the banner holds
    // while the floating video may carry the call; none: the banner holds no room.
    void holdRoom(CallRoomWindows* windows);
    // Not in the classic mode: the call window lets go of the room once it exists.
    void setAllowsFloatingVideo(bool allows);
    bool allowsFloatingVideo() const { return allowsFloatingVideo_; }
    bool holdsRoom() const;
    QString showRoomTitle() const { return showRoomText; }
    // « Afficher l’appel »: the room in the workspace for the rest of the call, the floating video
    // closed; the room's « Vidéo flottante » lets the call float again.
    Q_INVOKABLE void showRoom();

Q_SIGNALS:
    void changed();

private:
    void callChanged();
    // Whether a room of this call opens the floating video, and whether it opens now.
    void arm(bool openNow);
    void floatingVideoChanged();
    void announce();

    VideoCallModel& video_;
    ConversationDirectory& directory_;
    std::function<void()> returnToChat_;
    CallRoomWindows* windows_ = nullptr;
    bool allowsFloatingVideo_ = false;
    // The call the user's choices below are for.
    std::optional<QUuid> call_;
    // The user took the room into the workspace (« Afficher l’appel »).
    bool roomShown_ = false;
    // The user closed the floating video: no room of this call opens it again by itself.
    bool dismissed_ = false;
    bool floatingOpen_ = false;
    bool held_ = false;
};

} // namespace zelvo
