// The requests of the account inbox and the operations that send them.

#include "ParlumeCore/Inbox/InboxPage.h"

#include "ParlumeCore/Async/ThreadPoolWork.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Relay/RelayDoor.h"

namespace parlume {

namespace {

// The destination lookup's answer.
struct Destination {
    std::optional<QUuid> chat;
};

void from_json(const Json& j, Destination& destination)
{
    destination.chat = optional<QUuid>(j, "chat");
}

// The two refusals after which a lookup takes its fallback: a relay that does not know the lookup
// or the message.
bool takesLookupFallback(const MessagingError& error)
{
    return error.isRelayStatus(400) || error.isRelayStatus(404);
}

QString decimal(std::int64_t value)
{
    return QString::number(value);
}

// An answer this long is decoded on a pool thread, away from the caller's event loop: an inbox
// whose device has not read tens of thousands of messages lists every one of them, megabytes of
// JSON. A short one is decoded where it came, without the trip.
constexpr qsizetype decodedAsideFrom = 64 * 1024;

template <typename Record>
QCoro::Task<Record> decodedAside(QByteArray body)
{
    return runOnPool(*QThreadPool::globalInstance(), [body = std::move(body)] { return decodeJson<Record>(body); });
}

// The requests are built outside the coroutines that send them: GCC 12 cannot compile a
// QStringLiteral inside a coroutine body.
RelayRequest inboxRequest(const RelayDoor& door, const QueryItems& queryItems)
{
    RelayRequest request = door.request(QStringLiteral("v1/inbox"), queryItems);
    request.timeout = InboxPage::timeout;
    return request;
}

RelayRequest unreadRequest(const RelayDoor& door)
{
    return inboxRequest(door, {{QStringLiteral("unread"), QStringLiteral("1")}});
}

RelayRequest lookupRequest(const RelayDoor& door, const QUuid& message, bool prefetch)
{
    QueryItems items{{QStringLiteral("message"), uuidText(message)}};
    if (prefetch) items.emplace_back(QStringLiteral("prefetch"), QStringLiteral("1"));
    return inboxRequest(door, items);
}

RelayRequest pageRequest(const RelayDoor& door, const InboxFetchParameters& parameters)
{
    const bool waitOrNot = parameters.wait || parameters.noWait;
    QueryItems items;
    if (parameters.after) {
        items.emplace_back(QStringLiteral("after"), decimal(*parameters.after));
        items.emplace_back(QStringLiteral("changed"), decimal(parameters.changed));
        if (waitOrNot)
            items.emplace_back(QStringLiteral("wait"), parameters.noWait ? QStringLiteral("0") : QStringLiteral("1"));
    }
    if (waitOrNot && parameters.unreadRevision) {
        // A null text would lose its "=" in the query; the relay must see an empty value.
        const QString revision = parameters.unreadRevision->isNull() ? QStringLiteral("") : *parameters.unreadRevision;
        items.emplace_back(QStringLiteral("unreadRevision"), revision);
    }

    RelayRequest built = inboxRequest(door, items);
    if (parameters.after && parameters.wait) {
        built.timeout = InboxPage::heldTimeout;
        built.held = !parameters.noWait;
    }
    if (parameters.groupRevision) built.setHeader("X-ZelvoChat-Group-Revision", parameters.groupRevision->toUtf8());
    if (parameters.previewEdits) built.setHeader("X-ZelvoChat-Preview-Edits", "1");
    if (parameters.after && parameters.reactions) {
        // Spelt with a lower-case "chat", unlike the two headers above.
        built.setHeader("X-Zelvochat-Reaction-Cursor", parameters.reactionCursor
                                                           ? QByteArray::number(*parameters.reactionCursor)
                                                           : QByteArray("start"));
    }
    return built;
}

// The relay's answer to a lookup of `message`, or nothing when the relay refuses it in a way the
// unread list can stand in for.
QCoro::Task<std::optional<QByteArray>> lookUp(RelayConfiguration configuration, QUuid message, bool prefetch,
                                              CancellationToken cancellation)
{
    const RelayDoor door(configuration);
    const RelayRequest lookup = lookupRequest(door, message, prefetch);
    try {
        QByteArray body = co_await door.send(lookup, std::move(cancellation));
        co_return body;
    } catch (const MessagingError& error) {
        if (!takesLookupFallback(error)) throw;
    }
    co_return std::nullopt;
}

} // namespace

RelayRequest InboxPage::request(const RelayConfiguration& configuration, const QueryItems& queryItems)
{
    return inboxRequest(RelayDoor(configuration), queryItems);
}

RelayRequest InboxPage::fetchRequest(const RelayConfiguration& configuration, const FetchParameters& parameters)
{
    return pageRequest(RelayDoor(configuration), parameters);
}

QCoro::Task<InboxPage> InboxPage::fetch(RelayConfiguration configuration, FetchParameters parameters,
                                        CancellationToken cancellation)
{
    const RelayDoor door(configuration);
    QByteArray body = co_await door.send(pageRequest(door, parameters), std::move(cancellation));
    if (body.size() >= decodedAsideFrom) {
        InboxPage page = co_await decodedAside<InboxPage>(std::move(body));
        co_return page;
    }
    co_return decodeJson<InboxPage>(body);
}

QCoro::Task<std::vector<InboxPage::Unread>> InboxPage::fetchUnread(RelayConfiguration configuration,
                                                                   CancellationToken cancellation)
{
    const RelayDoor door(configuration);
    QByteArray body = co_await door.send(unreadRequest(door), std::move(cancellation));
    if (body.size() >= decodedAsideFrom) {
        std::vector<Unread> unread = co_await decodedAside<std::vector<Unread>>(std::move(body));
        co_return unread;
    }
    co_return decodeJson<std::vector<Unread>>(body);
}

QCoro::Task<std::optional<QUuid>> InboxPage::destination(QUuid ofMessage, RelayConfiguration configuration,
                                                         CancellationToken cancellation)
{
    const std::optional<QByteArray> body = co_await lookUp(configuration, ofMessage, false, cancellation);
    if (body) co_return decodeJson<Destination>(*body).chat;

    const auto unread = co_await fetchUnread(std::move(configuration), std::move(cancellation));
    for (const auto& marker : unread) {
        if (marker.id == ofMessage) co_return marker.chat;
    }
    co_return std::nullopt;
}

QCoro::Task<InboxPage::NotificationMessage> InboxPage::notificationMessage(QUuid id, RelayConfiguration configuration,
                                                                           CancellationToken cancellation)
{
    const std::optional<QByteArray> body = co_await lookUp(configuration, id, true, cancellation);
    if (body) co_return decodeJson<NotificationMessage>(*body);

    NotificationMessage found;
    found.chat = co_await destination(id, std::move(configuration), std::move(cancellation));
    co_return found;
}

} // namespace parlume
