// What one sidebar row shows, chosen from plain inputs and the current second: the preview line
// among the message, the last call and a missed call; what a stopped relationship hides; the
// unread mark; the group's overflow and warning; the notes of the title line and the date.

#include "ZelvoChat/Inbox/ConversationInboxRowContent.h"
#include "ZelvoChat/Notifications/ApplicationEvents.h"
#include "ZelvoChat/Notifications/CallbackRequestsModel.h"
#include "ZelvoChat/Stickers/InlineSticker.h"

#include <gtest/gtest.h>

#include "support/QtPrinters.h"

using zelvo::ConversationInboxRowContent;
using Inputs = ConversationInboxRowContent::Inputs;
using Line = ConversationInboxRowContent::Line;

namespace {

// Passed to every make() call below, so expected texts such as "10:05" do not depend on the time
// zone of the machine running the tests.
const QTimeZone utc = QTimeZone::utc();
// The current second for every row is 10:30:00 on 5 March. A message of that same day shows its
// hour, one of an earlier day shows the day instead.
const QDateTime now(QDate(2026, 3, 5), QTime(10, 30), Qt::UTC);

// Epoch seconds, the unit of sentAt, missedAt, expiresAt and lastCallAt, for a UTC time on the
// same day as `now`.
std::int64_t at(int hour, int minute, int second = 0)
{
    return QDateTime(QDate(2026, 3, 5), QTime(hour, minute, second), Qt::UTC).toSecsSinceEpoch();
}

// The barest row: id, title and handle, with everything else at its default. Without a preview or
// a call, its line falls back to the handle, "@odile".
Inputs contact()
{
    Inputs in;
    in.id = QUuid::fromString(QStringLiteral("{6F9A4E52-3C1D-4B8A-A6F2-1D2E3F405161}"));
    in.title = QStringLiteral("Odile");
    in.handle = QStringLiteral("@odile");
    return in;
}

// Takes the inputs by value and returns the changed copy, so the three helpers can be nested in
// any order. The preview is outgoing and delivered, which is why the cases showing this message
// also expect a receipt.
Inputs withMessage(Inputs in, std::int64_t sentAt, const QString& text = QStringLiteral("À demain"))
{
    zelvo::InboxPreviews::Preview preview;
    preview.text = text;
    preview.sentAt = sentAt;
    preview.outgoing = true;
    preview.receipt = parlume::PreviewReceipt::Status::delivered;
    in.preview = preview;
    return in;
}

// An expiry of 0 means "not given" and becomes 23:00, well after `now`, so the missed call stands
// unless a test passes its own expiry.
Inputs withMissedCall(Inputs in, std::int64_t missedAt, std::int64_t expiresAt = 0)
{
    in.missedCall = parlume::MissedCall{QUuid::createUuid(), in.id, missedAt, expiresAt ? expiresAt : at(23, 0)};
    return in;
}

// Sets only the time of the last call; that time alone decides between "Appel terminé" and the
// other lines.
Inputs withLastCall(Inputs in, std::int64_t lastCallAt)
{
    in.presentation.lastCallAt = lastCallAt;
    return in;
}

} // namespace

