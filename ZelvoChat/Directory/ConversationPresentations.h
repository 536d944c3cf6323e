#pragma once

#include <QObject>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>

#include "ZelvoChat/Account/ChatPresentation.h"

namespace zelvo {

class DirectoryContext;

// The presentation records of the account's conversations: pins, archives, unread marks, custom
// titles, wallpapers and bubble colours, removals, creations and the last call. Kept for every
// account of this device in one settings entry, read once when made.
//
// Each change does nothing without settings; otherwise it changes the record of the current
// account (a default one is made first) and stores every record at once. No conversation = the
// broadcast channel.
class ConversationPresentations : public QObject {
    Q_OBJECT

public:
    enum class BubbleComponent {
        outgoing,
        incoming,
        text
    };

    explicit ConversationPresentations(DirectoryContext& context, QObject* parent = nullptr);

    const std::map<QString, ChatPresentation>& chatPresentations() const { return presentations_.records; }
    // The record of a conversation (none = the broadcast channel) of the current account; the
    // default record without settings or record. A retired wallpaper reads as none.
    ChatPresentation presentation(const std::optional<QUuid>& conversation) const;

    void togglePinned(const std::optional<QUuid>& conversation);
    // Archiving unpins unless `pinned` says otherwise; un-archiving keeps the pin unless told.
    void setArchived(bool archived, std::optional<bool> pinned, const std::optional<QUuid>& conversation);
    void markUnread(const std::optional<QUuid>& conversation) { setManuallyUnread(true, conversation); }
    void clearUnreadMark(const std::optional<QUuid>& conversation) { setManuallyUnread(std::nullopt, conversation); }
    void setManuallyUnread(std::optional<bool> unread, const std::optional<QUuid>& conversation);
    // Stored as given, an empty title included; none clears it.
    void setCustomTitle(std::optional<QString> title, const std::optional<QUuid>& conversation);
    void setWallpaper(std::optional<QString> wallpaper, const std::optional<QUuid>& conversation,
                      bool resetBubbleColors = false);
    // Clamped into 0 to 1; not-a-number is 0.
    void setWallpaperTransparency(std::optional<double> transparency, const std::optional<QUuid>& conversation);
    void setBubbleColors(std::optional<ChatBubbleColors> colors, const std::optional<QUuid>& conversation);
    // Clearing the last colour left clears the colours.
    void setBubbleColor(std::optional<int> color, BubbleComponent component, const std::optional<QUuid>& conversation);
    // Hidden and unpinned, unarchived and not marked unread; the cut-off never moves back.
    void markRemoved(const std::optional<QUuid>& conversation, std::int64_t through, std::int64_t at);
    void markCreated(const std::optional<QUuid>& conversation);
    void updatePresentation(const std::optional<QUuid>& conversation,
                            const std::function<void(ChatPresentation&)>& change);
    // Shows a hidden or marked conversation again; writes nothing otherwise.
    void revealConversation(const QUuid& conversation);
    // A second report of the same call changes nothing.
    void recordCall(const QUuid& call, const QUuid& conversation);

Q_SIGNALS:
    void chatPresentationsChanged();

private:
    // Every change goes through here: one mutation of the map, one notification, one full write.
    void changePresentation(const std::optional<QUuid>& conversation,
                            const std::function<void(ChatPresentation&)>& change);
    void storePresentations();

    DirectoryContext& context_;
    ChatPresentations presentations_;
};

} // namespace zelvo
