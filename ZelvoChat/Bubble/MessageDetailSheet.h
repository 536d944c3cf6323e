#pragma once

// The details of one message, in a sheet with two pages: its versions as first sent and after
// each of its author's edits (« Modifications »), and who placed which reaction how many times and
// when (« Réactions »), where this device can withdraw one of its own placements. The pages read
// the bubble's current state each time it changes, so an edit or a reaction that arrives while
// the sheet is open shows at once. A withdrawal goes through the bubble's reaction writer, as any
// other reaction change.

#include <QDate>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>
#include <vector>

#include "ZelvoChat/Bubble/ReactionSummary.h"
#include "ZelvoChat/Conversation/MessageDecorations.h"
#include "ZelvoChat/Profiles/AvatarPicture.h"

namespace zelvo {

class BubbleReactions;
class MessageTimeText;

struct MessageVersionRow {
    Q_GADGET
    QML_VALUE_TYPE(messageVersion)
    Q_PROPERTY(QString label MEMBER label)
    Q_PROPERTY(QString text MEMBER text)
    // The version has no text: « Sans légende » stands in for it.
    Q_PROPERTY(bool captionless MEMBER captionless)

public:
    QString label;
    QString text;
    bool captionless = false;
    bool operator==(const MessageVersionRow&) const = default;
};

// The text as first sent, then every text of the author's own edits, oldest first.
std::vector<MessageVersionRow> messageVersions(const QString& sentText, const QUuid& author,
                                               const MessageDecorations& decorations);

struct ReactionTimeLine {
    Q_GADGET
    QML_VALUE_TYPE(reactionTimeLine)
    Q_PROPERTY(QString text MEMBER text)
    // This device's own placement, which it can withdraw.
    Q_PROPERTY(bool removable MEMBER removable)

public:
    QString text;
    bool removable = false;
    bool operator==(const ReactionTimeLine&) const = default;
};

struct ReactionChipRow {
    Q_GADGET
    QML_VALUE_TYPE(reactionChip)
    Q_PROPERTY(QString emoji MEMBER emoji)
    Q_PROPERTY(QString device MEMBER device)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(zelvo::AvatarPicture avatar MEMBER avatar)
    Q_PROPERTY(QString countText MEMBER countText)
    Q_PROPERTY(QString caption MEMBER caption)
    Q_PROPERTY(QString accessibleValue MEMBER accessibleValue)
    Q_PROPERTY(bool wroteMessage MEMBER wroteMessage)
    Q_PROPERTY(QList<zelvo::ReactionTimeLine> times MEMBER times)
    Q_PROPERTY(double timesHeight MEMBER timesHeight)
    Q_PROPERTY(bool inspected MEMBER inspected)

public:
    static inline const QString authorSuffix = QStringLiteral(" · A écrit le message");
    static inline const QString authorLine = QStringLiteral("A écrit le message");
    static inline const QString hint = QStringLiteral("Afficher les heures des réactions");
    static inline const QString unknownTime = QStringLiteral("Heure inconnue");

    QString emoji;
    QString device;
    QString name;
    AvatarPicture avatar;
    // "×" and the number of placements.
    QString countText;
    // The name, and " · A écrit le message" for the author: tooltip and accessible name.
    QString caption;
    QString accessibleValue;
    bool wroteMessage = false;
    QList<ReactionTimeLine> times;
    // The popover's list: 29 points a line, at most 168.
    double timesHeight = 0;
    bool inspected = false;
    bool operator==(const ReactionChipRow&) const = default;
};

struct ReactionDetailRow {
    Q_GADGET
    QML_VALUE_TYPE(reactionDetailRow)
    Q_PROPERTY(QString emoji MEMBER emoji)
    Q_PROPERTY(QList<zelvo::ReactionChipRow> chips MEMBER chips)

public:
    QString emoji;
    QList<ReactionChipRow> chips;
    bool operator==(const ReactionDetailRow&) const = default;
};

// The chip whose popover is open.
struct InspectedReaction {
    QString emoji;
    QUuid device;
    bool operator==(const InspectedReaction&) const = default;
};

struct ReactionDetailInputs {
    QUuid author;
    // This device; none: nothing can be withdrawn.
    std::optional<QUuid> device;
    // The bubble can attach extras to its message.
    bool decorate = false;
    std::optional<InspectedReaction> inspected;
    QDate day;
};

std::vector<ReactionDetailRow> reactionDetailRows(const std::vector<ReactionGroup>& groups,
                                                  const ReactionDetailInputs& inputs, const MessageTimeText& times);

class MessageDetailSheet : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Opened from a message's bubble")
    Q_PROPERTY(int page READ page WRITE showPage NOTIFY pageChanged)
    Q_PROPERTY(QString title READ title NOTIFY pageChanged)
    Q_PROPERTY(bool showsReactions READ showsReactions NOTIFY pageChanged)
    Q_PROPERTY(QList<zelvo::MessageVersionRow> versions READ versions NOTIFY changed)
    Q_PROPERTY(QList<zelvo::ReactionDetailRow> reactions READ reactions NOTIFY changed)
    Q_PROPERTY(QString actionError READ actionError NOTIFY changed)
    // The emoji whose row the list scrolls to the top; empty: none.
    Q_PROPERTY(QString focusedReaction READ focusedReaction NOTIFY focusChanged)
    // Its row in the reactions list; -1: none.
    Q_PROPERTY(int focusedRow READ focusedRow NOTIFY focusChanged)

public:
    enum Page {
        history = 0,
        reactionsPage = 1
    };
    Q_ENUM(Page)

    static inline const QString historyTitle = QStringLiteral("Modifications");
    static inline const QString reactionsTitle = QStringLiteral("Réactions");

    struct Environment {
        const MessageTimeText* times = nullptr;
        std::function<QDate()> day;
        ReactionPersonLookup lookup;
    };

    // Over a bubble's reactions (which hold the message's decorations) and the text it was sent
    // with.
    MessageDetailSheet(BubbleReactions* bubble, QString sentText, Page page, Environment environment,
                       QObject* parent = nullptr);

    int page() const { return page_; }
    void showPage(int page);
    bool showsReactions() const { return page_ == reactionsPage; }
    QString title() const { return page_ == reactionsPage ? reactionsTitle : historyTitle; }
    QList<MessageVersionRow> versions() const;
    QList<ReactionDetailRow> reactions() const;
    QString actionError() const;
    QString focusedReaction() const { return focused_.value_or(QString()); }
    int focusedRow() const;
    const QUuid& message() const { return message_; }

    // The reactions page scrolled to the row of `emoji`, no popover open.
    void focus(const QString& emoji);
    Q_INVOKABLE void inspect(const QString& emoji, const QString& device);
    // The popover of this chip closed; another one opened since stays open.
    Q_INVOKABLE void dismissInspection(const QString& emoji, const QString& device);
    // Takes back this device's placement at `position` of `emoji`.
    Q_INVOKABLE void withdraw(const QString& emoji, int position);
    Q_INVOKABLE void close();

Q_SIGNALS:
    void pageChanged();
    void changed();
    void focusChanged();
    void closed();

private:
    std::vector<ReactionGroup> groups() const;

    QPointer<BubbleReactions> bubble_;
    QUuid message_;
    QString sentText_;
    int page_;
    Environment environment_;
    std::optional<QString> focused_;
    std::optional<InspectedReaction> inspected_;
};

} // namespace zelvo