TEST(ConversationInboxRowContentTest, ThePreviewLineAndWhatGoesWithIt)
{
    // The text and the date are compared exactly, with nullopt for "none shown"; `receipt` and
    // `missedNote` only say whether the row has one.
    struct Case {
        const char* name;
        Inputs in;
        Line line;
        std::optional<QString> text;
        bool receipt;
        bool missedNote;
        std::optional<QString> date;
    };
    // The latest moment takes the line: with a message at 10:05, a missed call at 10:07 and a last
    // call at 10:10, the last call wins. An equal second goes to the message. The missed-call note
    // is separate from the line and stays even when the message or the last call has won. A missed
    // call whose expiry equals `now`, 10:30, is already over, so both its line and its note are
    // gone. Three times 86400 seconds before 5 March is 2 March, hence "2 mars".
    const std::vector<Case> cases{
        {"message after a missed call", withMissedCall(withMessage(contact(), at(10, 5)), at(10, 0)), Line::message,
         "À demain", true, true, "10:05"},
        {"missed call after a message", withMissedCall(withMessage(contact(), at(10, 5)), at(10, 7)), Line::callMissed,
         "Appel manqué", false, true, "10:07"},
        {"last call after both", withLastCall(withMissedCall(withMessage(contact(), at(10, 5)), at(10, 7)), at(10, 10)),
         Line::callEnded, "Appel terminé", false, true, "10:10"},
        {"missed call and message in the same second", withMissedCall(withMessage(contact(), at(10, 5)), at(10, 5)),
         Line::message, "À demain", true, true, "10:05"},
        {"a missed call that expires this second",
         withMissedCall(withMessage(contact(), at(10, 5)), at(10, 7), at(10, 30)), Line::message, "À demain", true,
         false, "10:05"},
        {"nothing known but the handle", contact(), Line::message, "@odile", false, false, std::nullopt},
        {"a message of another day", withMessage(contact(), at(10, 5) - 3 * 86400), Line::message, "À demain", true,
         false, "2 mars"},
    };
    for (const Case& c : cases) {
        const auto row = ConversationInboxRowContent::make(c.in, now, utc);
        EXPECT_EQ(row.line, c.line) << c.name;
        EXPECT_EQ(row.lineText, c.text) << c.name;
        EXPECT_EQ(row.receipt.has_value(), c.receipt) << c.name;
        EXPECT_EQ(row.missedCall.has_value(), c.missedNote) << c.name;
        EXPECT_EQ(row.date, c.date) << c.name;
    }
    // The loop only checks that the note exists; here its full text is compared, with the time of
    // the missed call, on a row that has no message.
    EXPECT_EQ(ConversationInboxRowContent::make(withMissedCall(contact(), at(10, 7)), now, utc).missedCall,
              QStringLiteral("Appel manqué · 10:07"));
}

TEST(ConversationInboxRowContentTest, ACallInProgressAStoppedContactAndAnUnacceptedGroup)
{
    // A call here: the message whatever the times, the red marker, no missed-call note.
    Inputs calling = withLastCall(withMissedCall(withMessage(contact(), at(10, 5)), at(10, 7)), at(10, 10));
    // Without this flag the same inputs would be the "last call after both" case above and read
    // "Appel terminé". A call in progress overrides the comparison of times.
    calling.isActiveCall = true;
    auto row = ConversationInboxRowContent::make(calling, now, utc);
    EXPECT_EQ(row.lineText, QStringLiteral("À demain"));
    EXPECT_TRUE(row.callInProgress);
    EXPECT_FALSE(row.missedCall);
    EXPECT_EQ(row.badge.kind, zelvo::InboxAvatarBadge::Kind::none) << "the row's own call is no badge";
    calling.isActiveCall = false;
    // A group call marks the row as in progress without isActiveCall, and unlike the row's own
    // call it also gives a badge.
    calling.groupCall = true;
    row = ConversationInboxRowContent::make(calling, now, utc);
    EXPECT_TRUE(row.callInProgress);
    EXPECT_EQ(row.badge.kind, zelvo::InboxAvatarBadge::Kind::groupCall);

    // A stopped relationship: no preview, badge, unread mark, receipt, reaction or missed call; the
    // date of the last message stays, and so does the mute.
    Inputs stopped = withMissedCall(withMessage(contact(), at(10, 5)), at(10, 7));
    stopped.stopped = true;
    // A row with nothing else to show displays its handle, so the handle is removed before
    // expecting no line at all.
    stopped.handle.reset();
    // From here the inputs are filled with things a row can show, so that the empty results
    // further down come from `stopped` and not from missing input.
    stopped.count = 3;
    stopped.presentation.manuallyUnread = true;
    stopped.reaction = QStringLiteral("👍");
    stopped.friendCall = parlume::FriendStatus::ActiveCall{.peer = stopped.id, .camera = true};
    stopped.profile = parlume::DeviceProfile{.message = QStringLiteral("En vadrouille")};
    // The absence begins 24 hours after `now` and lasts one hour, so it is still to come and not
    // under way.
    const std::int64_t tomorrow = now.toSecsSinceEpoch() + 86400;
    stopped.profile->absences = std::vector{parlume::ProfilePresence::Absence{tomorrow, tomorrow + 3600}};
    // Zero is a mute in its own right, not the lack of one: the row is expected to read "En
    // sourdine".
    stopped.mutedUntil = 0;
    // The control: the same inputs with only `stopped` turned off. It shows that the absence would
    // appear, so its disappearance below is due to the flag.
    ConversationInboxRowContent before = ConversationInboxRowContent::make(
        [&] {
            // Works on a copy, because `stopped` itself must keep its flag for the second make().
            Inputs going = stopped;
            going.stopped = false;
            return going;
        }(),
        now, utc);
    EXPECT_TRUE(before.upcomingAbsence) << "the absence capsule, while the relationship lasts";
    row = ConversationInboxRowContent::make(stopped, now, utc);
    EXPECT_EQ(row.lineText, std::nullopt);
    EXPECT_FALSE(row.receipt || row.reaction || row.missedCall || row.statusMessage || row.upcomingAbsence);
    EXPECT_EQ(row.badge.kind, zelvo::InboxAvatarBadge::Kind::none);
    EXPECT_FALSE(row.unread);
    EXPECT_EQ(row.unreadCount, 0);
    // The time is that of the message, 10:05, and not that of the newer missed call at 10:07,
    // which a stopped relationship hides.
    EXPECT_EQ(row.date, QStringLiteral("10:05"));
    EXPECT_EQ(row.muted, QStringLiteral("En sourdine"));

    // A group this relay cannot serve yet: the warning with the preview's receipt, unless a call
    // is newer.
    Inputs group = withMessage(contact(), at(10, 5));
    zelvo::VerifiedGroup verified;
    verified.details.group.id = group.id;
    // This flag is what replaces the message text with the warning; the group is otherwise an
    // ordinary one with a message.
    verified.accepted = false;
    group.group = verified;
    group.handle.reset();
    row = ConversationInboxRowContent::make(group, now, utc);
    EXPECT_EQ(row.lineText, QStringLiteral("Relais à mettre à jour"));
    EXPECT_TRUE(row.receipt);
    // The call at 10:07 is newer than the message at 10:05, so it takes the line from the warning
    // just as it would from the message text.
    row = ConversationInboxRowContent::make(withMissedCall(group, at(10, 7)), now, utc);
    EXPECT_EQ(row.lineText, QStringLiteral("Appel manqué"));
}

