#pragma once

// The sidebar's conversation list: the rows of the calls, the pinned conversations under
// "Épinglées" and the others, or the archive in the archive view; the search text, the header's
// title and the empty-state text. Rows change by difference, keyed by conversation id (insert,
// move, remove, change), never by a reset, so the view keeps its scroll and the selected row
// across every update of the inbox or the directory.

#include <QColor>
#include <QCoroTask>
#include <QHash>
#include <QString>
#include <QTimeZone>
#include <QUrl>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Async/LocalZone.h"
#include "ZelvoChat/Build/KeyedRowsModel.h"
#include "ZelvoChat/GroupViews/GroupAvatarLayout.h"
#include "ZelvoChat/Inbox/ConversationInboxRowContent.h"
#include "ZelvoChat/Inbox/InboxSections.h"
#include "ZelvoChat/Inbox/InboxStickerThumbnail.h"

namespace zelvo {

class ConversationDirectory;
class ConversationList;
class InboxNotifications;
class AvatarPictures;

class SidebarConversationListModel : public KeyedRowsModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made with the workspace layout's model")
    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY searchChanged)
    Q_PROPERTY(bool showsArchives READ showsArchives WRITE setShowsArchives NOTIFY showsArchivesChanged)
    Q_PROPERTY(QString title READ title NOTIFY showsArchivesChanged)
    Q_PROPERTY(bool showsClearButton READ showsClearButton NOTIFY searchChanged)
    Q_PROPERTY(bool showsArchiveEntry READ showsArchiveEntry NOTIFY shownChanged)
    Q_PROPERTY(int archivedCount READ archivedCount NOTIFY shownChanged)
    // Empty while the list shows rows.
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY shownChanged)
    Q_PROPERTY(bool showsAddFriend READ showsAddFriend NOTIFY shownChanged)
    // The new-conversation button stays in place but is disabled until an account is configured.
    Q_PROPERTY(bool canStartChat READ canStartChat NOTIFY shownChanged)
    // The phase of the typing figures of the rows and of the open conversation: it moves with the
    // continuous clock while one of them is seen (typingFiguresMove), and rests at the still pose
    // otherwise. The figures follow it through the application's one leap (TypingFigureLeap).
    Q_PROPERTY(double typingPhase READ typingPhase NOTIFY typingPhaseChanged)
    // The desktop asks for less motion: the figures keep their still pose.
    Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY reduceMotionChanged)
    // What the rows' sticker thumbnails load through.
    Q_PROPERTY(zelvo::InboxStickerLoader* stickerLoader READ stickerLoader CONSTANT)

