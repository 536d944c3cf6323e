#pragma once

// The operator's announcements on the relay ("v1/broadcast"): the page that follows a cursor, and a
// new announcement for an account the relay lets post. A relay that does not serve the feed yet
// answers 404; its older path "v1/app-updates", a bare list, is read instead.

#include <QCoroTask>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <optional>
#include <vector>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Relay/RelayConfiguration.h"
#include "ParlumeCore/Relay/RelayDoor.h"

namespace parlume {

struct AppUpdate {
    std::int64_t id = 0;
    QString title;
    QString body;
    // As the relay gives it; the client passes it through.
    std::int64_t publishedAt = 0;
    std::optional<QUuid> author;

    bool operator==(const AppUpdate&) const = default;

    // The title, a line break and the body; the body alone under an empty title.
    QString displayText() const;
    // A UUID made from `id`: "D0C570AE-91B4-4F02-", the top 16 bits, "-", the low 48 bits.
    QUuid stableID() const;
};

struct BroadcastPage {
    bool canPost = false;
    std::vector<AppUpdate> messages;

    bool operator==(const BroadcastPage&) const = default;
};

void from_json(const Json& j, AppUpdate& update);
void to_json(Json& j, const AppUpdate& update);
void from_json(const Json& j, BroadcastPage& page);

class BroadcastClient {
public:
    // Throws what RelayDoor throws for a configuration it cannot use.
    explicit BroadcastClient(const RelayConfiguration& configuration);

    // The announcements after `after` (the first page without one).
    QCoro::Task<BroadcastPage> page(std::optional<std::int64_t> after = std::nullopt,
                                    CancellationToken cancellation = {}) const;
    // Posts an announcement under the caller's id and gives back the one the relay stored.
    QCoro::Task<AppUpdate> post(QUuid id, QString text, CancellationToken cancellation = {}) const;

private:
    RelayDoor door_;
};

} // namespace parlume
