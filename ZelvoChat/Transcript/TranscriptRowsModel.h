#pragma once

// The rows of the transcript page a pane shows, for its list view. Each new page is applied by
// difference on the items' ids: rows that left are removed, new ones inserted where they land,
// changed ones updated in place; never a reset, so the view keeps its delegates and its place.
// Only the page is held, never the whole transcript.

#include "ZelvoChat/Bubble/BubbleColors.h"
#include "ZelvoChat/Transcript/MessageRow.h"

#include <QDate>

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <vector>

namespace zelvo {

class MessageTimeText;
struct BubbleLook;
struct BubbleTimestamp;

class TranscriptRowsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the conversation pane")

public:
    enum Role {
        KeyRole = Qt::UserRole + 1,
        // An event row (missed call, visit, call-back request, wizz) rather than a bubble.
        IsEventRole,
        OutgoingRole,
        TextRole,
        TimeTextRole,
        EventTextRole,
        HasQuoteRole,
        QuoteTextRole,
        QuoteAuthorRole,
        SpacedRole,
        SendingRole,
        DeliveredRole,
        ReadRole,
        // Incoming rows report their relay sequence once seen.
        ReportsSeenRole,
        SequenceRole,
        ReportsHistoryRole,
        // How the bubble is drawn (BubbleLook) and what follows its text (BubbleTimestamp).
        BubbleRole,
        TimestampRole,
        // The author line of a received group message: its text (empty for none) and colour.
        AuthorNameRole,
        AuthorColorRole,
        MentionsYouRole,
        // The keys of the row's attachment bubbles, and the columns of its mosaic (0: none).
        AttachmentsRole,
        MosaicColumnsRole,
        // The key of the photo the quote shows (empty: none).
        QuotedPhotoRole,
        // The one emoji a message's text is, drawn large outside the fill (empty: none).
        BigEmojiRole,
        // "Transféré de " and the first author of a forwarded message (empty: none).
        ForwardedLabelRole,
        // How that line is drawn (ForwardedLabelLook).
        ForwardedLookRole,
        // The message's expiry, which its link cards never outlive; invalid: none.
        ExpiresAtRole,
        // Its author edited it.
        EditedRole,
        // A call-back request's card (CallbackCardRow; not present on other rows).
        CallbackCardRole,
    };

    static QString forwardedLabel(const MessageRow& row);

    // What the bubbles' colours and time texts are decided from, beyond the rows.
    struct BubbleContext {
        // The conversation's colours, resolved for its wallpaper.
        std::optional<ChatBubbleColors> colors;
        std::optional<QString> wallpaper;
        // A wallpaper is drawn behind the transcript.
        bool overWallpaper = false;
        ChatPalettePreferences palette;
        bool dark = false;
        bool reduceTransparency = false;
        // The day the time texts call today.
        QDate day;

        bool operator==(const BubbleContext&) const = default;
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const std::vector<MessageRow>& rows() const { return rows_; }
    // Moves the rows to `next`, by difference on their ids.
    void update(std::vector<MessageRow> next);
    // The row of an item, or none.
    std::optional<int> rowOf(const TranscriptItem::ID& id) const;

    // The text a view keys a row on: stable for an item across pages.
    static QString key(const TranscriptItem::ID& id);

    // The bubbles are drawn anew when it changes; the time texts are written by `times` (French,
    // in the system's time zone when none is given).
    void setContext(BubbleContext context);
    const BubbleContext& context() const { return context_; }
    void setTimeText(const MessageTimeText* times) { times_ = times; }
    // A send time as the row shows it against the context's day.
    QString timeText(std::optional<std::int64_t> time) const;
    // The colour inputs and the look of a row's bubble.
    BubbleColorInputs colorInputs(const MessageRow& row) const;
    BubbleLook look(const MessageRow& row) const;
    BubbleTimestamp timestamp(const MessageRow& row) const;

Q_SIGNALS:
    // The rows just changed: the store follows their keys and states.
    void rowsUpdated();

private:
    std::vector<MessageRow> rows_;
    BubbleContext context_;
    const MessageTimeText* times_ = nullptr;
};

} // namespace zelvo
