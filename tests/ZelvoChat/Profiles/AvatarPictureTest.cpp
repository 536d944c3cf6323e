// What a circle without a photo shows: the name's first character in full upper case when it is a
// letter or a digit, else the person symbol; a caller's symbol wins over both; the leave mark at
// the start of an absence and not at its end.

#include "ZelvoChat/Profiles/AvatarPicture.h"

#include <gtest/gtest.h>

#include "support/EncodedImage.h"

using zelvo::AvatarPicture;

namespace {

TEST(AvatarPictureTest, TheInitialOrThePersonSymbol)
{
    struct Case {
        const char* name;
        QString person;
        QString initial;
    };
    for (const Case& c : std::vector<Case>{
             {"an accented letter", QStringLiteral("élodie"), QStringLiteral("É")},
             {"a decomposed accent stays with its letter", QStringLiteral("e\u0301lodie"), QStringLiteral("E\u0301")},
             {"a digit", QStringLiteral("42 Lyon"), QStringLiteral("4")},
             {"the sharp s", QStringLiteral("ßonja"), QStringLiteral("SS")},
             {"one letter of two words", QStringLiteral("Marie Curie"), QStringLiteral("M")},
             {"a space first", QStringLiteral(" Marie"), QString()},
             {"an emoji first", QString::fromUcs4(U"\U0001F600 Marie"), QString()},
             {"nothing", QString(), QString()},
         }) {
        const AvatarPicture picture = AvatarPicture::of(std::nullopt, c.person);
        EXPECT_EQ(picture.initials, c.initial) << c.name;
        EXPECT_EQ(picture.personSymbol, c.initial.isEmpty()) << c.name;
        EXPECT_EQ(picture.fallbackIcon.isEmpty(), !c.initial.isEmpty()) << c.name;
    }
    const AvatarPicture group =
        AvatarPicture::of(std::nullopt, QStringLiteral(" "), {.fallbackSymbol = QStringLiteral("person.2.fill")});
    EXPECT_FALSE(group.personSymbol);
    EXPECT_TRUE(group.fallbackIcon.endsWith(QStringLiteral("person-2-fill.svg")));
    // Bytes that are no picture leave the initial; a photo keeps it too, drawn until the photo is
    // decoded and for good if it does not decode.
    const AvatarPicture text = AvatarPicture::of(QByteArray("pas une image"), QStringLiteral("Zoé"));
    EXPECT_FALSE(text.hasImage);
    EXPECT_EQ(text.initials, QStringLiteral("Z"));
    const AvatarPicture photo = AvatarPicture::of(parlume::testing::encodedImage(8, 8, "png"), QStringLiteral("zoé"));
    EXPECT_TRUE(photo.hasImage);
    EXPECT_EQ(photo.initials, QStringLiteral("Z"));
}

TEST(AvatarPictureTest, TheLeaveMarkFollowsTheSecond)
{
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, QTimeZone::utc());
    const std::int64_t t = now.toSecsSinceEpoch();
    using Absence = parlume::ProfilePresence::Absence;
    struct Case {
        const char* name;
        Absence absence;
        bool onLeave;
    };
    for (const Case& c : std::vector<Case>{{"starting at this second", {t, t + 60}, true},
                                           {"ending at this second", {t - 60, t}, false},
                                           {"starting a second later", {t + 1, t + 60}, false}}) {
        const AvatarPicture picture = AvatarPicture::of(std::nullopt, QStringLiteral("Zoé"),
                                                        {.vacationPeriods = std::vector{c.absence}, .at = now});
        EXPECT_EQ(picture.onLeave, c.onLeave) << c.name;
    }
    // Each tick tests the absences again: the mark is lost at the first tick after the end, within
    // 30 seconds; without a tick the state the picture was made with holds.
    const AvatarPicture leaving = AvatarPicture::of(
        std::nullopt, QStringLiteral("Zoé"), {.vacationPeriods = std::vector{Absence{t - 60, t + 10}}, .at = now});
    EXPECT_TRUE(leaving.hasAbsences);
    EXPECT_TRUE(leaving.onLeave);
    EXPECT_TRUE(leaving.onLeaveAt(t + 9));
    EXPECT_FALSE(leaving.onLeaveAt(t + 30));
    EXPECT_TRUE(leaving.onLeaveAt(0));
    const AvatarPicture none =
        AvatarPicture::of(std::nullopt, QStringLiteral("Zoé"), {.vacationPeriods = std::vector<Absence>{}, .at = now});
    EXPECT_FALSE(none.hasAbsences);
    EXPECT_FALSE(none.onLeaveAt(t));
}

} // namespace
