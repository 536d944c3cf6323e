#pragma once

// The line under a call-back request that tells when it was sent: « Aujourd’hui à » or « Hier à »
// and the short time when it falls on today or yesterday as the calendar of the zone counts days
// (not a 24-hour window), else the date with its abbreviated month, its year and the time, in the
// order and with the separators of ICU's French patterns; and what a screen reader says of it.

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <cstdint>

namespace zelvo {

QString callbackRequestDateText(std::int64_t sentAt, const QDateTime& now, const QTimeZone& zone);
// « Demande envoyée le » and the complete date with the short time.
QString callbackRequestDateLabel(std::int64_t sentAt, const QTimeZone& zone);

} // namespace zelvo
