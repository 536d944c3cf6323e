#pragma once

// The row at the top of the sidebar for a call of the account running on another device: its
// conversation, and the offer to move the call to this device.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace zelvo {

class ConversationDirectory;
class VideoCallModel;

class OtherDeviceCallRowModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made with the workspace layout's model")
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)

public:
    static inline const QString placeText = QStringLiteral("Sur un autre appareil");
    static inline const QString takeOverText = QStringLiteral("Basculer l’appel sur cet appareil");

    OtherDeviceCallRowModel(VideoCallModel& video, ConversationDirectory& directory, QObject* parent = nullptr);

    bool shown() const;
    QString title() const;
    // Asks the call model to move the call to this device.
    Q_INVOKABLE void takeOver();

Q_SIGNALS:
    void changed();

private:
    VideoCallModel& video_;
    ConversationDirectory& directory_;
};

} // namespace zelvo
