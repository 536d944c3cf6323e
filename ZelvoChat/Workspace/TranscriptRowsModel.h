#pragma once

// The rows of the transcript page a pane shows, for its list view. Each new page is applied by
// difference on the items' ids: rows that left are removed, new ones inserted where they land,
// changed ones updated in place; never a reset, so the view keeps its delegates and its place.
// Only the page is held, never the whole transcript.

#include "ZelvoChat/Workspace/MessageRow.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <vector>

namespace zelvo {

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
    // A send time as the row shows it, in local time.
    static QString timeText(std::optional<std::int64_t> time);

private:
    std::vector<MessageRow> rows_;
};

} // namespace zelvo
