/*
 * Serves the page's rows to the list view by role and moves them to each new page with the
 * smallest signals it can. What a role returns comes either from the row itself or, for colours
 * and time texts, from the row together with the context. A new page passes through update, which
 * ends with rowsUpdated; a new context leaves the rows alone and only announces the roles that
 * depend on it.
 */
#include "ZelvoChat/Transcript/TranscriptRowsModel.h"

#include "ZelvoChat/Bubble/BubbleLook.h"
#include "ZelvoChat/Bubble/ForwardedLabelLook.h"
#include "ZelvoChat/Bubble/MessageTimeText.h"
#include "ZelvoChat/Bubble/MessageTimestamp.h"
#include "ZelvoChat/Transcript/TranscriptAttachments.h"

#include <QDateTime>
#include <QSet>

namespace zelvo {

int TranscriptRowsModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(rows_.size());
}

// The prefix keeps items of different kinds apart even under one uuid. A call-back request also
// carries its generation, so generations 1 and 2 of the same uuid are two keys, ending in ":1" and
// ":2".
QString TranscriptRowsModel::key(const TranscriptItem::ID& id)
{
    switch (id.kind) {
    case TranscriptItem::Kind::message:
        return QStringLiteral("m:") + id.uuid.toString(QUuid::WithoutBraces);
    case TranscriptItem::Kind::missed:
        return QStringLiteral("c:") + id.uuid.toString(QUuid::WithoutBraces);
    case TranscriptItem::Kind::hippie:
        return QStringLiteral("v:") + QString::number(id.sequence);
    case TranscriptItem::Kind::callback:
        return QStringLiteral("r:%1:%2").arg(id.uuid.toString(QUuid::WithoutBraces)).arg(id.generation);
    }
    return {};
}

QString TranscriptRowsModel::timeText(std::optional<std::int64_t> time) const
{
    if (!time) return {};
    // The writer is borrowed, so it must live as long as it is set here. It gets the context's day
    // as it is, even when invalid; only the local writer below falls back to the current day.
    if (times_) return times_->text(*time, context_.day);
    static const MessageTimeText local;
    return local.text(*time, context_.day.isValid() ? context_.day : local.dayOf(QDateTime::currentDateTimeUtc()));
}

void TranscriptRowsModel::setContext(BubbleContext context)
{
    if (context == context_) return;
    context_ = std::move(context);
    // With no rows, the last index below would be row -1, which is no valid index to announce.
    if (rows_.empty()) return;
    // These are the roles whose value reads the context. A role that comes to depend on it must be
    // added here, or the view keeps showing its old value.
    Q_EMIT dataChanged(index(0), index(int(rows_.size()) - 1),
                       {TimeTextRole, BubbleRole, TimestampRole, ForwardedLookRole});
}

BubbleColorInputs TranscriptRowsModel::colorInputs(const MessageRow& row) const
{
    return {
        .outgoing = row.outgoing,
        .colors = context_.colors,
        .palette = context_.palette,
        .wallpaper = context_.wallpaper,
        .dark = context_.dark,
        .reduceTransparency = context_.reduceTransparency,
        .lifetime = row.message ? bubbleLifetime(row.message->sentAt, row.message->expiresAt, std::nullopt)
                                : parlume::MessageLifetime::permanent,
    };
}

BubbleLook TranscriptRowsModel::look(const MessageRow& row) const
{
    return BubbleLook::of(colorInputs(row));
}

BubbleTimestamp TranscriptRowsModel::timestamp(const MessageRow& row) const
{
    if (row.kind != MessageRow::Kind::message) return {};
    return BubbleTimestamp::of(MessageTimestamp::of({
        .time = row.time ? std::optional(timeText(row.time)) : std::nullopt,
        .outgoing = row.outgoing,
        .hasPreview = row.sending,
        .previewAccepted = false,
        .delivered = row.delivered,
        .read = row.read,
        .usesDefaultLook = BubbleColors::usesDefaultLook(colorInputs(row)),
    }));
}