TEST(ConversationInboxRowContentTest, TheUnreadMarkTheStatusAndTheGroupOverflow)
{
    // The first two fields go in, the last two are expected back.
    struct Unread {
        std::int64_t count;
        bool marked;
        std::int64_t shownCount;
        bool shownMark;
    };
    // The mark and the count are independent: a marked row with a count of 0 is unread yet shows
    // no number. A negative count is brought up to 0, so -2 without a mark leaves the row read.
    for (const Unread& u : {Unread{3, true, 3, true}, Unread{0, true, 0, true}, Unread{0, false, 0, false},
                            Unread{-2, false, 0, false}}) {
        Inputs in = contact();
        in.count = u.count;
        in.presentation.manuallyUnread = u.marked;
        const auto row = ConversationInboxRowContent::make(in, now, utc);
        EXPECT_EQ(row.unreadCount, u.shownCount) << u.count;
        EXPECT_EQ(row.markedUnread, u.shownMark) << u.count;
        // A row is unread as soon as either sign is there, a positive count or the mark.
        EXPECT_EQ(row.unread, u.shownCount > 0 || u.shownMark) << u.count;
    }

    // A blank status shows nothing; a real one goes beside the title and into its label.
    Inputs in = contact();
    // Spaces and a line break alone count as no status.
    in.profile = parlume::DeviceProfile{.message = QStringLiteral(" \n ")};
    EXPECT_FALSE(ConversationInboxRowContent::make(in, now, utc).statusMessage);
    // The two leading spaces are kept as typed. That is why the label below has three spaces after
    // its last comma: one from the separator and two from the status.
    in.profile = parlume::DeviceProfile{.message = QStringLiteral("  Au soleil")};
    const auto styled = ConversationInboxRowContent::make(in, now, utc);
    EXPECT_EQ(styled.statusMessage, QStringLiteral("  Au soleil"));
    EXPECT_EQ(styled.titleLabel, QStringLiteral("Odile, statut personnalisé,   Au soleil"));
    EXPECT_TRUE(styled.followsClock);

    // Five active members: "+2"; four: "+1"; three, or a picture: nothing.
    struct Overflow {
        int members;
        bool picture;
        std::optional<QString> text;
        QString label;
    };
    // The number is the active members beyond the first three: 5 gives 2, 4 gives 1, 3 gives none.
    // The label has its own singular for 1. A group picture removes both the number and the label,
    // even with 5 members.
    for (const Overflow& o :
         {Overflow{5, false, "+2", "2 autres participants"}, Overflow{4, false, "+1", "1 autre participant"},
          Overflow{3, false, std::nullopt, {}}, Overflow{5, true, std::nullopt, {}}}) {
        Inputs group = contact();
        zelvo::VerifiedGroup verified;
        verified.accepted = true;
        // Each member is entered twice, as a record and as an active id, since only an id found in
        // both lists counts. With the extra id added after the loop, the five-member group has six
        // active ids and still shows "+2".
        for (int i = 0; i < o.members; ++i) {
            const QUuid member = QUuid::createUuid();
            verified.details.group.members.push_back({member, QStringLiteral("M%1").arg(i), QString()});
            verified.details.active.push_back(member);
        }
        // An active id without a member record does not count.
        verified.details.active.push_back(QUuid::createUuid());
        // These bytes are no readable image; having a non-empty picture is enough to drop the
        // overflow.
        if (o.picture) verified.details.avatar = QByteArray("jpeg");
        group.group = verified;
        const auto row = ConversationInboxRowContent::make(group, now, utc);
        EXPECT_EQ(row.overflow, o.text) << o.members << o.picture;
        EXPECT_EQ(row.overflowLabel, o.label) << o.members << o.picture;
    }
}

