/*
 * Checks how a device's profile is read from JSON and what it then says about the person: presence
 * status, outside calls, and how long they stay unavailable. Table rows decode a small JSON
 * profile and ask it a question at a given moment, so no test depends on the clock. The remaining
 * tests cover the parts of a profile on their own, with their optional fields, raw values, labels
 * and the exact JSON they write.
 */
#include <gtest/gtest.h>

#include <limits>

#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Friends/DeviceProfile.h"
#include "ParlumeCore/Friends/ExternalMediaActivity.h"

using namespace parlume;
using nlohmann::json;
using Status = ProfilePresence::Status;
using Absence = ProfilePresence::Absence;

namespace {

// Moments are small second counts such as 15, which keeps the borders in the tables readable.
QDateTime at(std::int64_t seconds)
{
    return dateFromUnixSeconds(seconds);
}

DeviceProfile profileFrom(const json& j)
{
    return Codec<DeviceProfile>::decode(j);
}

// Only DecodingError counts as unreadable. Another exception passes through and fails the test, so
// a decoder that leaks the JSON library's own exceptions is noticed.
bool decodes(const json& j)
{
    try {
        profileFrom(j);
        return true;
    } catch (const DecodingError&) {
        return false;
    }
}

} // namespace

TEST(DeviceProfile, AnEmptyObjectIsAProfileWithNothingToShow)
{
    // No key is required at the top level. The default profile must answer the questions below
    // with no status, no call and no end.
    const auto profile = profileFrom(json::object());
    EXPECT_EQ(profile, DeviceProfile{});
    EXPECT_EQ(profile.presenceStatus(at(1000)), Status::none);
    EXPECT_FALSE(profile.externalCallKind(at(1000)));
    EXPECT_FALSE(profile.unavailableUntil(at(1000)));
    EXPECT_FALSE(profile.focusActive(at(1000)));
}

TEST(DeviceProfile, AnyInvalidValueMakesTheWholeProfileUnreadable)
{
    const json style{{"start", 0}, {"length", 4}, {"color", "teal"}, {"family", "rounded"}, {"typeface", "hobo"}};
    // Proves that the kinds of value broken below are readable when well formed. The null
    // displayName reads like a missing key and does not make the profile invalid.
    const json valid{{"pseudo", "zoe"},
                     {"messageStyles", json::array({style})},
                     {"absences", json::array({{{"start", 1}, {"end", 2}}})},
                     {"externalMedia", {{"camera", true}, {"microphone", false}}},
                     {"displayName", nullptr}};
    const auto profile = profileFrom(valid);
    EXPECT_EQ(profile.messageStyles->front().color, ProfileMessageStyle::Ink::teal);
    EXPECT_EQ(profile.messageStyles->front().typeface, ProfileMessageStyle::Typeface::hobo);
    EXPECT_FALSE(profile.displayName);

    // Each row holds one bad value, some of them nested two or three levels deep. It must make the
    // whole profile fail instead of being dropped, so a reader never gets a profile with a part
    // silently missing.
    const struct {
        const char* why;
        json profile;
    } broken[] = {
        {"an ink outside the eight",
         {{"messageStyles", json::array({{{"start", 0}, {"length", 1}, {"color", "magenta"}}})}}},
        {"a family in capitals",
         {{"messageStyles", json::array({{{"start", 0}, {"length", 1}, {"family", "Serif"}}})}}},
        {"a style run without length", {{"messageStyles", json::array({{{"start", 0}}})}}},
        {"an absence without end", {{"absences", json::array({{{"start", 1}}})}}},
        {"a report without microphone", {{"externalMedia", {{"camera", true}}}}},
        {"a wrong type", {{"absentUntil", "demain"}}},
        {"a presence absence without end", {{"presence", {{"absences", json::array({{{"start", 1}}})}}}}},
        {"a client report without device", {{"lastClient", {{"version", "1.0"}}}}},
    };
    for (const auto& c : broken)
        EXPECT_FALSE(decodes(c.profile)) << c.why;
}

