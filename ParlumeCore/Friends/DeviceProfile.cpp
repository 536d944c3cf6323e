/*
 * Turns the enum cases of a profile into their wire texts and back, reads and writes the profile
 * records as JSON, and works out what those records mean at a given moment. The evaluations first
 * cut the date they are given to whole Unix seconds, then compare it with stored limits whose end
 * is excluded. ProfilePresence holds the basic rules for absences and the temporary end;
 * DeviceProfile chooses which stored fields to feed them and adds calls and indefinite
 * unavailability. The records hold no cached result, so an answer holds only for the moment passed
 * in.
 */
#include "ParlumeCore/Friends/DeviceProfile.h"

#include <algorithm>

namespace parlume {

namespace {

// Compares the text with rawValue() of each listed case, so the array decides what can be read: a
// case added to the enum and to rawValue() but not to its array could be written and never read
// back. The comparison is exact, so "teal" matches and "Teal" gives none.
template <typename Enum, std::size_t N>
std::optional<Enum> fromRaw(const std::array<Enum, N>& cases, const QString& raw)
{
    for (const auto c : cases) {
        if (rawValue(c) == raw) return c;
    }
    return std::nullopt;
}

// The strict form of fromRaw() used by the codecs: an unknown text throws instead of giving none.
// `what` only names the kind of value in the error message.
template <typename Enum, std::size_t N>
Enum decodeRaw(const std::array<Enum, N>& cases, const Json& j, const char* what)
{
    if (const auto value = fromRaw(cases, Codec<QString>::decode(j))) return *value;
    throw DecodingError::invalid(std::string("unknown ") + what + " \"" + j.get<std::string>() + "\"");
}

// An absent limit counts as 0, so `now < orZero(limit)` is false for any moment from 1970 on: no
// limit means "not running".
std::int64_t orZero(const std::optional<std::int64_t>& seconds)
{
    return seconds.value_or(0);
}

} // namespace

// 1999 ms gives 1 and -1500 ms gives -1, not -2. Stored limits are whole seconds too, so a limit
// of 500 ends exactly when the clock reaches 500.000 s.
std::int64_t truncatedUnixSeconds(const QDateTime& date)
{
    // Integer division truncates toward zero, also before 1970.
    return date.toMSecsSinceEpoch() / 1000;
}

// ----- ProfileMessageStyle --------------------------------------------------------------------

QString rawValue(ProfileMessageStyle::Ink ink)
{
    using I = ProfileMessageStyle::Ink;
    // These texts are what the codec writes and what fromRaw() compares with, so changing one
    // makes values already stored or sent under the old text unreadable.
    switch (ink) {
    case I::red:
        return QStringLiteral("red");
    case I::orange:
        return QStringLiteral("orange");
    case I::yellow:
        return QStringLiteral("yellow");
    case I::green:
        return QStringLiteral("green");
    case I::teal:
        return QStringLiteral("teal");
    case I::blue:
        return QStringLiteral("blue");
    case I::purple:
        return QStringLiteral("purple");
    case I::pink:
        return QStringLiteral("pink");
    }
    // Reached only by a value that is none of the named cases; the result is then a null string,
    // which matches no case on reading.
    return {};
}

QString rawValue(ProfileMessageStyle::Family family)
{
    using F = ProfileMessageStyle::Family;
    switch (family) {
    case F::serif:
        return QStringLiteral("serif");
    case F::rounded:
        return QStringLiteral("rounded");
    case F::monospaced:
        return QStringLiteral("monospaced");
    }
    return {};
}

QString rawValue(ProfileMessageStyle::Typeface typeface)
{
    using T = ProfileMessageStyle::Typeface;
    switch (typeface) {
    case T::comicSans:
        return QStringLiteral("comicSans");
    case T::kristenITC:
        return QStringLiteral("kristenITC");
    case T::hobo:
        return QStringLiteral("hobo");
    case T::markerFelt:
        return QStringLiteral("markerFelt");
    }
    return {};
}

std::optional<ProfileMessageStyle::Ink> profileMessageInkFromRawValue(const QString& raw)
{
    // Gives none for an unknown text, where the codec's decode() below throws for the same text.
    return fromRaw(allProfileMessageInks, raw);
}

std::optional<ProfileMessageStyle::Family> profileMessageFamilyFromRawValue(const QString& raw)
{
    return fromRaw(allProfileMessageFamilies, raw);
}

std::optional<ProfileMessageStyle::Typeface> profileMessageTypefaceFromRawValue(const QString& raw)
{
    return fromRaw(allProfileMessageTypefaces, raw);
}

ProfileMessageStyle::Ink Codec<ProfileMessageStyle::Ink>::decode(const Json& j)
{
    return decodeRaw(allProfileMessageInks, j, "ink");
}

ProfileMessageStyle::Family Codec<ProfileMessageStyle::Family>::decode(const Json& j)
{
    return decodeRaw(allProfileMessageFamilies, j, "font family");
}

ProfileMessageStyle::Typeface Codec<ProfileMessageStyle::Typeface>::decode(const Json& j)
{
    return decodeRaw(allProfileMessageTypefaces, j, "typeface");
}

// The keys must match those of from_json() below. start and length are written in every case
// because the reader requires them.
void to_json(Json& j, const ProfileMessageStyle& style)
{
    put(j, "start", style.start);
    put(j, "length", style.length);
    putOptional(j, "bold", style.bold);
    putOptional(j, "italic", style.italic);
    putOptional(j, "underline", style.underline);
    putOptional(j, "strikethrough", style.strikethrough);
    putOptional(j, "color", style.color);
    putOptional(j, "family", style.family);
    putOptional(j, "typeface", style.typeface);
}

// Assigns each field, so a style that is reused keeps nothing from its earlier content.
void from_json(const Json& j, ProfileMessageStyle& style)
{
    style.start = required<std::int64_t>(j, "start");
    style.length = required<std::int64_t>(j, "length");
    style.bold = optional<bool>(j, "bold");
    style.italic = optional<bool>(j, "italic");
    style.underline = optional<bool>(j, "underline");
    style.strikethrough = optional<bool>(j, "strikethrough");
    style.color = optional<ProfileMessageStyle::Ink>(j, "color");
    style.family = optional<ProfileMessageStyle::Family>(j, "family");
    style.typeface = optional<ProfileMessageStyle::Typeface>(j, "typeface");
}

// ----- ProfilePresence ------------------------------------------------------------------------

ProfilePresence::Absence ProfilePresence::Absence::fromDates(const QDateTime& start, const QDateTime& end)
{
    // Cuts both ends down to the second, so for dates after 1970 an absence from 10:00:00.900
    // already counts from 10:00:00. The order of the two dates is kept as given.
    return {truncatedUnixSeconds(start), truncatedUnixSeconds(end)};
}

// Never answers busy: that case needs the call limits, which DeviceProfile::presenceStatus() adds.
ProfilePresence::Status ProfilePresence::status(const QDateTime& at, std::optional<std::int64_t> temporaryUntil,
                                                const std::optional<std::vector<Absence>>& absences)
{
    const std::int64_t now = truncatedUnixSeconds(at);
    if (absences) {
        for (const auto& absence : *absences) {
            // With start 100 and end 200, second 100 is inside and second 200 is not. An entry
            // whose end is not after its start can never match. Returning here is what puts an
            // absence before the temporary end.
            if (absence.start <= now && now < absence.end) return Status::vacation;
        }
    }
    return now < orZero(temporaryUntil) ? Status::temporary : Status::none;
}

// Sweeps the absences by start while pushing one end time forward. With now 100, a temporary end
// of 150 and absences 140-200, 200-300 and 400-500, the end goes 150, 200, 300, and the gap before
// 400 stops it: the answer is 300.
std::optional<QDateTime> ProfilePresence::unavailableUntil(const QDateTime& after) const
{
    const std::int64_t now = truncatedUnixSeconds(after);
    // Starting no earlier than now makes absences already over harmless, since their end cannot
    // move the value.
    std::int64_t running = std::max(now, orZero(temporaryUntil));
    std::vector<Absence> sorted = absences.value_or(std::vector<Absence>{});
    // The break below relies on this order: in an unsorted list, one distant absence placed first
    // would hide a running one after it. The sort works on a copy, so the stored list order, which
    // status() follows, stays as it was.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Absence& a, const Absence& b) { return a.start < b.start; });
    for (const auto& absence : sorted) {
        // Strictly greater, so an absence that starts at the very second the previous one ends
        // still chains.
        if (absence.start > running) break;
        // The maximum matters for an absence inside another: after reaching 300, an entry 120-180
        // must not pull the end back to 180.
        running = std::max(running, absence.end);
    }
    // Equality means that nothing reached beyond now, which is "available", not an end at this
    // moment.
    if (running <= now) return std::nullopt;
    // A peer may send an end far beyond any calendar; it still means "unavailable", shown as the
    // latest date a calendar holds rather than as an invalid date.
    constexpr std::int64_t latestShownUnixSeconds = 253402300799; // 9999-12-31T23:59:59Z
    return dateFromUnixSeconds(std::min(running, latestShownUnixSeconds));
}

// Builds a presence with absences alone, so that a temporary end cannot lengthen the count. The
// end is excluded, so one second is taken off before it is read as a day: from Monday 10:00 to
// Thursday 00:00 the last day is Wednesday, which gives 2.
std::optional<int> ProfilePresence::remainingAbsenceDays(const std::vector<Absence>& absences, const QDateTime& after,
                                                         const QTimeZone& calendar)
{
    ProfilePresence onlyAbsences;
    onlyAbsences.absences = absences;
    const auto end = onlyAbsences.unavailableUntil(after);
    if (!end) return std::nullopt;
    // The last day the unavailability touches, and today, in the calendar's time zone.
    const QDate lastDay = end->addSecs(-1).toTimeZone(calendar).date();
    const QDate today = after.toTimeZone(calendar).date();
    // An unavailability does run at this point, so days that cannot be placed give 0; none is kept
    // for "nothing runs".
    if (!lastDay.isValid() || !today.isValid()) return 0;
    const auto days = today.daysTo(lastDay);
    return days < 0 ? 0 : static_cast<int>(days);
}

// French text for display. Unlike the raw values above, it is not read back here.
QString title(ProfilePresence::Status status)
{
    using S = ProfilePresence::Status;
    switch (status) {
    case S::none:
        return QStringLiteral("Aucun statut");
    case S::temporary:
        return QStringLiteral("Temporairement indisponible");
    case S::vacation:
        return QStringLiteral("En congé");
    case S::busy:
        return QStringLiteral("Occupé");
    }
    return {};
}

QString systemImage(ProfilePresence::Status status)
{
    using S = ProfilePresence::Status;
    switch (status) {
    case S::none:
        return QStringLiteral("chevron.down");
    case S::temporary:
        return QStringLiteral("clock.fill");
    case S::vacation:
        return QStringLiteral("calendar.circle.fill");
    case S::busy:
        return QStringLiteral("phone.fill");
    }
    return {};
}

void to_json(Json& j, const ProfilePresence::Absence& absence)
{
    put(j, "start", absence.start);
    put(j, "end", absence.end);
}

void from_json(const Json& j, ProfilePresence::Absence& absence)
{
    absence.start = required<std::int64_t>(j, "start");
    absence.end = required<std::int64_t>(j, "end");
}

void to_json(Json& j, const ProfilePresence& presence)
{
    putOptional(j, "message", presence.message);
    putOptional(j, "temporaryUntil", presence.temporaryUntil);
    putOptional(j, "temporaryIndefinite", presence.temporaryIndefinite);
    putOptional(j, "externalMedia", presence.externalMedia);
    putOptional(j, "phoneBusyUntil", presence.phoneBusyUntil);
    // An empty list and an absent one differ in meaning: DeviceProfile takes an empty list as "no
    // absences" and falls back to its own list only when this one is absent.
    putOptional(j, "absences", presence.absences);
    putOptional(j, "preserveMessage", presence.preserveMessage);
}

void from_json(const Json& j, ProfilePresence& presence)
{
    presence.message = optional<QString>(j, "message");
    presence.temporaryUntil = optional<std::int64_t>(j, "temporaryUntil");
    presence.temporaryIndefinite = optional<bool>(j, "temporaryIndefinite");
    presence.externalMedia = optional<ExternalMediaActivity>(j, "externalMedia");
    presence.phoneBusyUntil = optional<std::int64_t>(j, "phoneBusyUntil");
    presence.absences = optional<std::vector<ProfilePresence::Absence>>(j, "absences");
    presence.preserveMessage = optional<bool>(j, "preserveMessage");
}

// ----- ProfileClient --------------------------------------------------------------------------

std::optional<QDateTime> ProfileClient::reportedDate(const QDateTime& notAfter) const
{
    // Zero and negative times count as no report, just like a missing one.
    if (!reportedAt || *reportedAt < 1) return std::nullopt;
    const QDateTime date = dateFromUnixSeconds(*reportedAt);
    // A report made exactly at `notAfter` is accepted. Validity is tested first because the
    // comparison alone would not rule out an invalid date.
    if (!date.isValid() || date > notAfter) return std::nullopt;
    return date;
}

std::optional<QString> ProfileClient::systemDescription() const
{
    // An empty name counts as a missing one, and a version without a name is then dropped. "Linux"
    // with "6.1" gives "Linux 6.1"; with an empty version it gives "Linux", without a trailing
    // space.
    if (!system || system->isEmpty()) return std::nullopt;
    if (systemVersion && !systemVersion->isEmpty()) return *system + QLatin1Char(' ') + *systemVersion;
    return *system;
}

void to_json(Json& j, const ProfileClient::DefaultBrowser& browser)
{
    put(j, "name", browser.name);
    putOptional(j, "version", browser.version);
    put(j, "checkedAt", browser.checkedAt);
}

void from_json(const Json& j, ProfileClient::DefaultBrowser& browser)
{
    browser.name = required<QString>(j, "name");
    browser.version = optional<QString>(j, "version");
    browser.checkedAt = required<std::int64_t>(j, "checkedAt");
}

void to_json(Json& j, const ProfileClient& client)
{
    put(j, "version", client.version);
    put(j, "device", client.device);
    putOptional(j, "system", client.system);
    putOptional(j, "systemVersion", client.systemVersion);
    putOptional(j, "browser", client.browser);
    putOptional(j, "hardwareModel", client.hardwareModel);
    // Written and read through its own functions: clang cannot see the nested record as
    // default-constructible from the codec's templates.
    if (client.defaultBrowser) {
        Json browser;
        to_json(browser, *client.defaultBrowser);
        // The key is written only when there is a browser, which the reader takes as none.
        j["defaultBrowser"] = std::move(browser);
    }
    putOptional(j, "reportedAt", client.reportedAt);
}

void from_json(const Json& j, ProfileClient& client)
{
    client.version = required<QString>(j, "version");
    client.device = required<QString>(j, "device");
    client.system = optional<QString>(j, "system");
    client.systemVersion = optional<QString>(j, "systemVersion");
    client.browser = optional<QString>(j, "browser");
    client.hardwareModel = optional<QString>(j, "hardwareModel");
    if (const auto browser = optional<Json>(j, "defaultBrowser")) {
        // Filled apart and moved in once complete, so a nested record that fails to read never
        // leaves a half-filled browser in the client.
        ProfileClient::DefaultBrowser read;
        from_json(*browser, read);
        client.defaultBrowser = std::move(read);
    } else {
        // Clears the browser of an earlier report when the same object is read into again.
        client.defaultBrowser.reset();
    }
    client.reportedAt = optional<std::int64_t>(j, "reportedAt");
}

// ----- DeviceProfile --------------------------------------------------------------------------

ProfilePresence::Status DeviceProfile::presenceStatus(const QDateTime& at) const
{
    using S = ProfilePresence::Status;
    // The test is whether the presence has a value, not whether it is still ahead: a saved end of
    // 0 is used and means "over", without falling back to absentUntil. This choice and the one for
    // absences are made separately, so one may come from the presence and the other from the
    // profile.
    const std::optional<std::int64_t> temporaryEnd =
        presence && presence->temporaryUntil ? presence->temporaryUntil : absentUntil;
    // A saved presence that names its absences (even none) speaks for them.
    const std::optional<std::vector<ProfilePresence::Absence>>& planned =
        presence && presence->absences ? presence->absences : absences;
    const S base = ProfilePresence::status(at, temporaryEnd, planned);
    // Must come before the call check, since an absence in progress outranks a call.
    if (base == S::vacation) return base;
    const std::int64_t now = truncatedUnixSeconds(at);
    // From here on the profile's own fields count, not those of the presence. With now 1000, a
    // temporary end of 900 and a phone limit of 1100 the answer is busy; once the call is over it
    // is none, or temporary if the indefinite flag is set.
    if (now < orZero(phoneBusyUntil)) return S::busy;
    if (temporaryIndefinite.value_or(false)) return S::temporary;
    return base;
}

std::optional<ExternalCallKind> DeviceProfile::externalCallKind(const QDateTime& at) const
{
    const std::int64_t now = truncatedUnixSeconds(at);
    // Here an absent limit means "no limit", the reverse of orZero(): a camera in use without a
    // limit holds, while a telephone call without one does not exist.
    auto holds = [now](const std::optional<std::int64_t>& until) { return !until || now < *until; };
    // A camera whose limit has passed does not end the search; the telephone and then the
    // microphone still get their turn.
    if (externalMedia && externalMedia->camera && holds(externalCameraUntil)) return ExternalCallKind::camera;
    if (now < orZero(phoneBusyUntil)) return ExternalCallKind::telephone;
    if (externalMedia && externalMedia->microphone && holds(externalMicrophoneUntil))
        return ExternalCallKind::microphone;
    return std::nullopt;
}

// Uses only absentUntil and the profile's own absences, whereas presenceStatus() prefers those of
// the presence. An indefinite unavailability has no end to give, so the status can be temporary
// while this returns none.
std::optional<QDateTime> DeviceProfile::unavailableUntil(const QDateTime& after) const
{
    ProfilePresence own;
    own.temporaryUntil = absentUntil;
    own.absences = absences;
    return own.unavailableUntil(after);
}

std::vector<ProfilePresence::Absence> DeviceProfile::plannedAbsences() const
{
    // Follows the same choice of list as presenceStatus(), so the two must change together. The
    // caller gets its own copy.
    if (presence && presence->absences) return *presence->absences;
    return absences.value_or(std::vector<ProfilePresence::Absence>{});
}

bool DeviceProfile::focusActive(const QDateTime& at) const
{
    // The limit is excluded: with focusUntil 500, second 499 is active and second 500 is not.
    return truncatedUnixSeconds(at) < orZero(focusUntil);
}

void from_json(const Json& j, DeviceProfile& profile)
{
    profile.pseudo = optional<QString>(j, "pseudo");
    profile.gender = optional<QString>(j, "gender");
    profile.shareGender = optional<bool>(j, "shareGender");
    profile.displayName = optional<QString>(j, "displayName");
    profile.avatar = optional<QByteArray>(j, "avatar");
    profile.message = optional<QString>(j, "message");
    profile.messageStyles = optional<std::vector<ProfileMessageStyle>>(j, "messageStyles");
    profile.absentUntil = optional<std::int64_t>(j, "absentUntil");
    profile.temporaryIndefinite = optional<bool>(j, "temporaryIndefinite");
    profile.externalMedia = optional<ExternalMediaActivity>(j, "externalMedia");
    profile.externalCameraUntil = optional<std::int64_t>(j, "externalCameraUntil");
    profile.externalMicrophoneUntil = optional<std::int64_t>(j, "externalMicrophoneUntil");
    profile.focusUntil = optional<std::int64_t>(j, "focusUntil");
    profile.carPlayUntil = optional<std::int64_t>(j, "carPlayUntil");
    profile.focusRecipients = optional<std::vector<QUuid>>(j, "focusRecipients");
    profile.phoneBusyUntil = optional<std::int64_t>(j, "phoneBusyUntil");
    // The nested presence and the profile's own absences are kept side by side, not merged here;
    // the evaluations above choose between them on each call.
    profile.presence = optional<ProfilePresence>(j, "presence");
    profile.absences = optional<std::vector<ProfilePresence::Absence>>(j, "absences");
    profile.lastClient = optional<ProfileClient>(j, "lastClient");
}

} // namespace parlume
