#include "ZelvoChat/Friends/FriendRequestsSectionModel.h"

#include <algorithm>

#include "ParlumeCore/Async/Guarded.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Directory/RelayErrorMessage.h"

namespace zelvo {

using parlume::FriendInvitation;

FriendRequestsSectionModel::FriendRequestsSectionModel(ConversationDirectory& directory, Options options,
                                                       QObject* parent)
    : KeyedRowsModel(parent), directory_(directory), options_(options),
      requests_(directory.friendRequests().incomingFriendRequests())
{
    connect(&directory_, &ConversationDirectory::friendStatusChanged, this, &FriendRequestsSectionModel::update);
    connect(&directory_, &ConversationDirectory::respondingToFriendRequestsChanged, this,
            &FriendRequestsSectionModel::update);
    connect(&Theme::shared(), &Theme::changed, this, &FriendRequestsSectionModel::accentChanged);
}

FriendRequestsSectionModel::~FriendRequestsSectionModel()
{
    lifetime_.cancel();
}

QString FriendRequestsSectionModel::shownName(const FriendInvitation& request)
{
    return request.displayName && !request.displayName->isEmpty() ? *request.displayName : request.name;
}

QString FriendRequestsSectionModel::addressedName(const FriendInvitation& request)
{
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
        return !disabled_ && !directory_.friendRequests().respondingToFriendRequests().contains(request.id);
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
    if (!requests_.empty()) Q_EMIT dataChanged(index(0), index(int(requests_.size()) - 1), {AnswerableRole});
    Q_EMIT shapeChanged();
}

void FriendRequestsSectionModel::update()
{
    const bool wasEmpty = requests_.empty();
    // What stays keeps the relay's order; a new request comes in where the relay lists it. Every
    // row is told to redraw below, as its answering state may have changed too.
    applyByKey(
        requests_, directory_.friendRequests().incomingFriendRequests(),
        [](const FriendInvitation& request) { return request.id; },
        [](const FriendInvitation&, const FriendInvitation&) { return true; });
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
    const FriendInvitation request = requests_[std::size_t(row)];
    if (disabled_ || directory_.friendRequests().respondingToFriendRequests().contains(request.id)) co_return;
    const parlume::CancellationToken lifetime = lifetime_.token();
    const QString address = directory_.context().settings() ? directory_.context().settings()->address : QString();
    try {
        co_await directory_.friendRequests().respondToFriendRequest(request, accept);
    } catch (...) {
        const QString failure = relayErrorMessage(std::current_exception(), address);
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

#include "moc_FriendRequestsSectionModel.cpp"