TEST(DeviceProfile, PresenceStatusFollowsItsPrecedence)
{
    // The start is included and the end excluded: this absence is in progress at 10 and over at
    // 20.
    const json absence1020 = json::array({{{"start", 10}, {"end", 20}}});
    // An absence outranks the telephone, which outranks a temporary status. Values inside presence
    // win field by field: its temporaryUntil of 14 hides the profile's 100, while a presence
    // holding only a message lets the 100 through. An empty absences list counts as a value and
    // hides the profile's own list, which is why empty and missing must stay distinct.
    const struct {
        const char* why;
        json profile;
        std::int64_t now;
        Status expected;
    } cases[] = {
        {"absence in progress", {{"absences", absence1020}}, 15, Status::vacation},
        {"absence starts now", {{"absences", absence1020}}, 10, Status::vacation},
        {"absence ended (end excluded)", {{"absences", absence1020}}, 20, Status::none},
        {"empty absence", {{"absences", json::array({{{"start", 15}, {"end", 15}}})}}, 15, Status::none},
        {"absence and telephone", {{"absences", absence1020}, {"phoneBusyUntil", 100}}, 15, Status::vacation},
        {"telephone and indefinite", {{"phoneBusyUntil", 100}, {"temporaryIndefinite", true}}, 15, Status::busy},
        {"telephone over", {{"phoneBusyUntil", 15}}, 15, Status::none},
        {"indefinite", {{"temporaryIndefinite", true}}, 15, Status::temporary},
        {"temporary with an end", {{"absentUntil", 16}}, 15, Status::temporary},
        {"temporary in the past", {{"absentUntil", 14}}, 15, Status::none},
        {"presence's end wins", {{"absentUntil", 100}, {"presence", {{"temporaryUntil", 14}}}}, 15, Status::none},
        {"presence without an end falls back",
         {{"absentUntil", 100}, {"presence", {{"message", "x"}}}},
         15,
         Status::temporary},
        {"presence's empty absences speak",
         {{"absences", absence1020}, {"presence", {{"absences", json::array()}}}},
         15,
         Status::none},
        {"presence's indefinite flag is not read", {{"presence", {{"temporaryIndefinite", true}}}}, 15, Status::none},
    };
    for (const auto& c : cases)
        EXPECT_EQ(profileFrom(c.profile).presenceStatus(at(c.now)), c.expected) << c.why;

    // A profile whose presence empties the absences still counts its own for the end.
    const auto profile = profileFrom({{"absences", absence1020}, {"presence", {{"absences", json::array()}}}});
    EXPECT_EQ(profile.unavailableUntil(at(15)), at(20));
}

