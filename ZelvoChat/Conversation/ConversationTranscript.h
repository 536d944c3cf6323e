#pragma once

// The transcript's messages as a list for the views. It follows each assignment of the model's
// `messages` with row insertions, removals and data changes found by one linear walk over the old
// and the new list, never with a reset, so a view keeps its scroll position and delegates.
//
// A transcript that fills from empty shows its latest page only; the earlier messages wait, and
// each `fetchMore` brings the page before the first row in at the top. Messages that arrive later
// show wherever they land.

#include "ZelvoChat/Conversation/ConversationMessage.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <span>
#include <vector>

namespace zelvo {

class ConversationTranscript : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Each conversation model holds its transcript")
    // Earlier messages wait for `fetchMore`.
    Q_PROPERTY(bool hasEarlier READ hasEarlier NOTIFY hasEarlierChanged)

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
        // The author as the view names it (see setAuthorName); empty without a namer.
        AuthorNameRole,
    };
    // The rows a first fill shows, and the rows each `fetchMore` adds at the top.
    static constexpr std::size_t pageSize = 50;

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

    // The rows between updates.
    const std::vector<ConversationMessage>& rows() const { return rows_; }
    // Every message held: the earlier ones still waiting, then the rows.
    std::size_t heldCount() const { return earlier_.size() + rows_.size(); }
    bool hasEarlier() const { return !earlier_.empty(); }
    // The page before the first row comes in at the top (fetchMore for views that reach the top
    // themselves); nothing when none waits.
    Q_INVOKABLE void showEarlier() { fetchMore({}); }

    // The number of updates so far, and how many messages the last one vouched were those held
    // before it: a reader that saw the update before extends what it derived instead of deriving
    // it again.
    std::uint64_t updates() const { return updates_; }
    std::size_t lastKeptPrefix() const { return lastKeptPrefix_; }
    // Whether the messages held reached the relay's end once: a poll read the thread to its end, so
    // what comes after arrives as it is written, a few messages at a time. Set by the poll.
    bool caughtUp() const { return caughtUp_; }
    void markCaughtUp() { caughtUp_ = true; }

    // Moves the held messages to `next`. Both lists hold each id at most once. A message found at
    // another place (a replacement with a new sequence) leaves its old row and enters at its new
    // one. The caller may vouch that the first `keptPrefix` messages equal the held ones.
    void update(const std::vector<ConversationMessage>& next, std::size_t keptPrefix = 0);

    // How the author of a row is named; none: no names. The rows' names change with it.
    using AuthorNamer = std::function<QString(const ConversationMessage&)>;
    void setAuthorName(AuthorNamer namer);
    // The names the namer gives have changed: every row's name changes.
    void refreshAuthorNames();

Q_SIGNALS:
    void hasEarlierChanged();

private:
    // The row a view sees, also while an update runs.
    const ConversationMessage& shownRow(std::size_t row) const;
    // The difference walk from the rows to `next`.
    void updateRows(std::span<const ConversationMessage> next, std::size_t keptPrefix);
    // Brings the waiting messages in step with the leading run of `next` that was waiting, and
    // returns its length.
    std::size_t followEarlier(std::span<const ConversationMessage> next);

    std::vector<ConversationMessage> rows_;
    // During an update, the held rows not yet walked, from `pendingFrom_` on; they follow rows_.
    std::vector<ConversationMessage> pending_;
    std::size_t pendingFrom_ = 0;
    // The messages before the first row that no view has fetched yet, oldest first.
    std::vector<ConversationMessage> earlier_;
    AuthorNamer authorName_;
    bool updating_ = false;
    std::uint64_t updates_ = 0;
    std::size_t lastKeptPrefix_ = 0;
    bool caughtUp_ = false;
};

} // namespace zelvo
