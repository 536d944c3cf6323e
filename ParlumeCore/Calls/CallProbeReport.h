#pragma once

// What the call diagnostics report to the relay once a test of a call's media path ended
// ("v1/call-probe"). Write-only: nothing reads it back, and the relay's answer means nothing.

#include <QCoroTask>
#include <QString>

#include <optional>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Relay/RelayConfiguration.h"
#include "ParlumeCore/Reports/BugReport.h"

namespace parlume {

struct CallProbeReport {
    enum class Outcome {
        complete,
        partial,
        noSignal,
        sendFailed,
        cameraUnavailable,
    };

    BugReport::Client client;
    std::optional<BugReport::Client> receiver;
    Outcome outcome = Outcome::complete;
    bool roundTrip = false;
    std::optional<int> videoMs;
    std::optional<int> audioMs;
    int remoteParticipants = 0;
    std::optional<QString> quality;

    bool operator==(const CallProbeReport&) const = default;

    // POST with the bearer token, 5 seconds; any 2xx answer is a success, whatever its body.
    // Throws what RelayConnection and sendRelayRequest throw.
    QCoro::Task<void> send(RelayConfiguration configuration, CancellationToken cancellation = {}) const;
};

// "complete", "partial", "no_signal", "send_failed", "camera_unavailable".
QString rawValue(CallProbeReport::Outcome outcome);
std::optional<CallProbeReport::Outcome> callProbeOutcomeFromRawValue(QStringView text);

void to_json(Json& j, const CallProbeReport& report);

} // namespace parlume
