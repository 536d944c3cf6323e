// How a new message is announced (nothing, an in-app notice with a sound, or a system
// notification), and when a wizz brings its conversation forward.

#include <QDir>
#include <gtest/gtest.h>

#include "InboxFixture.h"
#include "support/EncodedImage.h"

#include "ParlumeCore/Attachments/AttachmentCrypto.h"
#include "ParlumeCore/Messages/MessageContent.h"
#include "ParlumeCore/Messages/StickerPosition.h"

using namespace parlume;
using namespace parlume::testing;
using zelvo::InboxDecisions;
using zelvo::InboxNotifications;
using zelvo::InboxSelection;
using zelvo::NotificationRequest;

namespace {

// Both ids contain letters, so the upper-case form expected in the posted notification really
// differs from what toString() gives. This one serves as the conversation in all the tests here.
const QUuid chat = QUuid::fromString(QStringLiteral("{5a0e6b1c-2d3e-4f50-8a6b-7c8d9e0f1a2b}"));
const QUuid message = QUuid::fromString(QStringLiteral("{0d1e2f30-4152-4637-8899-aabbccddeeff}"));
// Shorter than both length limits tested further down, so it comes through uncut.
const QString text = QStringLiteral("On se voit à 18 h ?");

// What the system notification should hold. `showsPreview` goes with the sender's name, the
// message text and the picture; `quiet` with a silent, passive one.
struct Posted {
    QString title;
    QString body;
    bool showsPreview = false;
    bool quiet = false;
};

// The fields up to `age` are the situation, the last three the expected outcome. `notice` without
// a value means no in-app notice, `posted` without one means no system notification.
struct DecisionRow {
    const char* name;
    bool active;
    // The stored foreground-preview text; none leaves the key absent.
    std::optional<QString> foregroundPreview;
    bool showPreviews;
    bool quiet;
    bool foregroundSound;
    bool onScreen;
    // Seconds between the send and now; negative for a send time in the future; none for none.
    std::optional<int> age;

    std::optional<QString> notice;
    bool sound;
    std::optional<Posted> posted;
};

// The three stored modes for the foreground: "hidden" gives no notice but still the sound,
// "identity" gives the sender's name with a neutral body, "message" gives the text itself.
const QString hidden = QStringLiteral("hidden");
const QString identity = QStringLiteral("identity");
const QString messageMode = QStringLiteral("message");
const QString newMessage = QStringLiteral("Nouveau message");

// A message 119 seconds old is announced, one of 120 is not, in the foreground and in the
// background alike; a future or missing send time does not hold it back. Quiet hours remove the
// sound but keep the notice. An absent or unknown mode follows the general preview setting: the
// text when on, "Nouveau message" when off. In the background the foreground mode, the foreground
// sound and the conversation on screen play no part: the quiet-hours row still posts its text with
// "hidden" and the sound off.
const DecisionRow decisionRows[] = {
    // name, active, preview, previews, quiet, sound, on screen, age -> notice, sound, posted
    {"active message mode", true, messageMode, true, false, true, false, 30, text, true, {}},
    {"119 seconds old", true, messageMode, true, false, true, false, 119, text, true, {}},
    {"120 seconds old", true, messageMode, true, false, true, false, 120, {}, false, {}},
    {"no send time", true, messageMode, true, false, true, false, {}, text, true, {}},
    {"sent in the future", true, messageMode, true, false, true, false, -300, text, true, {}},
    {"on screen while active", true, messageMode, true, false, true, true, 30, {}, false, {}},
    {"hidden plays the sound only", true, hidden, true, false, true, false, 30, {}, true, {}},
    {"hidden in quiet hours", true, hidden, true, true, true, false, 30, {}, false, {}},
    {"hidden with the sound off", true, hidden, true, false, false, false, 30, {}, false, {}},
    {"identity", true, identity, true, false, true, false, 30, newMessage, true, {}},
    {"identity with the sound off", true, identity, true, false, false, false, 30, newMessage, false, {}},
    {"message in quiet hours", true, messageMode, true, true, true, false, 30, text, false, {}},
    {"absent, previews on", true, {}, true, false, true, false, 30, text, true, {}},
    {"absent, previews off", true, {}, false, false, true, false, 30, newMessage, true, {}},
    {"another text, previews off", true, QStringLiteral("tout"), false, false, true, false, 30, newMessage, true, {}},
    {"background with previews",
     false,
     messageMode,
     true,
     false,
     true,
     false,
     30,
     {},
     false,
     Posted{QStringLiteral("Alice"), text, true, false}},
    {"background on screen",
     false,
     messageMode,
     true,
     false,
     true,
     true,
     30,
     {},
     false,
     Posted{QStringLiteral("Alice"), text, true, false}},
    {"background without previews",
     false,
     messageMode,
     false,
     false,
     true,
     false,
     30,
     {},
     false,
     Posted{QStringLiteral("ZelvoChat"), newMessage, false, false}},
    {"background in quiet hours",
     false,
     hidden,
     true,
     true,
     false,
     false,
     {},
     {},
     false,
     Posted{QStringLiteral("Alice"), text, true, true}},
    {"background, 120 seconds old", false, messageMode, true, false, true, false, 120, {}, false, {}},
};

// The fixture supplies the inbox, its settings, and the player and notification center that record
// what was asked of them; the row supplies the situation.
class InboxDecisionTest : public ::testing::TestWithParam<DecisionRow>, public InboxFixture {};

} // namespace