TEST(DeviceProfile, OutsideActivityIsCameraThenTelephoneThenMicrophone)
{
    const json both{{"camera", true}, {"microphone", true}};
    // Each row is read at 15. A limit of 15 has expired and 16 is still live; a flag without a
    // limit counts as live. In the third row the microphone is still in use, yet the telephone is
    // reported because it ranks higher.
    const struct {
        const char* why;
        json profile;
        std::optional<ExternalCallKind> expected;
    } cases[] = {
        {"both flags, no limits", {{"externalMedia", both}}, ExternalCallKind::camera},
        {"camera expired, microphone live",
         {{"externalMedia", both}, {"externalCameraUntil", 15}},
         ExternalCallKind::microphone},
        {"camera expired, telephone",
         {{"externalMedia", both}, {"externalCameraUntil", 10}, {"phoneBusyUntil", 16}},
         ExternalCallKind::telephone},
        {"camera over telephone",
         {{"externalMedia", both}, {"externalCameraUntil", 16}, {"phoneBusyUntil", 16}},
         ExternalCallKind::camera},
        {"microphone expired",
         {{"externalMedia", {{"camera", false}, {"microphone", true}}}, {"externalMicrophoneUntil", 15}},
         std::nullopt},
        {"nothing in use", {{"externalMedia", {{"camera", false}, {"microphone", false}}}}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(profileFrom(c.profile).externalCallKind(at(15)), c.expected) << c.why;
}

TEST(ProfilePresence, UnavailabilityChainsTouchingAbsences)
{
    // Starting from what is in progress at 15, the end moves on as long as another absence begins
    // no later than that end. From 10 to 20 the chain reaches 20, where the next entry starts, so
    // the answer is 30 although that entry is listed first. A start at 25 leaves a gap after 20
    // and stops it. A temporary end can lead into an absence in the same way.
    const struct {
        const char* why;
        std::optional<std::int64_t> temporaryUntil;
        std::vector<Absence> absences;
        std::optional<std::int64_t> expected;
    } cases[] = {
        {"touching absences chain", std::nullopt, {{20, 30}, {10, 20}}, 30},
        {"a gap ends the chain", std::nullopt, {{10, 20}, {25, 30}}, 20},
        {"nothing in progress", std::nullopt, {{25, 30}}, std::nullopt},
        {"temporary end reaches an absence", 25, {{25, 40}}, 40},
        {"temporary end in the past", 5, {}, std::nullopt},
        {"an ended absence changes nothing", 18, {{1, 5}}, 18},
    };
    for (const auto& c : cases) {
        ProfilePresence presence;
        presence.temporaryUntil = c.temporaryUntil;
        presence.absences = c.absences;
        const auto until = presence.unavailableUntil(at(15));
        EXPECT_EQ(until, c.expected ? std::optional(at(*c.expected)) : std::nullopt) << c.why;
    }
    // The fraction of a second is dropped before comparing.
    ProfilePresence presence;
    presence.temporaryUntil = 16;
    EXPECT_EQ(presence.unavailableUntil(at(15).addMSecs(999)), at(16));

    // An end beyond every calendar, as a peer may send, still reads as a valid date.
    presence.temporaryUntil = std::numeric_limits<std::int64_t>::max();
    // So many seconds do not fit a QDateTime, which counts milliseconds in 64 bits. The end has to
    // be limited before conversion, and the checks below expect a valid date in the year 9999.
    const auto farAway = presence.unavailableUntil(at(15));
    ASSERT_TRUE(farAway.has_value());
    EXPECT_TRUE(farAway->isValid());
    EXPECT_EQ(farAway->date().year(), 9999);
}

TEST(ProfilePresence, RemainingDaysAreCountedInTheCalendar)
{
    const QTimeZone paris("Europe/Paris");
    // The zone has to be known to the system running the test; stopping here gives a clearer
    // failure than wrong day counts later.
    ASSERT_TRUE(paris.isValid());
    const QDateTime monday9(QDate(2026, 3, 2), QTime(9, 0), paris);
    auto absence = [&](QDate from, QTime fromTime, QDate to, QTime toTime) {
        return Absence::fromDates(QDateTime(from, fromTime, paris), QDateTime(to, toTime, paris));
    };
    const QDate monday(2026, 3, 2);
    // An end at midnight belongs to the day before. This absence ends as Tuesday begins, so Monday
    // is its last day and no days remain.
    EXPECT_EQ(ProfilePresence::remainingAbsenceDays({absence(monday, QTime(8, 0), monday.addDays(1), QTime(0, 0))},
                                                    monday9, paris),
              0);
    // Ending on Thursday at noon, the absence still covers part of Thursday, three calendar days
    // after Monday. The hours in between are not what is counted.
    EXPECT_EQ(ProfilePresence::remainingAbsenceDays({absence(monday, QTime(8, 0), monday.addDays(3), QTime(12, 0))},
                                                    monday9, paris),
              3);
    // An absence that has not begun yields no value, which differs from the 0 of one ending today.
    EXPECT_EQ(ProfilePresence::remainingAbsenceDays(
                  {absence(monday.addDays(1), QTime(8, 0), monday.addDays(2), QTime(0, 0))}, monday9, paris),
              std::nullopt);
}

TEST(ProfilePresence, EncodesOnlyTheFieldsItHolds)
{
    ProfilePresence onlyAbsences;
    onlyAbsences.absences = std::vector<Absence>{{10, 20}};
    EXPECT_EQ(Codec<ProfilePresence>::encode(onlyAbsences),
              (json{{"absences", json::array({{{"start", 10}, {"end", 20}}})}}));
    // Missing fields are left out and not written as null, so a presence without values becomes an
    // empty object.
    EXPECT_EQ(Codec<ProfilePresence>::encode(ProfilePresence{}), json::object());

    // The values are matched to fields by position, so reordering the fields of ProfilePresence
    // changes what this object means. The empty absences list is there on purpose: it must come
    // back as an empty list, not as a missing one.
    ProfilePresence full{QStringLiteral("En réunion"), 100, true, ExternalMediaActivity{true, false}, 50,
                         std::vector<Absence>{},       true};
    EXPECT_EQ(Codec<ProfilePresence>::decode(Codec<ProfilePresence>::encode(full)), full);
    EXPECT_EQ(Codec<ProfilePresence>::decode(json{{"message", nullptr}}), ProfilePresence{});
}

TEST(ProfilePresence, StatusTitlesAndSymbols)
{
    EXPECT_EQ(title(Status::none), QStringLiteral("Aucun statut"));
    EXPECT_EQ(title(Status::temporary), QStringLiteral("Temporairement indisponible"));
    EXPECT_EQ(title(Status::vacation), QStringLiteral("En congé"));
    EXPECT_EQ(title(Status::busy), QStringLiteral("Occupé"));
    EXPECT_EQ(systemImage(Status::none), QStringLiteral("chevron.down"));
    EXPECT_EQ(systemImage(Status::vacation), QStringLiteral("calendar.circle.fill"));
}

TEST(ProfileClient, ReportTimeAndSystemText)
{
    ProfileClient client{QStringLiteral("1.4"), QStringLiteral("Mac")};
    // Without a report time there is nothing to return. A time of 0 is treated the same way, not
    // as a date in 1970.
    EXPECT_FALSE(client.reportedDate(at(100)));
    client.reportedAt = 0;
    EXPECT_FALSE(client.reportedDate(at(100)));
    // A report from the future, 101 when it is 100, is rejected. One made at this very second is
    // accepted, so the limit itself is included.
    client.reportedAt = 101;
    EXPECT_FALSE(client.reportedDate(at(100)));
    client.reportedAt = 100;
    EXPECT_EQ(client.reportedDate(at(100)), at(100));

    EXPECT_FALSE(client.systemDescription());
    client.system = QStringLiteral("Debian");
    // A version that is set but empty must not leave a trailing space after the system's name.
    client.systemVersion = QString();
    EXPECT_EQ(client.systemDescription(), QStringLiteral("Debian"));
    client.systemVersion = QStringLiteral("12");
    EXPECT_EQ(client.systemDescription(), QStringLiteral("Debian 12"));
    // The version alone is not enough: it is still 12 here, but without a system name there is no
    // description.
    client.system = QString();
    EXPECT_FALSE(client.systemDescription());
}

TEST(ProfileClient, WritesOnlyItsPresentKeysAndReadsThemBack)
{
    // Filled by position with gaps in between, so the test covers optional fields that are missing
    // in the middle as well as in the nested browser entry.
    ProfileClient client{QStringLiteral("1.4"),
                         QStringLiteral("Mac"),
                         QStringLiteral("Debian"),
                         std::nullopt,
                         std::nullopt,
                         QStringLiteral("ThinkPad"),
                         ProfileClient::DefaultBrowser{QStringLiteral("Firefox"), std::nullopt, 77}};
    EXPECT_FALSE(client.reportedAt);
    const json written = Codec<ProfileClient>::encode(client);
    // The whole object is compared, so a key written as null for a missing field would fail,
    // inside defaultBrowser too.
    EXPECT_EQ(written, (json{{"version", "1.4"},
                             {"device", "Mac"},
                             {"system", "Debian"},
                             {"hardwareModel", "ThinkPad"},
                             {"defaultBrowser", {{"name", "Firefox"}, {"checkedAt", 77}}}}));
    EXPECT_EQ(Codec<ProfileClient>::decode(written), client);
}

TEST(MessageStyle, RawValuesAreTheCaseNames)
{
    EXPECT_EQ(allProfileMessageInks.size(), 8u);
    // Going to the raw value and back must give the same ink. Two inks sharing a raw value, or a
    // name missing from the lookup, would fail here; the loops below do the same for families and
    // typefaces.
    for (const auto ink : allProfileMessageInks)
        EXPECT_EQ(profileMessageInkFromRawValue(rawValue(ink)), ink);
    for (const auto family : allProfileMessageFamilies)
        EXPECT_EQ(profileMessageFamilyFromRawValue(rawValue(family)), family);
    for (const auto face : allProfileMessageTypefaces)
        EXPECT_EQ(profileMessageTypefaceFromRawValue(rawValue(face)), face);
    EXPECT_EQ(rawValue(ProfileMessageStyle::Typeface::kristenITC), QStringLiteral("kristenITC"));
    // The lookup is case-sensitive and gives no value for an unknown name.
    EXPECT_FALSE(profileMessageInkFromRawValue(QStringLiteral("Red")));

    ProfileMessageStyle style;
    style.start = 2;
    style.length = 3;
    // Explicitly not bold is different from unset: the false must appear in the JSON, while the
    // options left untouched must not.
    style.bold = false;
    style.color = ProfileMessageStyle::Ink::pink;
    EXPECT_EQ(Codec<ProfileMessageStyle>::encode(style),
              (json{{"start", 2}, {"length", 3}, {"bold", false}, {"color", "pink"}}));
}

TEST(ExternalMedia, BothFlagsAreRequired)
{
    // A missing flag is an error and is not read as false, so a partial report cannot pass for a
    // device that is not in use.
    EXPECT_THROW(Codec<ExternalMediaActivity>::decode(json{{"camera", true}}), DecodingError);
    EXPECT_EQ(Codec<ExternalMediaActivity>::decode(json{{"camera", false}, {"microphone", false}}),
              ExternalMediaActivity{});
    // Since both flags are required on reading, both are written even when false; leaving them out
    // would produce JSON that the decoder above refuses.
    EXPECT_EQ(Codec<ExternalMediaActivity>::encode(ExternalMediaActivity{}),
              (json{{"camera", false}, {"microphone", false}}));
}

TEST(ExternalMedia, CallKindsHaveRawValuesLabelsAndSymbols)
{
    const struct {
        ExternalCallKind kind;
        const char* raw;
        const char* title;
        const char* image;
    } cases[] = {
        {ExternalCallKind::telephone, "telephone", "En appel téléphonique hors ZelvoChat", "phone"},
        {ExternalCallKind::camera, "camera", "Caméra utilisée dans une autre application", "video.fill"},
        {ExternalCallKind::microphone, "microphone", "Micro utilisé dans une autre application", "mic.fill"},
    };
    for (const auto& c : cases) {
        // The raw value is the stored name and must lead back to its kind; the title and image
        // name are what gets displayed.
        EXPECT_EQ(externalCallKindFromRawValue(QString::fromUtf8(c.raw)), c.kind);
        EXPECT_EQ(title(c.kind), QString::fromUtf8(c.title));
        EXPECT_EQ(systemImage(c.kind), QString::fromUtf8(c.image));
    }
    // As with the inks, a capital letter makes the name unknown.
    EXPECT_FALSE(externalCallKindFromRawValue(QStringLiteral("Camera")));
    // A hash that ignored the kind would give equal values here and put different kinds in the
    // same bucket of a QHash or QSet.
    EXPECT_NE(qHash(ExternalCallKind::camera), qHash(ExternalCallKind::microphone));
}
