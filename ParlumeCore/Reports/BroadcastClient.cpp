/*
 * Reads the relay's announcement feed a page at a time and posts new announcements to it. `page`
 * asks the current path first and turns to the older one when the answer is a 404; `post` has no
 * second path, so a 404 there reaches the caller. Answers are decoded by the JSON functions
 * defined here. The client's only state is its door, which `page` may use again after its first
 * wait, so the client must outlive the task.
 */
#include "ParlumeCore/Reports/BroadcastClient.h"

#include "ParlumeCore/Errors/MessagingError.h"

namespace parlume {

using namespace std::chrono_literals;

QString AppUpdate::displayText() const
{
    return title.isEmpty() ? body : title + u'\n' + body;
}

// The cast makes the shift fill with zeros, so a negative id keeps its own bits too. Id 258 gives
// the last groups "0000-000000000102", and -1 gives "FFFF-FFFFFFFFFFFF".
QUuid AppUpdate::stableID() const
{
    const auto bits = static_cast<std::uint64_t>(id);
    const QString text = QStringLiteral("D0C570AE-91B4-4F02-%1-%2")
                             .arg(bits >> 48, 4, 16, QLatin1Char('0'))
                             .arg(bits & 0xFFFFFFFFFFFFull, 12, 16, QLatin1Char('0'))
                             .toUpper();
    return QUuid::fromString(text);
}

void from_json(const Json& j, AppUpdate& update)
{
    update.id = required<std::int64_t>(j, "id");
    update.title = required<QString>(j, "title");
    update.body = required<QString>(j, "body");
    update.publishedAt = required<std::int64_t>(j, "publishedAt");
    update.author = optional<QUuid>(j, "author");
}

void to_json(Json& j, const AppUpdate& update)
{
    put(j, "id", update.id);
    put(j, "title", update.title);
    put(j, "body", update.body);
    put(j, "publishedAt", update.publishedAt);
    if (update.author) put(j, "author", *update.author);
}

void from_json(const Json& j, BroadcastPage& page)
{
    page.canPost = required<bool>(j, "canPost");
    page.messages = required<std::vector<AppUpdate>>(j, "messages");
}

BroadcastClient::BroadcastClient(const RelayConfiguration& configuration) : door_(configuration) {}

QCoro::Task<BroadcastPage> BroadcastClient::page(std::optional<std::int64_t> after,
                                                 CancellationToken cancellation) const
{
    // Kept outside the try because the same cursor goes to the older path as well.
    QueryItems items;
    if (after) items.push_back({QStringLiteral("after"), QString::number(*after)});
    RelayRequest request = door_.request(QStringLiteral("v1/broadcast"), items);
    request.timeout = 10s;
    try {
        auto sending = door_.send(std::move(request), cancellation);
        const QByteArray body = co_await std::move(sending);
        co_return decodeJson<BroadcastPage>(body);
    } catch (const MessagingError& error) {
        // Only a 404 falls through to the older path. co_await may not stand in a catch handler,
        // so the second request is made after it.
        if (!error.isRelayStatus(404)) throw;
    }
    // A relay from before the feed: its bare list, which nobody may post to.
    RelayRequest older = door_.request(QStringLiteral("v1/app-updates"), items);
    older.timeout = 10s;
    auto sending = door_.send(std::move(older), std::move(cancellation));
    const QByteArray body = co_await std::move(sending);
    co_return BroadcastPage{false, decodeJson<std::vector<AppUpdate>>(body)};
}

QCoro::Task<AppUpdate> BroadcastClient::post(QUuid id, QString text, CancellationToken cancellation) const
{
    Json body = Json::object();
    put(body, "id", id);
    put(body, "text", text);
    RelayRequest request = door_.jsonRequest(door_.url(QStringLiteral("v1/broadcast")), dumpJson(body));
    request.timeout = 10s;
    auto sending = door_.send(std::move(request), std::move(cancellation));
    const QByteArray answer = co_await std::move(sending);
    co_return decodeJson<AppUpdate>(answer);
}

} // namespace parlume
