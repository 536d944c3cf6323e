/*
 * Decodes the relay's call-back requests, cancellations and snapshots, and words them in French
 * for display. Each enumeration has a wire word, used in JSON, and a separate label for people.
 * The parsers search the same wire words that rawValue writes. A request is checked for
 * consistency once its fields are read, and callBackTimeText later turns its estimate and eta into
 * one phrase.
 */
#include "ParlumeCore/Calls/CallbackRequest.h"

#include "ParlumeCore/Errors/MessagingError.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <memory>

namespace parlume {

QString rawValue(CallbackUrgency urgency)
{
    switch (urgency) {
    case CallbackUrgency::occasion:
        return QStringLiteral("occasion");
    case CallbackUrgency::soon:
        return QStringLiteral("soon");
    case CallbackUrgency::urgent:
        return QStringLiteral("urgent");
    }
    return {};
}

std::optional<CallbackUrgency> callbackUrgencyFromRawValue(QStringView text)
{
    for (const CallbackUrgency urgency : allCallbackUrgencies) {
        if (text == rawValue(urgency)) return urgency;
    }
    return std::nullopt;
}

// Display text only: rewording a label does not affect decoding, which goes through rawValue.
QString label(CallbackUrgency urgency)
{
    switch (urgency) {
    case CallbackUrgency::occasion:
        return QStringLiteral("Pas d’urgence");
    case CallbackUrgency::soon:
        return QStringLiteral("Dès que possible");
    case CallbackUrgency::urgent:
        return QStringLiteral("Urgent");
    }
    return {};
}

// Compares the enumerators' numeric values, so their declaration order is what ranks them. The
// current level is excluded, and the highest one yields an empty list.
std::vector<CallbackUrgency> escalations(CallbackUrgency urgency)
{
    std::vector<CallbackUrgency> above;
    for (const CallbackUrgency candidate : allCallbackUrgencies) {
        if (int(candidate) > int(urgency)) above.push_back(candidate);
    }
    return above;
}

QString rawValue(CallbackEstimate estimate)
{
    switch (estimate) {
    case CallbackEstimate::under5:
        return QStringLiteral("under5");
    case CallbackEstimate::ten:
        return QStringLiteral("10m");
    case CallbackEstimate::thirty:
        return QStringLiteral("30m");
    case CallbackEstimate::oneHour:
        return QStringLiteral("1h");
    case CallbackEstimate::threeHours:
        return QStringLiteral("3h");
    case CallbackEstimate::unknown:
        return QStringLiteral("unknown");
    case CallbackEstimate::custom:
        return QStringLiteral("custom");
    }
    return {};
}

std::optional<CallbackEstimate> callbackEstimateFromRawValue(QStringView text)
{
    // An estimate missing from allCallbackEstimates is never recognised here, even if rawValue has
    // a word for it.
    for (const CallbackEstimate estimate : allCallbackEstimates) {
        if (text == rawValue(estimate)) return estimate;
    }
    return std::nullopt;
}

QString label(CallbackEstimate estimate)
{
    switch (estimate) {
    case CallbackEstimate::under5:
        return QStringLiteral("<5 min");
    case CallbackEstimate::ten:
        return QStringLiteral("10 min");
    case CallbackEstimate::thirty:
        return QStringLiteral("30 min");
    case CallbackEstimate::oneHour:
        return QStringLiteral("1 h");
    case CallbackEstimate::threeHours:
        return QStringLiteral("3 h");
    case CallbackEstimate::unknown:
        return QStringLiteral("Je ne sais pas");
    case CallbackEstimate::custom:
        return QStringLiteral("Personnalisé…");
    }
    return {};
}

// Strict decoding: an unknown word throws instead of falling back to a default level, so a request
// with an unreadable urgency is refused.
CallbackUrgency Codec<CallbackUrgency>::decode(const Json& j)
{
    const auto urgency = callbackUrgencyFromRawValue(Codec<QString>::decode(j));
    if (!urgency) throw DecodingError::invalid("unknown urgency");
    return *urgency;
}

CallbackEstimate Codec<CallbackEstimate>::decode(const Json& j)
{
    const auto estimate = callbackEstimateFromRawValue(Codec<QString>::decode(j));
    if (!estimate) throw DecodingError::invalid("unknown estimate");
    return *estimate;
}

void from_json(const Json& j, CallbackRequest& request)
{
    request.id = required<QUuid>(j, "id");
    request.caller = required<QUuid>(j, "caller");
    request.callee = required<QUuid>(j, "callee");
    request.urgency = required<CallbackUrgency>(j, "urgency");
    request.generation = required<std::int64_t>(j, "generation");
    request.sentAt = required<std::int64_t>(j, "sentAt");
    request.expiresAt = required<std::int64_t>(j, "expiresAt");
    request.recipientBusy = required<bool>(j, "recipientBusy");
    // Read as plain text, not through the throwing codec: an unrecognised word such as "2h" leaves
    // the estimate empty and the request still decodes.
    const auto estimate = optional<QString>(j, "estimate");
    request.estimate = estimate ? callbackEstimateFromRawValue(*estimate) : std::nullopt;
    request.replyAt = optional<std::int64_t>(j, "replyAt");
    request.eta = optional<std::int64_t>(j, "eta");
    // Runs last because it compares decoded fields. It refuses a request to oneself, a generation
    // of 0 or less, and an empty lifetime: sentAt 100 with expiresAt 100 throws.
    if (request.caller == request.callee || request.generation < 1 || request.sentAt >= request.expiresAt)
        throw MessagingError(MessagingError::Case::invalidConfiguration);
}

void from_json(const Json& j, CallbackCancellation& cancellation)
{
    cancellation.id = required<std::int64_t>(j, "id");
    cancellation.caller = required<QUuid>(j, "caller");
    cancellation.request = optional<QUuid>(j, "request");
    cancellation.cancelledAt = required<std::int64_t>(j, "cancelledAt");
}

void from_json(const Json& j, CallbackSnapshot& snapshot)
{
    snapshot.incoming = required<std::vector<CallbackRequest>>(j, "incoming");
    snapshot.outgoing = required<std::vector<CallbackRequest>>(j, "outgoing");
    // Absent and false stay distinct, and likewise a missing cancellations list and an empty one;
    // readers must test the optional before using it.
    snapshot.canSetUrgency = optional<bool>(j, "canSetUrgency");
    snapshot.cancellations = optional<std::vector<CallbackCancellation>>(j, "cancellations");
}

std::optional<QString> CallbackRequest::callBackTimeText(const QDateTime& now, const QTimeZone& zone) const
{
    // Tested before the eta, so this answer wins even when a time is present. An empty estimate
    // does not equal unknown and falls through to the eta.
    if (estimate == CallbackEstimate::unknown) return QStringLiteral("Ne sait pas encore quand rappeler");
    if (!eta) return std::nullopt;
    const QDateTime at = QDateTime::fromSecsSinceEpoch(*eta, Qt::UTC);
    // Both instants are converted to the viewer's zone before their dates are compared. 23:30 UTC
    // on 1 May is already 2 May in Paris, so comparing UTC dates could show the wrong form.
    const bool today = at.toTimeZone(zone).date() == now.toTimeZone(zone).date();
    const icu::Locale french("fr");
    // Same-day times show the hour alone; other days add the date. The factory hands over
    // ownership and may return null, in which case the time part stays empty.
    std::unique_ptr<icu::DateFormat> format(
        today ? icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, french)
              : icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kShort, french));
    QString when;
    if (format) {
        // The formatter takes ownership of the zone, so it must not be deleted here. Without this
        // call ICU would format in its default zone, which may disagree with the date comparison
        // above.
        format->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone.id().toStdString())));
        icu::UnicodeString out;
        format->format(UDate(double(at.toMSecsSinceEpoch())), out);
        // ICU's buffer need not be null-terminated, so the length is passed explicitly. Both sides
        // hold UTF-16 units, and QString copies them before out is destroyed.
        when = QString(reinterpret_cast<const QChar*>(out.getBuffer()), out.length());
    }
    // Only under5 promises an upper limit; any other estimate, or none, reads as approximate. An
    // eta at 14:30 today with thirty gives "Vers 14:30 · indicatif".
    const QString prefix = estimate == CallbackEstimate::under5 ? QStringLiteral("Avant ") : QStringLiteral("Vers ");
    return prefix + when + QStringLiteral(" · indicatif");
}

} // namespace parlume