TEST(ConversationInboxRowContentTest, TheStickerFormOfTheLine)
{
    // Two different inline stickers, so that a text holding both can show which one the row keeps.
    const zelvo::InlineSticker& first = zelvo::InlineSticker::featured()[0];
    const zelvo::InlineSticker& second = zelvo::InlineSticker::featured()[1];
    // The catalogue id is what separates this sticker from the default `file` below, which has
    // none and must be fetched.
    parlume::MessageFile catalogue;
    catalogue.catalogStickerID = QStringLiteral("Sticker-Photo-36");
    const parlume::MessageFile file;
    const std::int64_t nowSecond = now.toSecsSinceEpoch();
    // The double space and the trailing line break are there to be tidied: the line is expected to
    // read "À demain". The expiry is in epoch seconds.
    const auto earlier = [](std::optional<std::int64_t> expires) {
        zelvo::InboxPreviews::Preview::EarlierText text;
        text.text = QStringLiteral("À  demain\n");
        text.expires = expires;
        return text;
    };
    struct Case {
        const char* name;
        QString text;
        std::optional<parlume::MessageFile> sticker;
        std::optional<zelvo::InboxPreviews::Preview::EarlierText> earlierText;
        bool form;
        QString line;
        QString id;
    };
    // In the sticker form, runs of blanks become one space and the ends are trimmed: "Salut\n
    // toi" gives "Salut toi", and " et " between two stickers gives "et". An earlier text expiring
    // at nowSecond + 1 is still shown, one expiring at nowSecond is not. An inline sticker in the
    // text takes precedence over a sticker file without a catalogue id. A message with no sticker
    // keeps its line break untouched.
    const std::vector<Case> cases{
        {"words, spaces and one inline sticker", "Salut\n  toi" + first.encodedText(), std::nullopt, std::nullopt, true,
         "Salut toi", first.id},
        {"a catalogue sticker after a living text",
         {},
         catalogue,
         earlier(nowSecond + 1),
         true,
         "À demain",
         "Sticker-Photo-36"},
        {"the earlier text expired", {}, catalogue, earlier(nowSecond), true, {}, "Sticker-Photo-36"},
        {"a file sticker, the last inline one counts", first.encodedText() + " et " + second.encodedText(), file,
         std::nullopt, true, "et", second.id},
        {"a file sticker alone is fetched as a file", {}, file, std::nullopt, true, {}, {}},
        {"a plain two-line message", "Ligne 1\nLigne 2", std::nullopt, std::nullopt, false, "Ligne 1\nLigne 2", {}},
    };
    for (const Case& c : cases) {
        Inputs in = withMessage(contact(), at(10, 5), c.text);
        // withMessage() has just filled the preview, so it can be dereferenced here.
        in.preview->sticker = c.sticker;
        in.preview->earlierText = c.earlierText;
        // Set in every case, so that the check on lineWeed below shows the sticker form switching
        // it off.
        in.preview->isWeed = true;
        const auto row = ConversationInboxRowContent::make(in, now, utc);
        EXPECT_EQ(row.stickerForm, c.form) << c.name;
        // A missing line and an empty one are treated alike here; the cases with no words expect
        // an empty string.
        EXPECT_EQ(row.lineText.value_or(QString()), c.line) << c.name;
        EXPECT_EQ(row.stickerId, c.id) << c.name;
        // A catalogue or inline sticker is drawn from the catalogue, never fetched.
        EXPECT_EQ(row.stickerFile, c.form && c.id.isEmpty() ? c.sticker : std::nullopt) << c.name;
        EXPECT_EQ(row.lineWeed, !c.form) << c.name;
    }
}

