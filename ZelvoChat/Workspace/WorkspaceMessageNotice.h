#pragma once

// The in-app notice of the workspace root: the inbox's notice of a message that arrived while the
// application is in front, shown as a banner unless it is about the conversation in view, with its
// sender, its text and its two actions (open the conversation, dismiss). It works on the root's
// state; made with the root and gone with it.

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <optional>

namespace zelvo {

class ConversationList;

// The in-app notice of a message that arrived while the application is in front.
struct WorkspaceMessage {
    QUuid id;
    QUuid conversation;

    bool operator==(const WorkspaceMessage&) const = default;
};

class WorkspaceMessageNotice {
public:
    explicit WorkspaceMessageNotice(ConversationList& root) : root_(root) {}

    const std::optional<WorkspaceMessage>& currentNotice() const;
    void setMessageNotice(std::optional<WorkspaceMessage> notice);
    // The notice shown as a banner: none without one, or when it is about the conversation in view.
    std::optional<WorkspaceMessage> messageNoticeBanner() const;
    void openMessageNotice(const WorkspaceMessage& notice);
    void dismissMessageNotice(const WorkspaceMessage& notice);
    // The notice as its banner shows it (none over the conversation it is about): its sender and
    // its text, and the banner's two actions.
    bool showsMessageNotice() const { return messageNoticeBanner().has_value(); }
    QString messageNoticeTitle() const;
    QString messageNoticeText() const;
    std::optional<QByteArray> messageNoticeAvatar() const;
    void openShownNotice();
    void dismissShownNotice();
    // The inbox's notice becomes the root's.
    void followInboxNotice();

private:
    ConversationList& root_;
};

} // namespace zelvo
