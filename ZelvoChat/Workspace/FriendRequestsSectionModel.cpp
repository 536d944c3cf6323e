/*
 * Serves the directory's incoming friend requests as list rows and sends the answers back. The
 * directory's signals drive update, which turns the held rows into the fresh list by removals,
 * moves and insertions rather than a reset. Answers run through answerNow, which leaves the rows
 * alone: they change when the directory signals. A failed answer sets the error text, which stays
 * until it is dismissed or replaced.
 */
#include "ZelvoChat/Workspace/FriendRequestsSectionModel.h"

#include <algorithm>

#include "ParlumeCore/Async/Guarded.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Directory/RelayErrorMessage.h"

namespace zelvo {

using parlume::FriendInvitation;

FriendRequestsSectionModel::FriendRequestsSectionModel(ConversationDirectory& directory, Options options,
                                                       QObject* parent)
    : QAbstractListModel(parent), directory_(directory), options_(options),
      requests_(directory.incomingFriendRequests())
{
    connect(&directory_, &ConversationDirectory::friendStatusChanged, this, &FriendRequestsSectionModel::update);
    connect(&directory_, &ConversationDirectory::respondingToFriendRequestsChanged, this,
            &FriendRequestsSectionModel::update);
}

FriendRequestsSectionModel::~FriendRequestsSectionModel()
{
    // An answer still in flight finds its token cancelled and leaves this object alone.
    lifetime_.cancel();
}

QString FriendRequestsSectionModel::shownName(const FriendInvitation& request)
{
    // A missing and an empty display name both fall back to the name.
    return request.displayName && !request.displayName->isEmpty() ? *request.displayName : request.name;
}

QString FriendRequestsSectionModel::addressedName(const FriendInvitation& request)
{
    // An unset direct counts as false: "lea" reads "@lea" when direct is true, else "lea".
    return request.direct.value_or(false) ? QLatin1Char('@') + request.name : request.name;
}

int FriendRequestsSectionModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(requests_.size());
}

QVariant FriendRequestsSectionModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(requests_.size())) return {};
    const FriendInvitation& request = requests_[std::size_t(index.row())];
    switch (role) {
    case TitleRole:
        return shownName(request);
    case SubtitleRole:
        return request.direct.value_or(false) ? QLatin1Char('@') + request.name : QString();
    case AcceptLabelRole:
        return QStringLiteral("Accepter la demande de ") + addressedName(request);
    case RefuseLabelRole:
        return QStringLiteral("Refuser la demande de ") + addressedName(request);
    case AnswerableRole:
        // Read live from the directory, not from the row, so a change of the answers under way
        // shows only once update emits dataChanged.
        return !disabled_ && !directory_.respondingToFriendRequests().contains(request.id);
    default:
        return {};
    }
}

QHash<int, QByteArray> FriendRequestsSectionModel::roleNames() const
{
    return {{TitleRole, "title"},
            {SubtitleRole, "subtitle"},
            {AcceptLabelRole, "acceptLabel"},
            {RefuseLabelRole, "refuseLabel"},
            {AnswerableRole, "answerable"}};
}

void FriendRequestsSectionModel::setDisabled(bool disabled)
{
    if (disabled_ == disabled) return;
    disabled_ = disabled;
    // Without rows the last index would be row -1, hence the check.
    if (!requests_.empty()) Q_EMIT dataChanged(index(0), index(int(requests_.size()) - 1), {AnswerableRole});
    Q_EMIT shapeChanged();
}

void FriendRequestsSectionModel::update()
{
    const std::vector<FriendInvitation> fresh = directory_.incomingFriendRequests();
    const auto holds = [](const std::vector<FriendInvitation>& list, const QUuid& id) {
        return std::any_of(list.begin(), list.end(), [&](const auto& request) { return request.id == id; });
    };
    const bool wasEmpty = requests_.empty();
    // Backwards, so that an erased row does not shift those still to be visited.
    for (int row = int(requests_.size()) - 1; row >= 0; --row) {
        if (holds(fresh, requests_[std::size_t(row)].id)) continue;
        beginRemoveRows({}, row, row);
        requests_.erase(requests_.begin() + row);
        endRemoveRows();
    }
    // What stays keeps the relay's order; a new request comes in where the relay lists it.
    for (std::size_t at = 0; at < fresh.size(); ++at) {
        // Rows before `at` already match the fresh list, so with unique ids a held request further
        // on can only move up. Held A, B, C against fresh C, A, D: B is removed, C moves from 1 to
        // 0, A matches, D is inserted at 2.
        if (at < requests_.size() && requests_[at].id == fresh[at].id) {
            requests_[at] = fresh[at];
            continue;
        }
        if (holds(requests_, fresh[at].id)) {
            const auto from = std::size_t(std::find_if(requests_.begin(), requests_.end(),
                                                       [&](const auto& held) { return held.id == fresh[at].id; }) -
                                          requests_.begin());
            beginMoveRows({}, int(from), int(from), {}, int(at));
            auto moved = requests_[from];
            requests_.erase(requests_.begin() + qsizetype(from));
            requests_.insert(requests_.begin() + qsizetype(at), fresh[at]);
            endMoveRows();
            continue;
        }
        beginInsertRows({}, int(at), int(at));
        requests_.insert(requests_.begin() + qsizetype(at), fresh[at]);
        endInsertRows();
    }
    // Rows updated in place above were not signalled one by one; this covers them and the
    // answerable state.
    if (!requests_.empty()) Q_EMIT dataChanged(index(0), index(int(requests_.size()) - 1));
    if (wasEmpty != requests_.empty() || options_.prominent) Q_EMIT shapeChanged();
}

void FriendRequestsSectionModel::setError(const QString& error)
{
    if (error_ == error) return;
    error_ = error;
    Q_EMIT errorChanged();
}

void FriendRequestsSectionModel::dismissError()
{
    setError({});
}

QCoro::Task<void> FriendRequestsSectionModel::answerNow(int row, bool accept)
{
    if (row < 0 || row >= int(requests_.size())) co_return;
    // A copy, because update may erase or move the row while the answer is awaited.
    const FriendInvitation request = requests_[std::size_t(row)];
    if (disabled_ || directory_.respondingToFriendRequests().contains(request.id)) co_return;
    // Token and address are taken before the wait, since the model may be gone after it.
    const parlume::CancellationToken lifetime = lifetime_.token();
    const QString address = directory_.settings() ? directory_.settings()->address : QString();
    try {
        co_await directory_.respondToFriendRequest(request, accept);
    } catch (...) {
        const QString failure = relayErrorMessage(std::current_exception(), address);
        // Must come before setError: after destruction it throws, and no member is touched. The
        // message above is built from locals alone.
        lifetime.throwIfCancelled();
        setError(failure);
    }
}

void FriendRequestsSectionModel::accept(int row)
{
    parlume::detach(answerNow(row, true));
}

void FriendRequestsSectionModel::refuse(int row)
{
    parlume::detach(answerNow(row, false));
}

} // namespace zelvo
