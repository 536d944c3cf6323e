#pragma once

// How the relay describes a person: the published profile of an account or group, the
// availability its owner edits and sends back, the style runs of the status message and the
// report of the client software of a device; and the evaluations that decide what to show for a
// person at a given moment.
//
// Every time inside these records is whole Unix seconds (signed 64-bit), never a date object.
// An evaluation that takes a date first turns it into Unix seconds, truncating toward zero.

#include <QByteArray>
#include <QDateTime>
#include <QHashFunctions>
#include <QString>
#include <QTimeZone>
#include <QUuid>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Friends/ExternalMediaActivity.h"

namespace parlume {

// One style run over the status message; start and length count UTF-16 code units.
struct ProfileMessageStyle {
    enum class Ink {
        red,
        orange,
        yellow,
        green,
        teal,
        blue,
        purple,
        pink
    };
    enum class Family {
        serif,
        rounded,
        monospaced
    };
    enum class Typeface {
        comicSans,
        kristenITC,
        hobo,
        markerFelt
    };

    std::int64_t start = 0;
    std::int64_t length = 0;
    std::optional<bool> bold;
    std::optional<bool> italic;
    std::optional<bool> underline;
    std::optional<bool> strikethrough;
    std::optional<Ink> color;
    std::optional<Family> family;
    std::optional<Typeface> typeface;

    bool operator==(const ProfileMessageStyle&) const = default;
};

inline constexpr std::array<ProfileMessageStyle::Ink, 8> allProfileMessageInks{
    ProfileMessageStyle::Ink::red,    ProfileMessageStyle::Ink::orange, ProfileMessageStyle::Ink::yellow,
    ProfileMessageStyle::Ink::green,  ProfileMessageStyle::Ink::teal,   ProfileMessageStyle::Ink::blue,
    ProfileMessageStyle::Ink::purple, ProfileMessageStyle::Ink::pink,
};
inline constexpr std::array<ProfileMessageStyle::Family, 3> allProfileMessageFamilies{
    ProfileMessageStyle::Family::serif,
    ProfileMessageStyle::Family::rounded,
    ProfileMessageStyle::Family::monospaced,
};
inline constexpr std::array<ProfileMessageStyle::Typeface, 4> allProfileMessageTypefaces{
    ProfileMessageStyle::Typeface::comicSans,
    ProfileMessageStyle::Typeface::kristenITC,
    ProfileMessageStyle::Typeface::hobo,
    ProfileMessageStyle::Typeface::markerFelt,
};

// The raw value of each case is its name; any other text is none.
QString rawValue(ProfileMessageStyle::Ink ink);
QString rawValue(ProfileMessageStyle::Family family);
QString rawValue(ProfileMessageStyle::Typeface typeface);
std::optional<ProfileMessageStyle::Ink> profileMessageInkFromRawValue(const QString& raw);
std::optional<ProfileMessageStyle::Family> profileMessageFamilyFromRawValue(const QString& raw);
std::optional<ProfileMessageStyle::Typeface> profileMessageTypefaceFromRawValue(const QString& raw);

struct DeviceProfile;

// A person's availability as its owner saves it. Every field is optional; a sender sends only
// what it sets.
struct ProfilePresence {
    // A planned absence: from start (included) to end (excluded).
    struct Absence {
        std::int64_t start = 0;
        std::int64_t end = 0;

        bool operator==(const Absence&) const = default;

        // From two dates, each truncated to whole Unix seconds.
        static Absence fromDates(const QDateTime& start, const QDateTime& end);
    };

    enum class Status {
        none,
        temporary,
        vacation,
        busy
    };

    std::optional<QString> message;
    std::optional<std::int64_t> temporaryUntil;
    std::optional<bool> temporaryIndefinite;
    std::optional<ExternalMediaActivity> externalMedia;
    std::optional<std::int64_t> phoneBusyUntil;
    std::optional<std::vector<Absence>> absences;
    // Set by a sender that leaves the message out and wants the stored one kept.
    std::optional<bool> preserveMessage;

    bool operator==(const ProfilePresence&) const = default;

    // An absence in progress (first in list order) gives vacation; otherwise temporary while
    // before the temporary end (none counts as 0), else none.
    static Status status(const QDateTime& at, std::optional<std::int64_t> temporaryUntil,
                         const std::optional<std::vector<Absence>>& absences);

    // When the person is available again: the later of now and the temporary end, carried on by
    // every absence that starts before it runs out (touching or overlapping absences chain). None
    // when that is not after now.
    std::optional<QDateTime> unavailableUntil(const QDateTime& after) const;

    // Whole days left in the unavailability that these absences make, counted in the calendar of
    // the time zone: an absence ending at the next midnight leaves 0. None when nothing runs.
    static std::optional<int> remainingAbsenceDays(const std::vector<Absence>& absences, const QDateTime& after,
                                                   const QTimeZone& calendar);