QVariant TranscriptRowsModel::data(const QModelIndex& index, int role) const
{
    // The negative test comes before the cast, which would turn -1 into a huge unsigned number.
    if (!index.isValid() || index.row() < 0 || std::size_t(index.row()) >= rows_.size()) return {};
    const MessageRow& row = rows_[std::size_t(index.row())];
    switch (role) {
    case KeyRole:
        return key(row.id);
    case IsEventRole:
        return row.kind != MessageRow::Kind::message;
    case OutgoingRole:
        return row.outgoing;
    case TextRole:
        return row.text;
    case TimeTextRole:
        return timeText(row.time);
    case EventTextRole:
        return row.eventText;
    case HasQuoteRole:
        return row.quote.has_value();
    case QuoteTextRole:
        return row.quote.value_or(QString());
    case QuoteAuthorRole:
        return row.quoteAuthor.value_or(QString());
    case SpacedRole:
        return row.spaced;
    case SendingRole:
        return row.sending;
    case DeliveredRole:
        return row.delivered;
    case ReadRole:
        return row.read;
    case ReportsSeenRole:
        return row.seenSequence.has_value();
    case SequenceRole:
        // Gives 0 when there is no sequence, so ReportsSeenRole is what tells a missing one from a
        // real value.
        return qint64(row.seenSequence.value_or(0));
    case ReportsHistoryRole:
        return row.reportsHistory;
    case BubbleRole:
        return QVariant::fromValue(look(row));
    case TimestampRole:
        return QVariant::fromValue(timestamp(row));
    case AuthorNameRole:
        return row.authorName.value_or(QString());
    case AuthorColorRole:
        return row.authorColor;
    case MentionsYouRole:
        return row.mentionsYou;
    case AttachmentsRole:
        return TranscriptAttachments::keys(row);
    case MosaicColumnsRole:
        return TranscriptAttachments::mosaicColumns(row);
    case QuotedPhotoRole:
        return TranscriptAttachments::quotedPhotoKey(row);
    case BigEmojiRole:
        return row.singleEmoji.value_or(QString());
    case ForwardedLabelRole:
        return forwardedLabel(row);
    case ForwardedLookRole:
        // The label takes its colour from the bubble's look, which is worked out again here, so it
        // follows the same context as the bubble. A single emoji has no fill for the label to sit
        // on.
        return QVariant::fromValue(
            ForwardedLabelLook::of(!row.singleEmoji, context_.overWallpaper, look(row).textColor));
    case ExpiresAtRole:
        return row.message && row.message->expiresAt ? *row.message->expiresAt : QDateTime();
    case EditedRole:
        return row.edited;
    case CallbackCardRole:
        return QVariant::fromValue(row.callback);
    default:
        return {};
    }
}

QHash<int, QByteArray> TranscriptRowsModel::roleNames() const
{
    return {
        {KeyRole, "key"},
        {IsEventRole, "isEvent"},
        {OutgoingRole, "outgoing"},
        {TextRole, "text"},
        {TimeTextRole, "timeText"},
        {EventTextRole, "eventText"},
        {HasQuoteRole, "hasQuote"},
        {QuoteTextRole, "quoteText"},
        {QuoteAuthorRole, "quoteAuthor"},
        {SpacedRole, "spaced"},
        {SendingRole, "sending"},
        {DeliveredRole, "delivered"},
        {ReadRole, "read"},
        {ReportsSeenRole, "reportsSeen"},
        {SequenceRole, "sequence"},
        {ReportsHistoryRole, "reportsHistory"},
        {BubbleRole, "bubble"},
        {TimestampRole, "timestamp"},
        {AuthorNameRole, "authorName"},
        {AuthorColorRole, "authorColor"},
        {MentionsYouRole, "mentionsYou"},
        {AttachmentsRole, "attachments"},
        {MosaicColumnsRole, "mosaicColumns"},
        {QuotedPhotoRole, "quotedPhoto"},
        {BigEmojiRole, "bigEmoji"},
        {ForwardedLabelRole, "forwardedLabel"},
        {ForwardedLookRole, "forwardedLook"},
        {ExpiresAtRole, "expiresAt"},
        {EditedRole, "edited"},
        {CallbackCardRole, "callbackCard"},
    };
}

