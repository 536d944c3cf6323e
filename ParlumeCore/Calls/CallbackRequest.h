#pragma once

// A call-me-back request between two people: who asks, who is asked, how urgent it is and until
// when it stands, with the answer of the one asked (when they expect to call). The relay keeps the
// requests; every command on them answers the whole state of the account's requests, a snapshot.

#include <QDateTime>
#include <QString>
#include <QTimeZone>
#include <QUuid>

#include <cstdint>
#include <optional>
#include <vector>

#include "ParlumeCore/Async/LocalZone.h"
#include "ParlumeCore/Codec/Json.h"

namespace parlume {

enum class CallbackUrgency {
    occasion,
    soon,
    urgent,
};

inline constexpr CallbackUrgency allCallbackUrgencies[] = {CallbackUrgency::occasion, CallbackUrgency::soon,
                                                           CallbackUrgency::urgent};
// "occasion", "soon", "urgent".
QString rawValue(CallbackUrgency urgency);
std::optional<CallbackUrgency> callbackUrgencyFromRawValue(QStringView text);
// "Pas d’urgence", "Dès que possible", "Urgent".
QString label(CallbackUrgency urgency);
// The urgencies above `urgency`, rising.
std::vector<CallbackUrgency> escalations(CallbackUrgency urgency);

enum class CallbackEstimate {
    under5,
    ten,
    thirty,
    oneHour,
    threeHours,
    unknown,
    custom,
};

inline constexpr CallbackEstimate allCallbackEstimates[] = {
    CallbackEstimate::under5,     CallbackEstimate::ten,     CallbackEstimate::thirty, CallbackEstimate::oneHour,
    CallbackEstimate::threeHours, CallbackEstimate::unknown, CallbackEstimate::custom};
// "under5", "10m", "30m", "1h", "3h", "unknown", "custom".
QString rawValue(CallbackEstimate estimate);
std::optional<CallbackEstimate> callbackEstimateFromRawValue(QStringView text);
QString label(CallbackEstimate estimate);

template <>
struct Codec<CallbackUrgency> {
    static CallbackUrgency decode(const Json& j);
    static Json encode(CallbackUrgency urgency) { return Json(rawValue(urgency).toStdString()); }
};
template <>
struct Codec<CallbackEstimate> {
    static CallbackEstimate decode(const Json& j);
    static Json encode(CallbackEstimate estimate) { return Json(rawValue(estimate).toStdString()); }
};

// Times are whole seconds since 1970. The first five fields come first so that the records built
// by hand elsewhere keep their order.
struct CallbackRequest {
    QUuid id;
    QUuid caller;
    QUuid callee;
    CallbackUrgency urgency = CallbackUrgency::occasion;
    std::int64_t expiresAt = 0;
    // Tells successive versions of one request apart; at least 1.
    std::int64_t generation = 1;
    std::int64_t sentAt = 0;
    bool recipientBusy = false;
    std::optional<CallbackEstimate> estimate;
    std::optional<std::int64_t> replyAt;
    std::optional<std::int64_t> eta;

    bool operator==(const CallbackRequest&) const = default;

    // When the callee said they will call back: "Ne sait pas encore quand rappeler" for an unknown
    // estimate; without a time, none; otherwise "Avant " (under 5 minutes) or "Vers ", the time
    // in French (with the abbreviated date unless it falls on today in `zone`), then " · indicatif".
    std::optional<QString> callBackTimeText(const QDateTime& now = QDateTime::currentDateTimeUtc(),
                                            const QTimeZone& zone = parlume::localZone()) const;
};

struct CallbackCancellation {
    std::int64_t id = 0;
    QUuid caller;
    std::optional<QUuid> request;
    std::int64_t cancelledAt = 0;

    bool operator==(const CallbackCancellation&) const = default;
};

struct CallbackSnapshot {
    std::vector<CallbackRequest> incoming;
    std::vector<CallbackRequest> outgoing;
    std::optional<bool> canSetUrgency;
    std::optional<std::vector<CallbackCancellation>> cancellations;

    bool operator==(const CallbackSnapshot&) const = default;
};

// A request whose caller is its callee, whose generation is below 1 or that does not end after it
// was sent fails with MessagingError invalidConfiguration; an unknown urgency is a DecodingError,
// an unknown estimate reads as none.
void from_json(const Json& j, CallbackRequest& request);
void from_json(const Json& j, CallbackCancellation& cancellation);
void from_json(const Json& j, CallbackSnapshot& snapshot);

} // namespace parlume
