#pragma once

// The one modal sheet of the workspace root: opened only when the window has a view for its kind,
// closed, and the conversation's problem report it shows. Opening the permissions sheet counts the
// introduction as shown. It works on the root's state; made with the root and gone with it.

#include "ZelvoChat/Security/IdentityVerificationLink.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace zelvo {

class ConversationList;

// The one modal sheet on screen; its payload by kind: text (report, device link and its role),
// a contact or group (information sheets), the link (key verification).
struct WorkspaceSheet {
    enum class Kind {
        conversationReport,
        permissions,
        profile,
        friends,
        assistant,
        linkDevice,
        newChat,
        recoveryKey,
        conversationInfo,
        groupSettings,
        verifyIdentity,
    };
    Kind kind = Kind::permissions;
    QString text;
    bool returnToFriends = false, existingDevice = false;
    QUuid id;
    std::optional<IdentityVerificationLink> link;

    bool operator==(const WorkspaceSheet&) const = default;
    static WorkspaceSheet of(Kind kind) { return {.kind = kind}; }
    static QString rawValue(Kind kind);
    // Whether the window has a view for this kind of sheet. Until its view lands, a sheet is never
    // opened: an empty box in its place would only leave the user to close it, and an open sheet
    // takes the conversation out of view.
    static bool hasView(Kind kind);
};

class WorkspaceSheets {
public:
    explicit WorkspaceSheets(ConversationList& root) : root_(root) {}

    const std::optional<WorkspaceSheet>& sheet() const;
    // A sheet without a view (see WorkspaceSheet::hasView) leaves the open sheet as it is.
    void setSheet(std::optional<WorkspaceSheet> sheet);
    void closeSheet() { setSheet(std::nullopt); }
    // A conversation's problem report: the sheet "conversationReport" with the composer's timings
    // of the last 900 s, one line each (empty with none).
    void reportConversationProblem();

private:
    ConversationList& root_;
};

} // namespace zelvo
