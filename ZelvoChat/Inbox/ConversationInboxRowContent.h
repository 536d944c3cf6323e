#pragma once

// Everything one conversation row of the sidebar shows, chosen from the directory, the inbox and
// the current second: which preview line (the last message, a call that ended, a missed call, a
// warning or the handle), which date, which avatar badge, which indicators, and the unread mark.
// A pure function, so a table of states tests every choice without a window; the row keeps no
// state of its own.

#include <QDateTime>
#include <QString>
#include <QTimeZone>
#include <QUuid>

#include <cstdint>
#include <optional>
#include <vector>

#include "ParlumeCore/Calls/CallbackRequest.h"
#include "ParlumeCore/Direct/ConversationRecords.h"
#include "ParlumeCore/Messages/PreviewReceipt.h"
#include "ZelvoChat/Account/ChatPresentation.h"
#include "ZelvoChat/Groups/VerifiedGroup.h"
#include "ZelvoChat/Inbox/InboxAvatarBadge.h"
#include "ZelvoChat/Inbox/InboxPreviews.h"
#include "ZelvoChat/Inbox/InboxRowLabels.h"

namespace zelvo {

class ConversationDirectory;
class InboxNotifications;
struct InboxConversation;

struct ConversationInboxRowContent {
    enum class Line {
        message,
        callEnded,
        callMissed,
    };

    QUuid id;
    QString title;
    // A removed or blocked relationship: no preview, badge, unread mark or indicator.
    bool stopped = false;
    // The person's status message beside the title; none when empty or blank.
    std::optional<QString> statusMessage;
    // Its style runs, as the person set them.
    std::vector<parlume::ProfileMessageStyle> statusStyles;
    // What a screen reader says of the title.
    QString titleLabel;
    InboxAvatarBadge badge;
    // A group's members beyond the three its avatar shows ("+2") and what is read out of it.
    std::optional<QString> overflow;
    QString overflowLabel;
    // The title line's notes: muted, temporarily unavailable, a missed call.
    std::optional<QString> muted;
    std::optional<QString> unavailable;
    std::optional<QString> missedCall;
    // The person's car system is connected, until the time their profile says: the car beside the
    // title, and what is read out of it.
    std::optional<QString> carPlay;
    // A standing call-back request: the user's own to this person first, else the person's; its
    // urgency gives the icon's tint, its direction the arrow, and the label says both.
    std::optional<parlume::CallbackUrgency> callbackUrgency;
    bool callbackOutgoing = false;
    QString callbackLabel;
    // A call here or a group call in this conversation: the red marker.
    bool callInProgress = false;
    Line line = Line::message;
    std::optional<QString> lineText;
    bool lineWeed = false;
    // The last message is a sticker or carries inline ones: the line's text is cleaned to one line
    // (it may then be empty) and a thumbnail stands at its end. The sticker's catalogue id, empty
    // for a sticker sent as a file without one.
    bool stickerForm = false;
    QString stickerId;
    // A sticker sent as a file without catalogue id: its descriptor, its message and expiry.
    std::optional<parlume::MessageFile> stickerFile;
    QUuid stickerMessage;
    std::optional<std::int64_t> stickerExpires;
    std::optional<parlume::PreviewReceipt::Status> receipt;
    std::optional<QString> date;
    std::optional<QString> reaction;
    // The capsule of the person's next absence, within a week.
    std::optional<UpcomingAbsenceBadgeText> upcomingAbsence;
    std::int64_t unreadCount = 0;
    bool markedUnread = false;
    bool unread = false;
    // Whether the content changes with the clock alone (a mute that ends, a presence that moves):
    // only such rows are looked at again every 30 seconds.
    bool followsClock = false;

    bool operator==(const ConversationInboxRowContent&) const = default;

    static inline const QString callEndedText = QStringLiteral("Appel terminé");
    static inline const QString callMissedText = QStringLiteral("Appel manqué");
    static inline const QString groupNeedsUpdateText = QStringLiteral("Relais à mettre à jour");
    static inline const QString carPlayText = QStringLiteral("Connecté à CarPlay");

    // What the row is chosen from, read from the directory and the inbox by `of`.
    struct Inputs {
        QUuid id;
        QString title;
        // "@" and the contact's pseudonym; none for a group or a stopped relationship.
        std::optional<QString> handle;
        // A group's record; none for a contact.
        std::optional<VerifiedGroup> group;
        bool stopped = false;
        ChatPresentation presentation;
        std::optional<InboxPreviews::Preview> preview;
        std::optional<parlume::MissedCall> missedCall;
        std::int64_t count = 0;
        bool groupCall = false;
        // This window's call belongs to the conversation.
        bool isActiveCall = false;
        std::optional<QString> reaction;
        std::optional<parlume::FriendStatus::ActiveCall> friendCall;
        std::optional<parlume::DeviceProfile> profile;
        std::optional<std::int64_t> mutedUntil;
        // The urgency of the user's standing call-back request to the person, and of the person's.
        std::optional<parlume::CallbackUrgency> outgoingUrgency;
        std::optional<parlume::CallbackUrgency> incomingUrgency;
    };
    static ConversationInboxRowContent make(const Inputs& inputs, const QDateTime& now, const QTimeZone& calendar);

    // `isActiveCall`: this window's call belongs to the conversation. The call-back requests are
    // the application's.
    static ConversationInboxRowContent of(const InboxConversation& entry, const ConversationDirectory& directory,
                                          const InboxNotifications& inbox, bool isActiveCall, const QDateTime& now,
                                          const QTimeZone& calendar);
};

} // namespace zelvo
