#pragma once

#include <QUuid>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace parlume::relay {

class RelayCore;

// Problem reports ("v1/bug-reports"): an account files at most five a day (a 429 past them, the
// day on the relay's clock in UTC). A report is known by its id: sending the same id again, as a
// client does when the first answer was lost, answers the same receipt and counts once. An id that
// another account used is a 409; a body that is not a report, a 400.
//
// The assistant's credential ("v1/assistant-token"): an account's bearer token never leaves for the
// outside assistant service; the relay hands out a token for the audience "assistant" alone, good
// for ten minutes, signed with a key it shares with that service (HMAC-SHA256). A relay without
// such a key answers 404: it offers no assistant.
//
// The operator's announcements ("v1/broadcast"): every account reads the page after a cursor (50
// at most, oldest first); the devices allowed to post (allowPosting) add one with an id of their
// choosing, the same id twice giving back the same announcement. A first line of its text becomes
// its title.
//
// Builds the operator publishes: announceBuild() tells every device on its event stream
// (["software-update", build, version]), which then checks its update feed; a stream that opens
// later hears it as it opens.
class ReportRoutes {
public:
    static constexpr int reportsPerDay = 5;

    struct Filed {
        QUuid account;
        std::int64_t day = 0;
        // The record as filed, its attachments replaced by their decoded sizes.
        nlohmann::json record;
    };

    static constexpr std::int64_t assistantTokenLifetime = 600;

    ReportRoutes(RelayCore& core, std::string assistantKey);

    // "<payload>.<signature>", both base64url without fill; the payload is the JSON object
    // {"aud": "assistant", "sub": account, "exp": Unix seconds}.
    static std::string assistantToken(const std::string& key, const QUuid& account, std::int64_t expiresAt);
    // The account a token names when it is signed with `key`, is for the assistant and has not
    // expired at `now`; none otherwise. What the assistant service checks.
    static std::optional<QUuid> checkAssistantToken(const std::string& token, const std::string& key, std::int64_t now);

    // The reports filed, by id.
    std::map<QUuid, Filed> reports() const;
    void announceBuild(std::int64_t build, const std::string& version);
    // Lets `device` post announcements.
    void allowPosting(const QUuid& device);

private:
    RelayCore& core_;
    std::string assistantKey_;
    std::map<QUuid, Filed> reports_; // under the relay's lock
    std::set<QUuid> posters_;
    std::vector<nlohmann::json> announcements_;
    std::map<QUuid, std::int64_t> announcementIds_;
};

} // namespace parlume::relay
