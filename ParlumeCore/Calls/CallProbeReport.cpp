/*
 * Encodes the outcome of a call media test as JSON and posts it to the relay in a single request.
 * The outcome words map both ways, and send builds the body through to_json before handing it to
 * the relay door.
 */
#include "ParlumeCore/Calls/CallProbeReport.h"

#include "ParlumeCore/Relay/RelayDoor.h"

namespace parlume {

using namespace std::chrono_literals;

QString rawValue(CallProbeReport::Outcome outcome)
{
    switch (outcome) {
    case CallProbeReport::Outcome::complete:
        return QStringLiteral("complete");
    case CallProbeReport::Outcome::partial:
        return QStringLiteral("partial");
    case CallProbeReport::Outcome::noSignal:
        return QStringLiteral("no_signal");
    case CallProbeReport::Outcome::sendFailed:
        return QStringLiteral("send_failed");
    case CallProbeReport::Outcome::cameraUnavailable:
        return QStringLiteral("camera_unavailable");
    }
    // Reached only by a value outside the enumeration; the switch has no default, so compilers can
    // warn about an unhandled outcome.
    return {};
}

std::optional<CallProbeReport::Outcome> callProbeOutcomeFromRawValue(QStringView text)
{
    using Outcome = CallProbeReport::Outcome;
    for (const Outcome outcome :
         {Outcome::complete, Outcome::partial, Outcome::noSignal, Outcome::sendFailed, Outcome::cameraUnavailable}) {
        if (text == rawValue(outcome)) return outcome;
    }
    return std::nullopt;
}

void to_json(Json& j, const CallProbeReport& report)
{
    j["client"] = Json(report.client);
    // Absent optionals leave their key out instead of writing null, so a missing videoMs stays
    // distinct from a measured 0.
    if (report.receiver) j["receiver"] = Json(*report.receiver);
    put(j, "outcome", rawValue(report.outcome));
    put(j, "roundTrip", report.roundTrip);
    if (report.videoMs) put(j, "videoMs", *report.videoMs);
    if (report.audioMs) put(j, "audioMs", *report.audioMs);
    put(j, "remoteParticipants", report.remoteParticipants);
    if (report.quality) put(j, "quality", *report.quality);
}

QCoro::Task<void> CallProbeReport::send(RelayConfiguration configuration, CancellationToken cancellation) const
{
    const RelayDoor door(configuration);
    // The report is encoded before the first suspension, and the door is a local that lives in the
    // coroutine frame until the answer arrives.
    RelayRequest request = door.jsonRequest(door.url(QStringLiteral("v1/call-probe")), encodeJson(*this));
    request.timeout = 5s;
    auto sending = door.send(std::move(request), std::move(cancellation));
    // The answer's body means nothing; only a failure does.
    co_await std::move(sending);
}

} // namespace parlume
