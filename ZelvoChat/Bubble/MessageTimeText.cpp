/*
 * Writes a moment as French text relative to a reference day. The constructor builds three ICU
 * formats once for its zone, and each text is then put together from them. The calendar day is
 * taken in that same zone, so the choice between today, yesterday and an older date agrees with
 * the clock time shown.
 */
#include "ZelvoChat/Bubble/MessageTimeText.h"

#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace zelvo {

namespace {

QString qt(const icu::UnicodeString& text)
{
    // Both sides hold UTF-16, so only the pointer type changes. The length is passed because the
    // buffer need not end in a zero, and QString copies the characters, so the ICU string may go
    // away afterwards.
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

} // namespace

// Three formats, each from the best French pattern of its skeleton: the hour in the locale's
// clock and the minute; the day and abbreviated month; the same with the year.
struct MessageTimeText::Formats {
    std::unique_ptr<icu::SimpleDateFormat> clock;
    std::unique_ptr<icu::SimpleDateFormat> day;
    std::unique_ptr<icu::SimpleDateFormat> dayAndYear;

    explicit Formats(const QTimeZone& zone)
    {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Locale french("fr");
        const std::unique_ptr<icu::DateTimePatternGenerator> generator(
            icu::DateTimePatternGenerator::createInstance(french, status));
        // The status is shared by the three calls: once one fails, the later ones return null as
        // well. A null format later yields an empty string rather than an error.
        const auto make = [&](const char* skeleton) -> std::unique_ptr<icu::SimpleDateFormat> {
            if (U_FAILURE(status) || !generator) return nullptr;
            const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString(skeleton), status);
            auto format = std::make_unique<icu::SimpleDateFormat>(pattern, french, status);
            if (U_FAILURE(status)) return nullptr;
            const QByteArray id = zone.id();
            // The format takes ownership of the zone. Without it, ICU would write times in the
            // process's default zone.
            format->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(id.toStdString())));
            return format;
        };
        clock = make("jm");
        day = make("dMMM");
        dayAndYear = make("dMMMy");
    }

    static QString format(const icu::SimpleDateFormat* format, const QDateTime& date)
    {
        if (!format) return {};
        icu::UnicodeString out;
        format->format(UDate(double(date.toMSecsSinceEpoch())), out);
        return qt(out);
    }
};

// An invalid zone falls back to UTC. The formats are built from the member, not the argument,
// which may have been moved from; this needs zone_ declared before formats_.
MessageTimeText::MessageTimeText(QTimeZone zone)
    : zone_(zone.isValid() ? std::move(zone) : QTimeZone::utc()), formats_(std::make_unique<Formats>(zone_))
{}

// Defined here because destroying the formats needs their complete type.
MessageTimeText::~MessageTimeText() = default;

QDate MessageTimeText::dayOf(const QDateTime& date) const
{
    return date.toTimeZone(zone_).date();
}

QString MessageTimeText::text(const QDateTime& date, QDate day) const
{
    const QString clock = Formats::format(formats_->clock.get(), date);
    const QDate on = dayOf(date);
    if (on == day) return clock;
    // Yesterday is tested before the year: on 1 January, 31 December reads "Hier" with no year,
    // while on 2 January it is written with its year.
    if (const QDate yesterday = day.addDays(-1); yesterday.isValid() && on == yesterday) return yesterdayPrefix + clock;
    const bool sameYear = on.year() == day.year();
    return Formats::format(sameYear ? formats_->day.get() : formats_->dayAndYear.get(), date) + separator + clock;
}

QString MessageTimeText::text(std::int64_t seconds, QDate day) const
{
    return text(QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC), day);
}

} // namespace zelvo
