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

    const std::vector<ConversationMessage>& rows() const { return rows_; }

    // Moves the rows to `next`. Both lists hold each id at most once. A message found at another
    // place (a replacement with a new sequence) leaves its old row and enters at its new one.
    void update(const std::vector<ConversationMessage>& next);

private:
    std::vector<ConversationMessage> rows_;
};

} // namespace zelvo
