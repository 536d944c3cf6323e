#pragma once

// A problem report filed with the relay ("v1/bug-reports") and the description of one copy of the
// application that it carries (also carried by call probe reports). The relay knows the sender by
// the bearer token: the record names no account.

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <QUuid>

#include <chrono>
#include <cstdint>
#include <optional>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Relay/RelayConfiguration.h"

namespace parlume {

// The technical data the user may attach to a problem report. (Outside the report so that its
// member defaults are complete where the report holds it.)
struct BugReportDiagnostics {
    QString callState; // "none", "ringing", "accepted", "connecting", "recovering"
    std::int64_t remoteParticipants = 0;
    std::int64_t videoTracks = 0;
    QString cameraPermission;
    QString microphonePermission;
    std::optional<double> cpuPercent; // left out until measured
    std::int64_t processorCount = 0;
    double uptimeSeconds = 0;

    bool operator==(const BugReportDiagnostics&) const = default;
};

struct BugReport {
    enum class Category {
        freeze,
        calls,
        display,
        other,
    };

    // One copy of the application: all five keys always written.
    struct Client {
        QString version;
        QString build;
        QString platform;
        QString system;
        QString hardware;

        bool operator==(const Client&) const = default;
    };

    using Diagnostics = BugReportDiagnostics;

    QUuid id;
    Category category = Category::other;
    QString description;
    Client client;
    std::optional<QByteArray> image;
    std::optional<QByteArray> video;
    std::optional<Diagnostics> diagnostics;

    bool operator==(const BugReport&) const = default;

    // The platform word this application sends.
    static QString platformName() { return QStringLiteral("Linux"); }
    static QList<Category> allCategories();

    // The JSON body: the attachments' base64 is written straight into it, never held twice as
    // JSON text.
    QByteArray body() const;

    // 15 s, or 120 s with a video (an image alone does not lengthen it).
    std::chrono::seconds timeout() const;

    // POSTs the report and checks the relay's receipt: the same id and the status "received",
    // else MessagingError invalidResponse. A receipt that does not decode throws its
    // DecodingError; relay refusals throw what sendRelayRequest throws (relayStatus 404: the relay
    // takes no reports; 429: the account's five reports of the day are in).
    QCoro::Task<void> submit(RelayConfiguration configuration, CancellationToken cancellation = {}) const;
};

// "freeze", "calls", "display", "other".
QString rawValue(BugReport::Category category);
std::optional<BugReport::Category> bugReportCategoryFromRawValue(QStringView text);
// The French title shown to the user.
QString title(BugReport::Category category);

void to_json(Json& j, const BugReport::Client& client);
void from_json(const Json& j, BugReport::Client& client);
void to_json(Json& j, const BugReport::Diagnostics& diagnostics);
void from_json(const Json& j, BugReport::Diagnostics& diagnostics);
void to_json(Json& j, const BugReport& report);
void from_json(const Json& j, BugReport& report);

} // namespace parlume
