#pragma once

// The one way a system notification of the application is posted. Whoever builds the content (the
// inbox for messages, the call-back requests, a group ring, the preferences' test) hands it here;
// what is common to all of them is applied in one place: the quiet hours, the user's choice to
// hide message texts, the sender's picture, and the hand-over to the desktop's centre.

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QImage>
#include <QString>
#include <QTimeZone>
#include <QUuid>

#include <functional>
#include <optional>

#include "ZelvoChat/Platform/NotificationCenter.h"

namespace parlume {
class SettingsStore;
} // namespace parlume

namespace zelvo {

// Keys and texts shared by every notification of the application.
namespace notificationKeys {
inline const QString showMessagePreview = QStringLiteral("zelvochat.notifications.show-message-preview");
inline const QString foregroundPreview = QStringLiteral("zelvochat.notifications.foreground-preview");
// User-info keys.
inline const QString messageConversation = QStringLiteral("messageConversation");
inline const QString showsMessagePreview = QStringLiteral("showsMessagePreview");
inline const QString quietHours = QStringLiteral("quietHours");
inline const QString callbackID = QStringLiteral("callbackID");
inline const QString callbackCancelled = QStringLiteral("callbackCancelled");
inline const QString callbackPeer = QStringLiteral("callbackPeer");
// The one category, announcing a call-back request, and its action.
inline const QString callbackCategory = QStringLiteral("ZELVOCHAT_CALLBACK");
inline const QString callbackOpenAction = QStringLiteral("CALLBACK_OPEN");
inline const QString callbackOpenTitle = QStringLiteral("Voir la demande");
inline const QString productName = QStringLiteral("ZelvoChat");
inline const QString newMessageText = QStringLiteral("Nouveau message");
} // namespace notificationKeys

// How much the in-app notice of a message shows while the application is in front.
enum class ForegroundPreview {
    hidden,
    identity,
    message,
};

QString rawValue(ForegroundPreview preview);
// Only the exact raw texts; none for anything else, a different letter case included.
std::optional<ForegroundPreview> foregroundPreviewFromRawValue(QStringView text);

// Whether system notifications may show the sender and the text: true unless the stored value is
// the Boolean false (a value of another type reads as true).
bool showsMessagePreview(const parlume::SettingsStore& settings);
// The stored in-app choice; without a valid one, `message` while message previews are on, else
// `identity`.
ForegroundPreview currentForegroundPreview(const parlume::SettingsStore& settings);
// False only when the content claims to show a sender and a text ("showsMessagePreview" is the
// Boolean true) while the user hid them.
bool notificationAllowsPreview(const NotificationRequest& content, const parlume::SettingsStore& settings);

// The sender's picture as the notification carries it: a JPEG of at most 320 pixels on its long
// side, quality 0.75, at most 131,072 bytes. Only PNG, JPEG, GIF, BMP and WebP are read, and a
// picture whose header announces more than 4096 × 4096 pixels is refused before it is decoded, so
// a hostile picture cannot make the application allocate without bound. None when it cannot be read.
std::optional<QByteArray> notificationPicture(const QByteArray& encoded);

// Where every delivery goes and what it reads.
struct NotificationDelivery {
    NotificationCenter* center = nullptr;
    const parlume::SettingsStore* settings = nullptr;
    // The current date (UTC); the system's when empty.
    std::function<QDateTime()> currentDate;
    // The zone quiet hours are read in; the system's when none.
    std::optional<QTimeZone> timeZone;
};

struct DeliveryOptions {
    // The sender's picture, in any format above; none for group rings and the test notification.
    std::optional<QByteArray> avatar;
    // The person the notification speaks for.
    std::optional<QUuid> sender;
};

// Posts `content` under its identifier (posting again replaces it). In quiet hours it goes without
// sound, passive, and carries "quietHours"; when its preview is not allowed it reads "ZelvoChat" /
// "Nouveau message" without picture; a picture that cannot be read is left out. Never throws: the
// result tells whether the centre took it, and a refusal is logged under "notifications", never
// shown. No file is written.
QCoro::Task<bool> deliverNotification(NotificationDelivery delivery, NotificationRequest content,
                                      DeliveryOptions options = {});

} // namespace zelvo