    // The texts shown for a person's availability, in French, dates in `calendar`.
    // The availability label of `status`: its title, or "De retour " and the date when the
    // profile says when the person is available again.
    static QString label(Status status, const DeviceProfile& profile, const QDateTime& at, const QTimeZone& calendar);
    // The date range of the first absence that runs or starts within 7 days; none without one.
    static std::optional<QString> upcomingAbsenceLabel(const std::vector<Absence>& absences, const QDateTime& at,
                                                       const QTimeZone& calendar);
    // One line per absence not over yet, in list order: its date range (" après-midi" after a
    // single day that starts at noon or later), repeated lines dropped; none without a line.
    static std::optional<QString> absenceSummary(const std::vector<Absence>& absences, const QDateTime& at,
                                                 const QTimeZone& calendar);
};

QString title(ProfilePresence::Status status);
QString systemImage(ProfilePresence::Status status);

inline size_t qHash(const ProfilePresence::Absence& absence, size_t seed = 0) noexcept
{
    return qHashMulti(seed, absence.start, absence.end);
}

// The report a device makes of its client software.
struct ProfileClient {
    struct DefaultBrowser {
        QString name;
        std::optional<QString> version;
        // When the default browser was read.
        std::int64_t checkedAt = 0;

        bool operator==(const DefaultBrowser&) const = default;
    };

    QString version;
    QString device;
    std::optional<QString> system;
    std::optional<QString> systemVersion;
    std::optional<QString> browser;
    std::optional<QString> hardwareModel;
    std::optional<DefaultBrowser> defaultBrowser;
    std::optional<std::int64_t> reportedAt;

    bool operator==(const ProfileClient&) const = default;

    // When the report was made: none without a positive reportedAt, or for a report from after
    // `notAfter` (normally now).
    std::optional<QDateTime> reportedDate(const QDateTime& notAfter) const;
    // The system name, then a space and its version when there is one. None without a name.
    std::optional<QString> systemDescription() const;
};

// The published profile of an account or a group. Decoded only; every key may be missing.
struct DeviceProfile {
    std::optional<QString> pseudo;
    std::optional<QString> gender;
    std::optional<bool> shareGender;
    std::optional<QString> displayName;
    std::optional<QByteArray> avatar; // JPEG as uploaded
    std::optional<QString> message;
    std::optional<std::vector<ProfileMessageStyle>> messageStyles;
    std::optional<std::int64_t> absentUntil;
    std::optional<bool> temporaryIndefinite;
    std::optional<ExternalMediaActivity> externalMedia;
    std::optional<std::int64_t> externalCameraUntil;
    std::optional<std::int64_t> externalMicrophoneUntil;
    std::optional<std::int64_t> focusUntil;
    std::optional<std::int64_t> carPlayUntil;
    std::optional<std::vector<QUuid>> focusRecipients;
    std::optional<std::int64_t> phoneBusyUntil;
    std::optional<ProfilePresence> presence;
    std::optional<std::vector<ProfilePresence::Absence>> absences;
    std::optional<ProfileClient> lastClient;

    bool operator==(const DeviceProfile&) const = default;

    // Absence in progress, then telephone call, then indefinite unavailability, then temporary
    // unavailability with an end, then none.
    ProfilePresence::Status presenceStatus(const QDateTime& at) const;
    // Camera, then telephone, then microphone, each only while its time limit has not passed.
    std::optional<ExternalCallKind> externalCallKind(const QDateTime& at) const;
    // The end of unavailability from the profile's own absentUntil and absences.
    std::optional<QDateTime> unavailableUntil(const QDateTime& after) const;
    // True while before focusUntil (none counts as 0).
    bool focusActive(const QDateTime& at) const;
    // The absences the person planned: the presence's list when it has one (even empty), else the
    // profile's own, else none.
    std::vector<ProfilePresence::Absence> plannedAbsences() const;
};

// Whole Unix seconds of a date, the fraction dropped toward zero.
std::int64_t truncatedUnixSeconds(const QDateTime& date);

template <>
struct Codec<ProfileMessageStyle::Ink> {
    static ProfileMessageStyle::Ink decode(const Json& j);
    static Json encode(ProfileMessageStyle::Ink value) { return Codec<QString>::encode(rawValue(value)); }
};
template <>
struct Codec<ProfileMessageStyle::Family> {
    static ProfileMessageStyle::Family decode(const Json& j);
    static Json encode(ProfileMessageStyle::Family value) { return Codec<QString>::encode(rawValue(value)); }
};
template <>
struct Codec<ProfileMessageStyle::Typeface> {
    static ProfileMessageStyle::Typeface decode(const Json& j);
    static Json encode(ProfileMessageStyle::Typeface value) { return Codec<QString>::encode(rawValue(value)); }
};

void to_json(Json& j, const ProfileMessageStyle& style);
void from_json(const Json& j, ProfileMessageStyle& style);
void to_json(Json& j, const ProfilePresence::Absence& absence);
void from_json(const Json& j, ProfilePresence::Absence& absence);
void to_json(Json& j, const ProfilePresence& presence);
void from_json(const Json& j, ProfilePresence& presence);
void to_json(Json& j, const ProfileClient::DefaultBrowser& browser);
void from_json(const Json& j, ProfileClient::DefaultBrowser& browser);
void to_json(Json& j, const ProfileClient& client);
void from_json(const Json& j, ProfileClient& client);
void from_json(const Json& j, DeviceProfile& profile);

} // namespace parlume
