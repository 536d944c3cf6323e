#pragma once

// What the application needs of the desktop's notification centre, the launcher badge and the
// sound output. The inbox decides what to post, withdraw and count; these seams only carry it to
// the desktop (freedesktop notifications and the launcher entry over the session bus on Linux,
// in-memory doubles in the tests).

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace zelvo {

// One system notification as the application posts it. The identifier names the request (a
// message's notification uses the message UUID's upper-case text, so withdrawing it needs only
// the UUID); the thread groups the notifications of one conversation.
struct NotificationRequest {
    enum class Interruption {
        // Shown in the list only, without sound or banner (quiet hours).
        passive,
        active,
    };

    QString identifier;
    QString threadIdentifier;
    QString title;
    QString body;
    QVariantMap userInfo;
    // The default notification sound plays with it.
    bool sound = true;
    Interruption interruption = Interruption::active;
    // Encoded image bytes shown beside the text (the sender's avatar); empty for none.
    QByteArray image;
    // A category names extra actions the notification offers besides the default one.
    QString category;

    bool operator==(const NotificationRequest&) const = default;
};

// One extra action a notification of a category offers: its identifier comes back in the response,
// its title is the button's label.
struct NotificationAction {
    QString identifier;
    QString title;

    bool operator==(const NotificationAction&) const = default;
};

// How a notification shows while the application is in front.
struct PresentationOptions {
    bool banner = true;
    bool list = true;
    bool sound = true;

    bool operator==(const PresentationOptions&) const = default;
};

// Why the desktop did not take a notification, in its own terms: on Linux the D-Bus error's name
// and type, or the application's own domain "ZelvoChat" where no server answered at all.
struct NotificationError {
    QString domain;
    qint64 code = 0;

    bool operator==(const NotificationError&) const = default;
};

// What became of one post: taken by the desktop, or refused with the desktop's error.
struct NotificationPostResult {
    std::optional<NotificationError> error;

    static NotificationPostResult taken() { return {}; }
    static NotificationPostResult refused(QString domain, qint64 code)
    {
        return {NotificationError{std::move(domain), code}};
    }
    bool posted() const { return !error; }
    explicit operator bool() const { return posted(); }
};

enum class NotificationAuthorization {
    notDetermined,
    denied,
    authorized,
};

// How the user answered a notification: the default action (a click on it), one of its category's
// actions, or its dismissal.
struct NotificationResponse {
    static inline const QString defaultAction = QStringLiteral("default");
    static inline const QString dismissAction = QStringLiteral("dismiss");

    NotificationRequest notification;
    QString actionIdentifier;
    // A token that lets the window come forward on desktops that ask for one; empty otherwise.
    QByteArray activationToken;
};

class NotificationCenter : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Posts the request now, replacing one posted earlier under the same identifier. The result
    // tells whether the desktop took it, and why not; no failure is thrown and nothing is logged
    // here (the one delivery logs a refusal).
    virtual QCoro::Task<NotificationPostResult> add(NotificationRequest request) = 0;
    // Withdraws shown notifications by identifier; unknown identifiers are ignored.
    virtual void removeDelivered(const QStringList& identifiers) = 0;
    // Drops requests not yet shown (queued while no notification server runs).
    virtual void removePending(const QStringList& identifiers) = 0;
    virtual void removeAllDelivered() = 0;
    virtual void removeAllPending() = 0;
    // The notifications of this application still shown, oldest first.
    virtual QCoro::Task<QList<NotificationRequest>> delivered() = 0;
    virtual QCoro::Task<NotificationAuthorization> authorization() = 0;
    // Asks for permission when it is not yet determined; never throws.
    virtual QCoro::Task<NotificationAuthorization> requestAuthorization() = 0;
    // Opens the desktop's own notification settings where one is known; false otherwise.
    virtual bool openSettings() { return false; }

    // Names the actions that notifications of `category` offer besides the default one, replacing
    // what was registered under that name before; other categories stay.
    void registerCategory(const QString& category, QList<NotificationAction> actions)
    {
        categories_.insert(category, std::move(actions));
    }
    QList<NotificationAction> categoryActions(const QString& category) const { return categories_.value(category); }

    // How a notification posted while the application is in front shows: the application's
    // listener gives its rule when it starts following the centre; everything until then.
    using PresentationRule = std::function<PresentationOptions(const NotificationRequest&)>;
    void setPresentationRule(PresentationRule rule) { presentationRule_ = std::move(rule); }
    PresentationOptions presentationInFront(const NotificationRequest& request) const
    {
        return presentationRule_ ? presentationRule_(request) : PresentationOptions{};
    }

Q_SIGNALS:
    // The user clicked a notification, one of its actions, or dismissed it.
    void responded(const zelvo::NotificationResponse& response);

private:
    QHash<QString, QList<NotificationAction>> categories_;
    PresentationRule presentationRule_;
};

// The count shown on the application's launcher; 0 shows none.
class LauncherBadge {
public:
    virtual ~LauncherBadge() = default;
    virtual void setCount(qint64 count) = 0;
};

// Plays one of the application's short sounds by its resource name ("wizz", "message", ...).
// A missing sound or output device plays nothing and reports nothing.
class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    virtual void play(const QString& sound) = 0;
    // Stops the sound playing, if any.
    virtual void stop() {}
};

} // namespace zelvo

Q_DECLARE_METATYPE(zelvo::NotificationResponse)
