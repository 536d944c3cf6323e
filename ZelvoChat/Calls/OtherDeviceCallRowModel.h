#pragma once

// The red row at the top of the sidebar for a call of the account running on another device and
// offered to this one: the call's conversation, how long it has run, and the popover from which
// the user joins it here (with or without video, the microphone muted) or moves it here.

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace zelvo {

class ConversationDirectory;
class VideoCallModel;

class OtherDeviceCallRowModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made with the workspace layout's model")
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    // "Sur un autre appareil", then "· 12:34" counting up from the call's start when it is known.
    Q_PROPERTY(QString placeText READ placeLabel CONSTANT)
    Q_PROPERTY(bool showsDuration READ showsDuration NOTIFY changed)
    Q_PROPERTY(QString duration READ duration NOTIFY durationChanged)
    Q_PROPERTY(bool showing READ showing NOTIFY changed)
    // The popover's buttons do nothing while the call model works.
    Q_PROPERTY(bool joinEnabled READ joinEnabled NOTIFY changed)

public:
    static inline const QString placeText = QStringLiteral("Sur un autre appareil");
    static inline const QString takeOverText = QStringLiteral("Basculer l’appel sur cet appareil");

    // `now` gives the date the running time counts to; the time shown is read again every second
    // while the row shows (a redraw only: nothing waits on it).
    OtherDeviceCallRowModel(VideoCallModel& video, ConversationDirectory& directory, std::function<QDateTime()> now,
                            QObject* parent = nullptr);

    bool shown() const;
    // The conversation's custom title, its group's title or its contact's name, else the name the
    // call model has for the other side.
    QString title() const;
    QString placeLabel() const { return placeText; }
    bool showsDuration() const;
    // Minutes and seconds since the call started ("4:07"), with the hours once past one ("1:02:03").
    QString duration() const;
    static QString durationText(qint64 seconds);
    bool showing() const { return showing_; }
    bool joinEnabled() const;

    // The row: opens the popover, or closes it when open.
    Q_INVOKABLE void toggle();
    // The popover's buttons: each closes it first.
    Q_INVOKABLE void join(bool camera, bool takingOver);
    Q_INVOKABLE void takeOver() { join(true, true); }

Q_SIGNALS:
    void changed();
    void durationChanged();

private:
    void refresh();

    VideoCallModel& video_;
    ConversationDirectory& directory_;
    std::function<QDateTime()> now_;
    bool showing_ = false;
    // The running time's redraws, while the row shows.
    QTimer ticks_;
};

} // namespace zelvo
