#pragma once

// The transcript's messages as a list for the views. It follows each assignment of the model's
// `messages` with row insertions, removals and data changes found by one linear walk over the old
// and the new list, never with a reset, so a view keeps its scroll position and delegates.

#include "ZelvoChat/Conversation/ConversationMessage.h"

#include <QAbstractListModel>

#include <vector>

namespace zelvo {

class ConversationTranscript : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        SequenceRole,
        AuthorRole,
        TextRole,
        OutgoingRole,
        SentAtRole,
        ExpiresAtRole,
        ReplyToRole,
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The rows between updates.
    const std::vector<ConversationMessage>& rows() const { return rows_; }

    // Moves the rows to `next`. Both lists hold each id at most once. A message found at another
    // place (a replacement with a new sequence) leaves its old row and enters at its new one.
    // The caller may vouch that the first `keptPrefix` messages equal the held rows.
    void update(const std::vector<ConversationMessage>& next, std::size_t keptPrefix = 0);

private:
    // The row a view sees, also while an update runs.
    const ConversationMessage& shownRow(std::size_t row) const;

    std::vector<ConversationMessage> rows_;
    // During an update, the held rows not yet walked, from `pendingFrom_` on; they follow rows_.
    std::vector<ConversationMessage> pending_;
    std::size_t pendingFrom_ = 0;
};

} // namespace zelvo
