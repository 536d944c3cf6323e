#pragma once

// The banner over the sidebar and the detail column while this device takes part in a call: the
// call's conversation, and the way back to it, which the workspace hands in.

#include <QObject>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace zelvo {

class ConversationDirectory;
class VideoCallModel;

class CallCommunicationBarModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made with the workspace layout's model")
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString status READ status CONSTANT)

public:
    static inline const QString statusText = QStringLiteral("Appel en cours");
    static inline const QString returnText = QStringLiteral("Revenir à la conversation");

    CallCommunicationBarModel(VideoCallModel& video, ConversationDirectory& directory,
                              std::function<void()> returnToChat, QObject* parent = nullptr);

    bool shown() const;
    QString title() const;
    QString status() const { return statusText; }
    Q_INVOKABLE void returnToChat();

Q_SIGNALS:
    void changed();

private:
    VideoCallModel& video_;
    ConversationDirectory& directory_;
    std::function<void()> returnToChat_;
};

} // namespace zelvo
