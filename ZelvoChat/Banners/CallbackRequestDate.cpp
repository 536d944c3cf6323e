/*
 * Writes the moment a request was sent in French, through ICU. Both public functions take seconds
 * since the epoch and a zone, pick an ICU format and leave the writing to formatted(), which
 * applies the zone. The visible text depends on how the day compares with today; the spoken label
 * does not, and so takes no `now`.
 */
#include "ZelvoChat/Banners/CallbackRequestDate.h"

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <memory>

namespace zelvo {

namespace {

QString formatted(icu::DateFormat* format, const QDateTime& date, const QTimeZone& zone)
{
    if (!format) return {};
    // ICU would otherwise write the time in its own default zone. The format takes ownership of
    // the zone made here, so nothing else deletes it.
    format->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone.id().toStdString())));
    icu::UnicodeString out;
    // ICU counts dates in milliseconds, as a double.
    format->format(UDate(double(date.toMSecsSinceEpoch())), out);
    // Both libraries hold UTF-16, so the units are copied as they are; the length is given because
    // ICU's buffer need not end with a zero.
    return QString(reinterpret_cast<const QChar*>(out.getBuffer()), out.length());
}

// The French pattern that best writes the day, the abbreviated month, the year, the hour and the
// minute; empty when ICU has none. Found once: making the generator loads the locale's data, which
// costs far more than the formatting itself, and the popover writes a date on every row.
const icu::UnicodeString& fullDatePattern()
{
    // A failure is kept as well: an empty pattern stays empty for the life of the process, and
    // withFullDate() then returns an empty text.
    static const icu::UnicodeString pattern = [] {
        UErrorCode status = U_ZERO_ERROR;
        const std::unique_ptr<icu::DateTimePatternGenerator> generator(
            icu::DateTimePatternGenerator::createInstance(icu::Locale("fr"), status));
        if (U_FAILURE(status) || !generator) return icu::UnicodeString();
        // The `j` asks for the hour cycle the locale prefers, which is 24 hours in French.
        icu::UnicodeString best = generator->getBestPattern(icu::UnicodeString("dMMMyjm"), status);
        return U_FAILURE(status) ? icu::UnicodeString() : best;
    }();
    return pattern;
}

QString withFullDate(const QDateTime& date, const QTimeZone& zone)
{
    const icu::UnicodeString& pattern = fullDatePattern();
    if (pattern.isEmpty()) return {};
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat format(pattern, icu::Locale("fr"), status);
    if (U_FAILURE(status)) return {};
    return formatted(&format, date, zone);
}

} // namespace

QString callbackRequestDateText(std::int64_t sentAt, const QDateTime& now, const QTimeZone& zone)
{
    const QDateTime sent = QDateTime::fromSecsSinceEpoch(sentAt, Qt::UTC);
    // Both days are taken in the same zone before they are compared: 23:30 UTC on a Monday is
    // already Tuesday 01:30 at UTC+2.
    const QDate day = sent.toTimeZone(zone).date();
    const QDate today = now.toTimeZone(zone).date();
    const std::unique_ptr<icu::DateFormat> shortTime(
        icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, icu::Locale("fr")));
    if (day == today) return QStringLiteral("Aujourd’hui à ") + formatted(shortTime.get(), sent, zone);
    // Sent at 23:50 and read at 00:10, a request is « Hier » after only twenty minutes. A day
    // later than today matches neither test and gets the full date.
    if (day == today.addDays(-1)) return QStringLiteral("Hier à ") + formatted(shortTime.get(), sent, zone);
    return withFullDate(sent, zone);
}

QString callbackRequestDateLabel(std::int64_t sentAt, const QTimeZone& zone)
{
    const std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateTimeInstance(icu::DateFormat::kFull, icu::DateFormat::kShort, icu::Locale("fr")));
    return QStringLiteral("Demande envoyée le ") +
           formatted(format.get(), QDateTime::fromSecsSinceEpoch(sentAt, Qt::UTC), zone);
}

} // namespace zelvo