public:
    enum Role {
        ConversationIdRole = Qt::UserRole + 1,
        TitleRole,
        // The line under the title: the last message, a call, a warning or the handle.
        PreviewRole,
        InitialsRole,
        AvatarColorRole,
        SelectedRole,
        // "Épinglées" over the first pinned row, empty elsewhere.
        GroupLabelRole,
        ShowsSeparatorRole,
        // A call here or a group call: the red marker.
        InCallRole,
        UnreadRole,
        StatusMessageRole,
        TitleLabelRole,
        BadgeIconRole,
        BadgeColorRole,
        BadgeTextRole,
        OverflowRole,
        OverflowLabelRole,
        MutedRole,
        UnavailableRole,
        MissedCallRole,
        CarPlayRole,
        LineWeedRole,
        ReceiptRole,
        ReceiptReadRole,
        DateRole,
        ReactionRole,
        UnreadTextRole,
        UnreadLabelRole,
        MarkedUnreadRole,
        BoldRole,
        // Who is typing, in place of the preview line; empty while nobody types.
        TypingRole,
        // The published picture ("image://avatars/..."), empty without one.
        AvatarSourceRole,
        // A group's picture (its image, else its members' avatars), in place of the letters.
        GroupAvatarRole,
        ShowsGroupAvatarRole,
        // The status message with its style runs.
        StyledStatusRole,
        // The sticker at the end of the preview line (an InboxSticker), with an empty placeholder
        // without one.
        StickerRole,
        // The capsule of the person's next absence ("3 mars"), empty without; its spoken label and
        // its tooltip.
        AbsenceRole,
        AbsenceLabelRole,
        AbsenceTipRole,
        // A standing call-back request: its label ("Demande de rappel reçue · Urgent", empty
        // without one), its direction and its urgency's colour.
        CallbackLabelRole,
        CallbackOutgoingRole,
        CallbackColorRole,
    };
    Q_ENUM(Role)

    struct Row {
        QUuid id;
        QString initials;
        QColor avatarColor;
        QUrl avatar;
        // Drawn for a group only.
        std::optional<GroupAvatarPicture> groupAvatar;
        bool selected = false;
        QString groupLabel;
        bool showsSeparator = false;
        ConversationInboxRowContent content;
        QString typing;
        InboxSticker sticker;

        bool operator==(const Row&) const = default;
    };

    static inline const QString pinnedTitle = QStringLiteral("Épinglées");

    // Without `inbox` the list shows no previews, counts or group calls.
    SidebarConversationListModel(ConversationList& root, InboxNotifications* inbox, QObject* parent = nullptr);
    ~SidebarConversationListModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const std::vector<Row>& rows() const { return rows_; }
    QString search() const { return search_; }
    void setSearch(const QString& search);
    bool showsArchives() const { return showsArchives_; }
    void setShowsArchives(bool shown);
    QString title() const;
    bool showsClearButton() const { return !search_.isEmpty(); }
    bool showsArchiveEntry() const { return !showsArchives_ && archivedCount_ > 0; }
    int archivedCount() const { return archivedCount_; }
    QString emptyText() const { return emptyText_; }
    bool showsAddFriend() const { return showsAddFriend_; }
    bool canStartChat() const { return canStartChat_; }
    double typingPhase() const { return typingPhase_; }
    bool reduceMotion() const { return reduceMotion_; }
    void setReduceMotion(bool reduce);
    // The rows the list shows, as the view lays them out (-1 where it cannot tell: a row edge).
    Q_INVOKABLE void setShownRows(int first, int last);
    // Someone types in a conversation whose figure is seen: its row lies in the shown part of
    // the list, or it is the open one; the window is on screen and the desktop allows motion.
    bool typingFiguresMove() const;
    InboxStickerLoader* stickerLoader() const { return stickerLoader_; }
    // The pictures the rows show, for the views' image provider.
    const std::shared_ptr<AvatarPictures>& avatarPictures() const { return avatarPictures_; }

    // A row's click: its conversation becomes the selection.
    Q_INVOKABLE void select(int row);
    Q_INVOKABLE void clearSearch() { setSearch({}); }
    // The new-conversation button of the title row.
    Q_INVOKABLE void newChat();

    // Recomputes the lists and applies the difference to the rows. The conversations stay sorted
    // from one search keystroke or selection to the next; a change of the directory, the inbox or
    // the call sorts them anew.
    void refresh();

Q_SIGNALS:
    void searchChanged();
    void showsArchivesChanged();
    void shownChanged();
    void typingPhaseChanged();
    void reduceMotionChanged();

private:
    void invalidate();
    // The rows the sections give, in the order shown, with the separators and the group label.
    std::vector<Row> rowsOf(const InboxSections& sections, const std::optional<QUuid>& activeCallChat) const;
    void apply(std::vector<Row> next);
    Row rowOf(const InboxConversation& conversation, const std::optional<QUuid>& activeCallChat) const;
    QString typingOf(const QUuid& chat, bool stopped) const;
    InboxSticker stickerOf(const ConversationInboxRowContent& content, bool group) const;
    // The sentences of who is typing, row by row.
    void refreshTyping();
    // Rows whose content moves with the clock alone, looked at again every 30 seconds while there
    // are any.
    void refreshClockRows();
    void followClock();
    static QCoro::Task<void> clockTimeline(SidebarConversationListModel* model, parlume::CancellationToken token);
    // The typing figures' phase runs while a row shows someone typing.
    void animateTyping();
    void setTypingPhase(double phase);
    static QCoro::Task<void> typingAnimation(SidebarConversationListModel* model, parlume::CancellationToken token);

    ConversationList& root_;
    std::unique_ptr<InboxNotifications> ownInbox_;
    InboxNotifications& inbox_;
    std::optional<InboxSortedCandidates> sorted_;
    QHash<QUuid, const InboxCandidate*> candidateOf_;
    std::vector<Row> rows_;
    QString search_;
    bool showsArchives_ = false;
    int archivedCount_ = 0;
    QString emptyText_;
    bool showsAddFriend_ = false;
    bool canStartChat_ = false;
    QTimeZone calendar_ = parlume::localZone();
    // Set while the 30-second timeline runs.
    std::optional<parlume::CancellationSource> clockTimeline_;
    std::optional<parlume::CancellationSource> typingAnimation_;
    double typingPhase_ = 0.25;
    bool reduceMotion_ = false;
    // Every row counts as shown until the view tells.
    int shownFirst_ = 0;
    int shownLast_ = std::numeric_limits<int>::max();
    std::shared_ptr<AvatarPictures> avatarPictures_;
    InboxStickerLoader* stickerLoader_ = nullptr;
};

} // namespace zelvo