TEST(ConversationInboxRowContentTest, TheCallbackIndicatorTheUsersOwnRequestFirst)
{
    using Urgency = parlume::CallbackUrgency;
    struct Case {
        const char* name;
        std::optional<Urgency> outgoing;
        std::optional<Urgency> incoming;
        bool stopped;
        QString label;
    };
    // The user's own request is shown whatever the urgencies: "soon" sent wins over "urgent"
    // received. Urgency does not decide between the two.
    const std::vector<Case> cases{
        {"none", std::nullopt, std::nullopt, false, {}},
        {"sent, urgent", Urgency::urgent, std::nullopt, false, "Demande de rappel envoyée · Urgent"},
        {"received, no hurry", std::nullopt, Urgency::occasion, false, "Demande de rappel reçue · Pas d’urgence"},
        {"both: the user's own shows", Urgency::soon, Urgency::urgent, false,
         "Demande de rappel envoyée · Dès que possible"},
        {"a stopped relationship shows none", Urgency::urgent, Urgency::urgent, true, {}},
    };
    for (const Case& c : cases) {
        Inputs in = withMessage(contact(), at(10, 5));
        in.outgoingUrgency = c.outgoing;
        in.incomingUrgency = c.incoming;
        in.stopped = c.stopped;
        const auto row = ConversationInboxRowContent::make(in, now, utc);
        EXPECT_EQ(row.callbackLabel, c.label) << c.name;
        EXPECT_EQ(row.callbackUrgency.has_value(), !c.label.isEmpty()) << c.name;
        // The label is part of the condition because of the stopped row: it has an outgoing
        // urgency as input, yet nothing is shown, so the direction must be false too.
        EXPECT_EQ(row.callbackOutgoing, !c.label.isEmpty() && c.outgoing.has_value()) << c.name;
        // A request expires: the row looks at the clock again.
        if (!c.label.isEmpty()) EXPECT_TRUE(row.followsClock) << c.name;
    }
}

TEST(ConversationInboxRowContentTest, TheStandingCallbackRequests)
{
    // Declared before the model that is built on it, so it is destroyed after the model.
    zelvo::ApplicationEvents events;
    zelvo::CallbackRequestsModel model(events);
    const QUuid me = QUuid::createUuid();
    const QUuid peer = QUuid::createUuid();
    const std::int64_t second = now.toSecsSinceEpoch();
    using Urgency = parlume::CallbackUrgency;
    // The last field is the second at which a request ends, and that second no longer counts: one
    // ending at `second` is over, one ending at `second + 1` still stands.
    const parlume::CallbackRequest expired{QUuid::createUuid(), me, peer, Urgency::urgent, second};
    const parlume::CallbackRequest standing{QUuid::createUuid(), me, peer, Urgency::soon, second + 1};
    const parlume::CallbackRequest theirs{QUuid::createUuid(), peer, me, Urgency::occasion, second + 60};
    // Each list holds one expired and one standing request, so both lookups have something to
    // leave out. In the outgoing list the expired one comes first and must be skipped to reach the
    // other.
    model.setSnapshot({.incoming = {theirs, {QUuid::createUuid(), peer, me, Urgency::urgent, second}},
                       .outgoing = {expired, standing}});
    EXPECT_EQ(model.activeIncoming(second), std::vector{theirs}) << "an expired one no longer stands";
    EXPECT_EQ(model.displayedUrgency(peer, second), Urgency::soon) << "the first one still standing";
    // One second later the outgoing request has ended as well. The peer's own request stands until
    // second + 60 but does not fill the gap, since this lookup considers only what the user sent.
    EXPECT_EQ(model.displayedUrgency(peer, second + 1), std::nullopt);
    // Requests are looked up by the other person, so asking with the user's own id finds nothing.
    EXPECT_EQ(model.displayedUrgency(me, second), std::nullopt);
}