TEST_P(InboxDecisionTest, DecidesNoticeSoundAndPosting)
{
    const DecisionRow& row = GetParam();
    inbox->setForeground(row.active);
    if (row.onScreen) inbox->setVisibleConversation(InboxSelection{chat});
    // Written only when the row has a value, because an absent key is a case of its own that falls
    // back to the general preview setting.
    if (row.foregroundPreview) settings.setValue(InboxDecisions::foregroundPreviewKey, *row.foregroundPreview);
    settings.setValue(InboxDecisions::showMessagePreviewKey, row.showPreviews);
    settings.setValue(InboxDecisions::foregroundSoundKey, row.foregroundSound);
    setQuiet(row.quiet);
    std::optional<std::int64_t> sentAt;
    // An age of 119 puts the send time 119 seconds before now; an age of -300 puts it 300 seconds
    // ahead.
    if (row.age) sentAt = now() - *row.age;

    // The sender's picture, a small PNG.
    const QByteArray avatar = encodedImage(40, 40, "png");
    inbox->decisions().notifyMessage(InboxSelection{chat}, chat, QStringLiteral("Alice"), avatar, text, message,
                                     sentAt);
    // Posting a notification finishes through the event loop, so the center is read only after
    // this. The in-app notice is there as soon as notifyMessage() returns.
    drainEvents();

    if (row.notice) {
        // Stops the test here if there is no notice, since the next lines dereference it.
        ASSERT_TRUE(inbox->decisions().messageNotice());
        EXPECT_EQ(inbox->decisions().messageNotice()->body, *row.notice);
        EXPECT_EQ(inbox->decisions().messageNotice()->title, QStringLiteral("Alice"));
        // The in-app notice keeps the picture's original PNG bytes, unlike the system notification
        // checked below.
        EXPECT_EQ(inbox->decisions().messageNotice()->avatar, avatar);
        EXPECT_EQ(inbox->decisions().messageNotice()->selection, InboxSelection{chat});
    } else {
        EXPECT_FALSE(inbox->decisions().messageNotice());
    }
    // This player only serves the foreground. A background row expects it silent, since there the
    // notification carries its own sound.
    EXPECT_EQ(player.played, row.sound ? QStringList{QStringLiteral("foreground")} : QStringList{});

    if (!row.posted) {
        EXPECT_TRUE(center.posted.isEmpty());
        return;
    }
    ASSERT_EQ(center.posted.size(), 1);
    const NotificationRequest& posted = center.posted[0];
    // The message id names the notification and the conversation id groups it with others of the
    // same thread. The conversation is repeated in userInfo.
    EXPECT_EQ(posted.identifier, message.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(posted.threadIdentifier, chat.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(posted.userInfo.value(QStringLiteral("messageConversation")).toString(), posted.threadIdentifier);
    EXPECT_EQ(posted.title, row.posted->title);
    EXPECT_EQ(posted.body, row.posted->body);
    // Without a preview the key is left out altogether and not stored as false, so its presence is
    // what is tested.
    EXPECT_EQ(posted.userInfo.contains(QStringLiteral("showsMessagePreview")), row.posted->showsPreview);
    // Posted as the notification's own small JPEG, only with the preview.
    EXPECT_EQ(posted.image.startsWith("\xff\xd8"), row.posted->showsPreview);
    EXPECT_EQ(posted.image.isEmpty(), !row.posted->showsPreview);
    // Read as a boolean, so a missing key counts as "not quiet".
    EXPECT_EQ(posted.userInfo.value(QStringLiteral("quietHours")).toBool(), row.posted->quiet);
    EXPECT_EQ(posted.sound, !row.posted->quiet);
    EXPECT_EQ(posted.interruption, row.posted->quiet ? NotificationRequest::Interruption::passive
                                                     : NotificationRequest::Interruption::active);
}

// GoogleTest accepts only letters, digits and underscores in these names, so "120 seconds old"
// becomes "120_seconds_old". Names must also be unique after the replacement, so two rows may not
// differ by punctuation alone.
INSTANTIATE_TEST_SUITE_P(Rows, InboxDecisionTest, ::testing::ValuesIn(decisionRows), [](const auto& info) {
    std::string name = info.param.name;
    // The cast matters because isalnum() is undefined for a negative char value.
    for (auto& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
});

namespace {

// The same fixture without a row, for the tests that tell their own sequence of events.
class InboxTextTest : public ::testing::Test, public InboxFixture {};

} // namespace

TEST_F(InboxTextTest, CutsWholeCharactersAndStandsInForAnEmptyText)
{
    // 600 letters with a combining accent each: 1200 UTF-16 units, 600 characters.
    QString accented;
    // The accent is a separate code unit after its letter, so a cut made at an arbitrary unit
    // could part the two.
    for (int i = 0; i < 600; ++i)
        accented += QStringLiteral("e\u0301");
    inbox->setForeground(true);
    // No send time is given, so the age limit plays no part in this test.
    inbox->decisions().notifyMessage(InboxSelection{chat}, chat, QStringLiteral("Alice"), {}, accented, message,
                                     std::nullopt);
    ASSERT_TRUE(inbox->decisions().messageNotice());
    // left() counts UTF-16 units, two for each accented letter, so 1000 units are 500 whole
    // characters: the limit of the in-app notice.
    EXPECT_EQ(inbox->decisions().messageNotice()->body, accented.left(1000));

    inbox->setForeground(false);
    inbox->decisions().notifyMessage(InboxSelection{chat}, chat, QStringLiteral("Alice"), {}, accented, message,
                                     std::nullopt);
    drainEvents();
    // Exactly one, so the earlier call made in the foreground posted nothing to the system.
    ASSERT_EQ(center.posted.size(), 1);
    // The system notification is shorter: 320 units, or 160 of these characters.
    EXPECT_EQ(center.posted[0].body, accented.left(320));

    // An empty text reads "Nouveau message"; a text of spaces is shown as it is.
    inbox->setForeground(true);
    inbox->decisions().notifyMessage(InboxSelection{chat}, chat, QStringLiteral("Alice"), {}, QString(), message,
                                     std::nullopt);
    EXPECT_EQ(inbox->decisions().messageNotice()->body, newMessage);
    inbox->decisions().notifyMessage(InboxSelection{chat}, chat, QStringLiteral("Alice"), {}, QStringLiteral("   "),
                                     message, std::nullopt);
    EXPECT_EQ(inbox->decisions().messageNotice()->body, QStringLiteral("   "));

    // Emoji made of several scalars stay whole.
    const QString family = QStringLiteral("👨‍👩‍👧");
    // Each family is three emoji held together by two joiners, eight UTF-16 units in all, and
    // counts as a single character. A limit of 1 therefore keeps the first family entire.
    EXPECT_EQ(InboxDecisions::cut(family + family, 1), family);
}

TEST_F(InboxTextTest, PreviewsTurnedOffSinceHideWhatIsPosted)
{
    // Built as if previews had been on when the message came in: real name, real text and the
    // preview flag.
    NotificationRequest request;
    request.identifier = QStringLiteral("X");
    request.title = QStringLiteral("Alice");
    request.body = text;
    request.userInfo.insert(QStringLiteral("showsMessagePreview"), true);
    // Turned off after the request was made. Delivery must look at the setting again and not rely
    // on the flag the request carries.
    settings.setValue(InboxDecisions::showMessagePreviewKey, false);
    // The result is still true: hiding the preview changes what the notification says, not whether
    // it goes out.
    EXPECT_TRUE(runTask(inbox->decisions().deliverNotification(request, QByteArray("avatar"))));
    ASSERT_EQ(center.posted.size(), 1);
    EXPECT_EQ(center.posted[0].title, QStringLiteral("ZelvoChat"));
    EXPECT_EQ(center.posted[0].body, newMessage);
    EXPECT_TRUE(center.posted[0].image.isEmpty());

    EXPECT_EQ(InboxDecisions::previewNotificationIdentifier(request), QStringLiteral("X"));
    // Only a real boolean counts: the text "true" under the same key does not mark a notification
    // as showing a preview.
    request.userInfo.insert(QStringLiteral("showsMessagePreview"), QStringLiteral("true"));
    EXPECT_EQ(InboxDecisions::previewNotificationIdentifier(request), std::nullopt);
}

// ----- Wizz ------------------------------------------------------------------------------------

namespace {

// `acts` covers opening the conversation, the signal and the sound together. `setsLastWizz` is
// separate because quiet hours record the wizz without acting on it.
struct WizzRow {
    const char* name;
    // Seconds between the send and now (negative: in the future); none for none.
    std::optional<int> age;
    bool muted;
    bool accept;
    bool quiet;
    // Seconds since a wizz acted on before this one; none for no earlier wizz.
    std::optional<int> previous;

    bool acts;
    bool setsLastWizz;
};

// The send time must lie within a minute of now: 59 seconds old passes and 60 does not, 59 seconds
// ahead passes and 61 does not. Unlike a message, a wizz without a send time is refused. After one
// wizz, another is refused at 11 seconds and accepted at 12. A refused wizz leaves the recorded
// time as it was.
const WizzRow wizzRows[] = {
    {"recent", 5, false, true, false, {}, true, true},
    {"59 seconds old", 59, false, true, false, {}, true, true},
    {"60 seconds old", 60, false, true, false, {}, false, false},
    {"59 seconds ahead", -59, false, true, false, {}, true, true},
    {"61 seconds ahead", -61, false, true, false, {}, false, false},
    {"no send time", {}, false, true, false, {}, false, false},
    {"muted", 5, true, true, false, {}, false, false},
    {"refused in the settings", 5, false, false, false, {}, false, false},
    {"11 seconds after the last", 5, false, true, false, 11, false, false},
    {"12 seconds after the last", 5, false, true, false, 12, true, true},
    {"quiet hours", 5, false, true, true, {}, false, true},
};

class InboxWizzTest : public ::testing::TestWithParam<WizzRow>, public InboxFixture {};

} // namespace

TEST_P(InboxWizzTest, BringsTheConversationForwardWithItsSound)
{
    const WizzRow& row = GetParam();
    std::vector<InboxSelection> opened;
    int played = 0;
    QObject::connect(&events, &zelvo::ApplicationEvents::wizzPlayed, [&] { ++played; });
    setQuiet(row.quiet);
    // A real wizz is received first and the clock then moved on, so the spacing is measured from a
    // time the class recorded itself. The signal count and the player are cleared because that
    // first wizz used them; `opened` needs no clearing, as its callback is set only later.
    if (row.previous) {
        inbox->decisions().receiveWizz(chat, now(), false);
        advance(std::chrono::seconds(*row.previous));
        played = 0;
        player.played.clear();
    }
    // Taken before the call under test: a refused wizz must leave this value alone, whether it is
    // the time of the earlier wizz or none at all.
    const auto lastBefore = inbox->decisions().lastWizz();
    inbox->decisions().openWizz = [&](InboxSelection selection) { opened.push_back(selection); };
    settings.setValue(InboxDecisions::acceptWizzKey, row.accept);
    std::optional<std::int64_t> sentAt;
    if (row.age) sentAt = now() - *row.age;

    inbox->decisions().receiveWizz(chat, sentAt, row.muted);

    EXPECT_EQ(opened, row.acts ? std::vector<InboxSelection>{InboxSelection{chat}} : std::vector<InboxSelection>{});
    EXPECT_EQ(played, row.acts ? 1 : 0);
    EXPECT_EQ(player.played, row.acts ? QStringList{QStringLiteral("wizz")} : QStringList{});
    // The time recorded is the moment of reception, the fixture's `date`, not the send time, which
    // in the first row is 5 seconds earlier.
    EXPECT_EQ(inbox->decisions().lastWizz(), row.setsLastWizz ? std::optional(date) : lastBefore);
}

INSTANTIATE_TEST_SUITE_P(Rows, InboxWizzTest, ::testing::ValuesIn(wizzRows), [](const auto& info) {
    std::string name = info.param.name;
    for (auto& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
});

TEST_F(InboxTextTest, TheWizzSpacingCountsFromTheLastOneActedOn)
{
    // The three wizzes come at 0, 11 and 13 seconds. The second is refused, being under 12 seconds
    // from the first. The third is 13 seconds from the first and opens; had the refused one
    // restarted the wait, it would be only 2 seconds after it and the count would stay at 1.
    int opened = 0;
    inbox->decisions().openWizz = [&](InboxSelection) { ++opened; };
    inbox->decisions().receiveWizz(chat, now(), false);
    advance(std::chrono::seconds(11));
    inbox->decisions().receiveWizz(chat, now(), false);
    advance(std::chrono::seconds(2));
    inbox->decisions().receiveWizz(chat, now(), false);
    EXPECT_EQ(opened, 2);
}

// ----- Fetching files ahead of time --------------------------------------------------------------

TEST_F(InboxTextTest, FilesAreFetchedAheadOnlyWhereTheUserWouldHaveThem)
{
    // The meeting-notes mark has three states: absent, false and true. Absent is the default, and
    // the table tries the other two on videos.
    const auto file = [](MessageFile::Kind kind, std::optional<bool> meetingNotes = std::nullopt) {
        MessageFile made = sealed(QByteArray(100, 'f'), QStringLiteral("f"), kind, false).file;
        made.temporaryMeetingNotes = meetingNotes;
        return made;
    };
    // Files that one request cannot fetch: cut in chunks, a catalogue sticker (no bytes of its own),
    // and one at the single-request limit.
    const auto chunked = [&](MessageFile::Kind kind) {
        MessageFile made = file(kind);
        made.chunked = true;
        return made;
    };
    // Only the declared size changes, the content stays at 100 bytes, so the table can test the
    // limit without building a large file.
    const auto sized = [&](MessageFile::Kind kind, std::int64_t size) {
        MessageFile made = file(kind);
        made.size = size;
        return made;
    };
    // Made by writing the sticker reference as message text and reading that text back, so the
    // file is the one a received sticker message would yield. The dereference relies on both steps
    // succeeding.
    const MessageFile sticker = *parlume::MessageContent::make(
                                     parlume::CatalogStickerReference::make(QStringLiteral("Sticker-Chat-01"),
                                                                            parlume::StickerPosition::defaultPosition())
                                         ->messageText())
                                     .file;
    const std::int64_t whole = MessageFile::maximumWholeSize;
    // Ten minutes after the fixture's current date, so the message has an expiry that has not yet
    // passed.
    const std::optional<QDateTime> later = date.addSecs(600);
    struct Row {
        const char* name;
        MessageFile file;
        std::optional<QDateTime> expiresAt;
        bool automatic;
        bool folderChosen;
        bool fetched;
    };
    using Kind = MessageFile::Kind;
    // A photo is fetched when it expires, with or without a chosen folder; a document or a video
    // needs a folder the user chose. A voice message is not fetched even with an expiry and a
    // folder, nor is a video marked as meeting notes, while a mark of false changes nothing.
    // Turning automatic downloads off stops even an expiring photo. The size limit itself is
    // excluded: `whole` is refused and `whole - 1` accepted.
    const std::vector<Row> table{
        {"expiring photo", file(Kind::image), later, true, false, true},
        {"photo that does not expire", file(Kind::image), std::nullopt, true, true, false},
        // The fixture's store has a default folder: it does not count as a folder the user chose.
        {"document, no folder chosen", file(Kind::document), std::nullopt, true, false, false},
        {"document, a folder chosen", file(Kind::document), std::nullopt, true, true, true},
        {"video, a folder chosen", file(Kind::video), later, true, true, true},
        {"video of meeting notes", file(Kind::video, true), later, true, true, false},
        {"video with meeting notes false", file(Kind::video, false), later, true, true, true},
        {"voice message", file(Kind::voice), later, true, true, false},
        {"automatic downloads off", file(Kind::image), later, false, true, false},
        {"document, automatic downloads off", file(Kind::document), std::nullopt, false, true, false},
        {"chunked video, a folder chosen", chunked(Kind::video), later, true, true, false},
        {"chunked document, a folder chosen", chunked(Kind::document), std::nullopt, true, true, false},
        {"catalogue sticker", sticker, later, true, true, false},
        {"document at the single-request limit", sized(Kind::document, whole), std::nullopt, true, true, false},
        {"document just below it", sized(Kind::document, whole - 1), std::nullopt, true, true, true},
        {"expiring photo at the limit", sized(Kind::image, whole), later, true, true, false},
    };
    // Makes sure a destination exists even before a folder is chosen. The "no folder chosen" row
    // then shows that the choice matters, not the mere existence of a destination.
    ASSERT_TRUE(downloads.hasDestination());
    ASSERT_TRUE(QDir().mkpath(folder.filePath(QStringLiteral("Choisi"))));
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        settings.setValue(QStringLiteral("conversations.downloadAttachments"), row.automatic);
        // The settings last from one row to the next, so a folder chosen by an earlier row must be
        // forgotten before this one is judged.
        settings.remove(downloads.folderKey());
        if (row.folderChosen) downloads.setDestination(folder.filePath(QStringLiteral("Choisi")));
        EXPECT_EQ(inbox->prefetch().shouldPrefetch(row.file, row.expiresAt), row.fetched);
    }
}