QString TranscriptRowsModel::forwardedLabel(const MessageRow& row)
{
    if (!row.forwardedAuthor) return {};
    return QStringLiteral("Transféré de ") + *row.forwardedAuthor;
}

std::optional<int> TranscriptRowsModel::rowOf(const TranscriptItem::ID& id) const
{
    // A linear search over the page; if two rows share an id, the first one is returned.
    for (std::size_t row = 0; row < rows_.size(); ++row)
        if (rows_[row].id == id) return int(row);
    return std::nullopt;
}

// Takes the page by value so that its rows can be moved in. For example, A B C D going to B A E: C
// and D are removed as one run, A leaves because B is due first, B stays where it is, and A and E
// are inserted after it as one run. Only B keeps its place in the view throughout.
void TranscriptRowsModel::update(std::vector<MessageRow> next)
{
    // 1. The rows whose item left the page go, in runs from the end.
    QSet<TranscriptItem::ID> nextIDs;
    nextIDs.reserve(qsizetype(next.size()));
    for (const MessageRow& row : next)
        nextIDs.insert(row.id);
    // Going from the end, a removal leaves the positions still to be visited unchanged. Each begin
    // and end signal must enclose its own erase, so the view sees the rows and the row count
    // change together.
    for (std::size_t end = rows_.size(); end > 0;) {
        if (nextIDs.contains(rows_[end - 1].id)) {
            --end;
            continue;
        }
        std::size_t begin = end - 1;
        while (begin > 0 && !nextIDs.contains(rows_[begin - 1].id))
            --begin;
        beginRemoveRows({}, int(begin), int(end) - 1);
        rows_.erase(rows_.begin() + std::ptrdiff_t(begin), rows_.begin() + std::ptrdiff_t(end));
        endRemoveRows();
        end = begin;
    }

    // 2. One walk over both lists: equal ids are updated in place, new runs inserted, and a row
    // found out of order leaves its place to come back where the page has it.
    QSet<TranscriptItem::ID> held;
    held.reserve(qsizetype(rows_.size()));
    for (const MessageRow& row : rows_)
        held.insert(row.id);
    std::size_t at = 0;
    while (at < next.size()) {
        if (at < rows_.size() && rows_[at].id == next[at].id) {
            // Unchanged rows send no signal, so their delegates are not refreshed. No roles are
            // named for a changed row, which means that all of them may differ.
            if (!(rows_[at] == next[at])) {
                rows_[at] = std::move(next[at]);
                const QModelIndex changed = index(int(at));
                Q_EMIT dataChanged(changed, changed);
            }
            ++at;
            continue;
        }
        // Past the held rows everything is new (also a second row under an id already shown).
        const auto isNew = [&](std::size_t position) {
            // Reads `at` by reference, so it must be asked before `at` moves on. Every position
            // from `at` on is still intact in `next`, as rows are moved out only when the walk
            // passes them.
            return at >= rows_.size() || !held.contains(next[position].id);
        };
        if (isNew(at)) {
            std::size_t end = at + 1;
            while (end < next.size() && isNew(end))
                ++end;
            beginInsertRows({}, int(at), int(end) - 1);
            rows_.insert(rows_.begin() + std::ptrdiff_t(at), std::make_move_iterator(next.begin() + std::ptrdiff_t(at)),
                         std::make_move_iterator(next.begin() + std::ptrdiff_t(end)));
            endInsertRows();
            at = end;
            continue;
        }
        // The held row at this place belongs further down: it leaves, and enters again when the
        // walk reaches its new place.
        beginRemoveRows({}, int(at), int(at));
        // Must go with the erase: were the id still held, the walk would not see the row as new at
        // its later place and would remove the rows standing there instead. Each turn either
        // advances or removes one row, so the walk ends.
        held.remove(rows_[at].id);
        rows_.erase(rows_.begin() + std::ptrdiff_t(at));
        endRemoveRows();
    }
    // Sent once per call, even when nothing changed, and after the last change, so listeners read
    // the finished rows.
    Q_EMIT rowsUpdated();
}

} // namespace zelvo

#include "moc_TranscriptRowsModel.cpp"
