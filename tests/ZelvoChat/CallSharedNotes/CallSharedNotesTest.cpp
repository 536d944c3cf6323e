// The call's shared notes on loopback rooms and scripted editor pages: the bounds of a packet, the
// send queue and its retries, what arrives from the others and waits for the page, the page's
// bridge and its exports, the hosts, and the save permission between an administrator and a
// participant.

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <algorithm>

#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ZelvoChat/CallSharedNotes/CallNotesFile.h"
#include "ZelvoChat/CallSharedNotes/CallNotesHostModel.h"
#include "ZelvoChat/CallSharedNotes/CallSharedNotes.h"
#include "support/LoopbackNotesRoom.h"
#include "support/TaskRunner.h"

using namespace parlume;
using namespace parlume::testing;
using namespace std::chrono_literals;
using zelvo::CallSharedNotes;
using zelvo::NotesPacket;
namespace packets = zelvo::notespackets;
using Kind = CallNotesExportControl::Kind;

namespace {

// The two topics split the traffic: documents and hellos go on the first, save requests and their
// answers on the second. The loopback room's on() can thus count one kind without the other.
const QString notesTopic = QString::fromLatin1(packets::topic);
const QString exportTopic = QString::fromLatin1(CallNotesExportControl::topic);

QString uuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Valid as it stands, so a test can spoil one field and know why the packet is refused. `from` and
// `id` are new at each call, so two packets of one sender look like two pages. `count` and `part`
// keep their defaults, a single part numbered 0.
NotesPacket packet(QString kind = QStringLiteral("state"), QString sender = QStringLiteral("toi"))
{
    NotesPacket p;
    p.scope = QStringLiteral("salle-1");
    p.from = uuid();
    p.sender = std::move(sender);
    p.kind = std::move(kind);
    p.id = uuid();
    p.data = QStringLiteral("YWJj");
    return p;
}

// The object is taken by value: the caller's stays as it was, and calls can be nested to change
// two keys, as for count 175 with part 174.
QJsonObject edited(QJsonObject object, const char* key, const QJsonValue& value)
{
    object.insert(QLatin1String(key), value);
    return object;
}

// Editing the JSON rather than the struct allows values that the struct's fields could not hold,
// such as text for `v`.
QJsonObject edited(const NotesPacket& base, const char* key, const QJsonValue& value)
{
    return edited(base.toJson(), key, value);
}

QByteArray bytesOf(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// A packet of exactly `size` bytes: its largest data, then white space after the object.
QByteArray packetOfSize(qsizetype size)
{
    // White space after a JSON object is legal, so the padding changes the size and nothing else.
    // `size` must not be below the packet's own length; the test asserts the lengths it gets
    // before using them.
    NotesPacket p = packet();
    p.data = QString(packets::largestData, u'A');
    const QByteArray bytes = p.encoded();
    return bytes + QByteArray(size - bytes.size(), ' ');
}

CallNotesExportControl controlOf(const QByteArray& bytes)
{
    return decodeJson<CallNotesExportControl>(bytes);
}

} // namespace

TEST(NotesPackets, TheBoundsOfAPacket)
{
    const NotesPacket base = packet();
    // The unedited packet has to pass first, or the refusals below would prove nothing about the
    // field each one changes.
    ASSERT_TRUE(packets::validated(base.encoded()));
    EXPECT_EQ(*packets::validated(base.encoded()), base);
    ASSERT_EQ(packetOfSize(10000).size(), 10000);
    ASSERT_EQ(packetOfSize(10001).size(), 10001);

    // An explicit null is tried apart from an absent key: both mean that the packet is for
    // everyone, whereas `data` may not be left out.
    QJsonObject targetNull = base.toJson();
    targetNull.insert(QStringLiteral("target"), QJsonValue::Null);
    QJsonObject noData = base.toJson();
    noData.remove(QStringLiteral("data"));
    struct Case {
        const char* name;
        QByteArray bytes;
        bool accepted;
    };
    // Limits appear as the last accepted value beside the first refused one: 10000 and 10001
    // bytes, count 175 and 176, scope 256 and 257 bytes, sender 128 and 129. Parts are numbered
    // from 0, so 174 is the last of 175. `kind` is compared with its case, while a UUID in
    // capitals is accepted.
    const Case cases[] = {
        {"10000 bytes", packetOfSize(10000), true},
        {"10001 bytes", packetOfSize(10001), false},
        {"count 175, part 174", bytesOf(edited(edited(base, "count", 175), "part", 174)), true},
        {"count 176", bytesOf(edited(base, "count", 176)), false},
        {"count 0", bytesOf(edited(base, "count", 0)), false},
        {"part equal to count", bytesOf(edited(base, "part", 1)), false},
        {"a negative part", bytesOf(edited(base, "part", -1)), false},
        // "é" is two bytes: 128 of them make 256.
        {"scope of 256 bytes with accents", bytesOf(edited(base, "scope", QString(128, u'é'))), true},
        {"scope of 257 bytes with accents", bytesOf(edited(base, "scope", QString(128, u'é') + u'x')), false},
        {"an empty scope", bytesOf(edited(base, "scope", QString())), false},
        {"sender of 128 bytes", bytesOf(edited(base, "sender", QString(128, u's'))), true},
        {"sender of 129 bytes", bytesOf(edited(base, "sender", QString(129, u's'))), false},
        {"target null", bytesOf(targetNull), true},
        {"target another page", bytesOf(edited(base, "target", uuid().toUpper())), true},
        {"target not a UUID", bytesOf(edited(base, "target", QStringLiteral("tous"))), false},
        {"from not a UUID", bytesOf(edited(base, "from", QStringLiteral("moi"))), false},
        {"v 2", bytesOf(edited(base, "v", 2)), false},
        {"v as text", bytesOf(edited(base, "v", QStringLiteral("1"))), false},
        {"kind \"Hello\"", bytesOf(edited(base, "kind", QStringLiteral("Hello"))), false},
        {"an empty data", bytesOf(edited(base, "data", QString())), true},
        {"8000 letters of data decode to 6000 bytes", bytesOf(edited(base, "data", QString(8000, u'A'))), true},
        {"padding missing", bytesOf(edited(base, "data", QStringLiteral("YWI"))), false},
        {"a line break", bytesOf(edited(base, "data", QStringLiteral("YWJj\nYWJj"))), false},
        {"data missing", bytesOf(noData), false},
        {"not an object", QByteArray("[1]"), false},
        {"not JSON", QByteArray("{\"v\":1"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Text that is not JSON and a field out of bounds end alike, in an empty optional, so
        // callers need no exception handling for what arrives.
        EXPECT_EQ(packets::validated(c.bytes).has_value(), c.accepted);
    }
}

// One CallSharedNotes, speaking as « moi », with a scripted page and a clock moved by hand.
// Nothing is attached here: each test attaches the room itself, after changing whatever has to
// differ from the start.
struct NotesFixture : ::testing::Test {
    NotesFixture()
    {
        notes.setPageFactory(pages.factory());
        // The administrator flag is read at each call, so a test can set it after this constructor
        // has run. No authorizeEveryone is given, because the administrator's own saves tested
        // with this fixture need no grant.
        notes.setServices({.localAdministrator = [this] { return administrator; },
                           .isAdministrator = [](const QString& id) { return id == QLatin1String("admin"); },
                           .participantName = [](const QString& id) { return QStringLiteral("Nom de ") + id; },
                           .authorizeEveryone = {}});
        // These two are the participants whose answers the greeting waits for; it goes quiet early
        // only once both have answered.
        room->others = {QStringLiteral("admin"), QStringLiteral("toi")};
    }
    // The page loaded and configured.
    ScriptedNotesPage& readyPage()
    {
        // Needs a room attached beforehand. The host is registered before the toggle because a
        // toggle from an unknown host opens nothing, and opening is what makes the page here.
        const QUuid host = QUuid::createUuid();
        notes.registerHost(host, 0);
        notes.toggle(host);
        EXPECT_FALSE(pages.pages.empty());
        pages.message({{"type", "ready"}});
        // Ready, the model tells the page whether the room is connected.
        EXPECT_TRUE(processEventsUntil([&] { return !pages.last().connectedCalls.empty(); }));
        // The connected call comes after the configuration and the backlog, so once it is seen the
        // page has both.
        return pages.last();
    }

    // Declared before `notes`, which is built from it: members are constructed in this order and
    // destroyed in reverse, so the clock and the pages outlive the notes that use them.
    ManualClock clock;
    ScriptedPages pages;
    CallSharedNotes notes{clock};
    std::shared_ptr<LoopbackNotesRoom> room = std::make_shared<LoopbackNotesRoom>();
    bool administrator = false;
};

TEST_F(NotesFixture, TheSendQueueKeepsItsCapAndRetriesAFailedPublicationWhileConnected)
{
    // Alone in the room: no one to ask again and again.
    room->others.clear();
    notes.attach(room, false);
    ASSERT_EQ(room->on(notesTopic).size(), 1u) << "a participant without a page says hello";
    EXPECT_EQ(packets::validated(room->on(notesTopic)[0])->kind, QStringLiteral("hello"));

    // The next publications fail: the head stays first and is tried again on the clock.
    room->failing = 2;
    // 500 more bytes would pass the cap: they never leave; 300 fit.
    notes.enqueueForSending(QByteArray(4'194'000, 'x'));
    // 4,194,000 + 500 = 4,194,500 is over the cap, so this one is refused whole. The refusal does
    // not close the queue: the next 300 bytes bring it to 4,194,300, which still fits.
    notes.enqueueForSending(QByteArray(500, 'y'));
    notes.enqueueForSending(QByteArray(300, 'z'));
    // The room lists only what was really published, so the failed first try of the large packet
    // leaves the hello alone in it.
    EXPECT_EQ(room->published.size(), 1u);
    // The first pause is 250 ms. The try it leads to uses up the second of the two failures set
    // above.
    clock.advance(250ms);
    drainEvents();
    EXPECT_EQ(room->published.size(), 1u) << "the second try fails too";
    // The second pause is 500 ms: after 499 nothing may have left, and the one millisecond that
    // follows starts the third try, 750 ms after the first, which succeeds.
    clock.advance(499ms);
    drainEvents();
    EXPECT_EQ(room->published.size(), 1u) << "the back-off doubles";
    clock.advance(1ms);
    ASSERT_TRUE(processEventsUntil([&] { return room->on(notesTopic).size() >= 3; }));
    // Plenty of time for anything left over: the count must stay at 3, which shows that the
    // retried head was sent once and that the refused 500 bytes never come.
    clock.advance(10s);
    drainEvents();
    ASSERT_EQ(room->on(notesTopic).size(), 3u);
    EXPECT_EQ(room->on(notesTopic)[1].size(), 4'194'000) << "the head leaves first";
    EXPECT_EQ(room->on(notesTopic)[2], QByteArray(300, 'z'));

    // Cut off, a failed head waits for the connection, which drops the queue and says hello again.
    room->failing = 1;
    room->isConnected = false;
    // Offered while the room is cut off. The packet after it is offered while connected, but its
    // publication fails, so it is the head of the queue when the connection goes again.
    notes.enqueueForSending(QByteArray("refused"));
    room->isConnected = true;
    notes.enqueueForSending(QByteArray("lost"));
    room->isConnected = false;
    clock.advance(10s);
    drainEvents();
    // Counted while still cut off, after ten seconds in which retries could have fired. The
    // reconnection may add exactly one publication, the new hello.
    const std::size_t cut = room->published.size();
    // setConnected() is what the notes react to by emptying the queue and greeting; writing the
    // field alone, as above, brought no hello.
    room->setConnected(true);
    clock.advance(10s);
    drainEvents();
    ASSERT_EQ(room->published.size(), cut + 1);
    EXPECT_EQ(packets::validated(room->on(notesTopic).back())->kind, QStringLiteral("hello"));
    for (const LoopbackNotesRoom::Published& p : room->published)
        EXPECT_TRUE(p.bytes != "refused" && p.bytes != "lost") << "nothing queued before the connection came back";

    // Never in the clear, never without leave to publish.
    const std::size_t before = room->published.size();
    room->encrypts = false;
    notes.enqueueForSending(QByteArray("clair"));
    // Encryption is restored before the right to publish is taken away, so each of the two packets
    // is refused for one reason only.
    room->encrypts = true;
    room->mayPublish = false;
    notes.enqueueForSending(QByteArray("interdit"));
    EXPECT_EQ(room->published.size(), before);
}

TEST_F(NotesFixture, WhatArrivesWaitsForThePageUnlessItIsNotForIt)
{
    notes.attach(room, false);
    const QString notesTopicText = notesTopic;
    struct Case {
        const char* name;
        QByteArray bytes;
        bool endToEnd;
        // Who the transport says sent the bytes, as opposed to the sender written inside the
        // packet. The two must agree, and an unnamed one is refused whatever the packet claims.
        std::optional<QString> sender;
    };
    ASSERT_EQ(room->on(notesTopic).size(), 1u);
    NotesPacket own = packet();
    own.from = packets::validated(room->on(notesTopic)[0])->from; // our hello names our page
    NotesPacket otherPage = packet();
    otherPage.target = uuid();
    NotesPacket otherRoom = packet();
    otherRoom.scope = QStringLiteral("salle-2");
    // The first row is a valid packet: a hello is answered by the notes themselves and needs no
    // page. The others each break one condition: origin, target, scope, encryption, sender or
    // bounds.
    const Case dropped[] = {
        {"a hello without page", packet(QStringLiteral("hello")).encoded(), true, QStringLiteral("toi")},
        {"own from", own.encoded(), true, QStringLiteral("toi")},
        {"for another page", otherPage.encoded(), true, QStringLiteral("toi")},
        {"for another room", otherRoom.encoded(), true, QStringLiteral("toi")},
        {"sent in the clear", packet().encoded(), false, QStringLiteral("toi")},
        {"a sender the transport does not name", packet().encoded(), true, std::nullopt},
        {"a sender other than the transport's", packet().encoded(), true, QStringLiteral("admin")},
        {"out of bounds", bytesOf(edited(packet(), "count", 176)), true, QStringLiteral("toi")},
    };
    for (const Case& c : dropped) {
        SCOPED_TRACE(c.name);
        room->arrive(notesTopicText, c.bytes, c.endToEnd, c.sender);
        drainEvents();
        EXPECT_TRUE(pages.pages.empty()) << "what is not for this page loads none";
    }
    // Another participant's document loads the page, which gets what came before it was ready,
    // up to 350 packets: the 350th joins, the 351st is dropped.
    std::vector<QString> sent;
    for (int i = 0; i < 351; ++i) {
        NotesPacket p = packet();
        // The ids are kept in order of arrival to show which packet is lost at the limit: the
        // newest, not the oldest.
        sent.push_back(p.id);
        room->arrive(notesTopicText, p.encoded());
    }
    drainEvents();
    ASSERT_EQ(pages.pages.size(), 1u);
    ScriptedNotesPage& page = pages.last();
    EXPECT_TRUE(page.received.empty()) << "nothing reaches a page before it is ready";
    pages.message({{"type", "ready"}});
    ASSERT_TRUE(processEventsUntil([&] { return !page.connectedCalls.empty(); }));
    ASSERT_EQ(page.received.size(), 350u);
    EXPECT_EQ(page.received.front().first.value(QLatin1String("id")).toString(), sent.front());
    // Index 349 is the 350th packet. Were the oldest dropped instead, the last one received would
    // be index 350 and the first would be index 1.
    EXPECT_EQ(page.received.back().first.value(QLatin1String("id")).toString(), sent[349]);

    // Without an editor shipped, the notes say so.
    notes.reset();
    notes.setPageFactory({});
    notes.attach(room, false);
    // A state from another participant would normally load the page. With an empty factory there
    // is none to make, and the attempt ends in the message checked below.
    room->arrive(notesTopicText, packet().encoded());
    drainEvents();
    EXPECT_EQ(notes.error(), QStringLiteral("L’éditeur de notes n’est pas disponible dans cette version."));
}

TEST_F(NotesFixture, EachSaysHelloUntilEveryoneElseAnswered)
{
    // The hellos published, for everyone or as answers to another's.
    const auto hellos = [&](bool answers) {
        // A hello without a target asks everyone; one with a target answers a single page.
        // `answers` picks between the two, so the rounds of asking can be counted apart from the
        // replies.
        std::vector<NotesPacket> out;
        for (const QByteArray& bytes : room->on(notesTopic)) {
            const std::optional<NotesPacket> p = packets::validated(bytes);
            if (p && p->kind == QLatin1String("hello") && p->target.has_value() == answers) out.push_back(*p);
        }
        return out;
    };
    notes.attach(room, false);
    ASSERT_EQ(hellos(false).size(), 1u);
    const QString ours = hellos(false)[0].from;

    // Unanswered, it goes again after pauses that double up to four seconds.
    struct Step {
        std::chrono::milliseconds advance;
        std::size_t hellos;
    };
    // The hellos leave at 0, 250, 750, 1750, 3750, 7750 and 11750 ms, so the pauses are 250, 500,
    // 1000, 2000, 4000 and 4000 ms. The steps 249 + 1 and 3999 + 1 fix the first pause and the
    // longest one to the millisecond.
    const Step steps[] = {{249ms, 1}, {1ms, 2}, {500ms, 3}, {1s, 4}, {2s, 5}, {4s, 6}, {3999ms, 6}, {1ms, 7}};
    for (const Step& step : steps) {
        clock.advance(step.advance);
        drainEvents();
        EXPECT_EQ(hellos(false).size(), step.hellos) << "after " << step.advance.count() << " ms more";
    }

    // Another's hello is answered, without a page, by one for that page alone; it answers nothing
    // of ours, and loads no page.
    const NotesPacket asking = packet(QStringLiteral("hello"));
    // This hello has no target, so it is a question and not a reply to ours. The greeting goes on,
    // and the next four seconds bring an eighth hello.
    room->arrive(notesTopic, asking.encoded());
    drainEvents();
    ASSERT_EQ(hellos(true).size(), 1u);
    // The reply is addressed by the page's `from`, not by the participant's name, so other pages
    // can tell that it is not for them.
    EXPECT_EQ(hellos(true)[0].target, asking.from);
    EXPECT_TRUE(pages.pages.empty());
    clock.advance(4s);
    drainEvents();
    EXPECT_EQ(hellos(false).size(), 8u);

    // Their answer, and the administrator's document for our page: no one is left to ask.
    NotesPacket answer = packet(QStringLiteral("hello"));
    // The target turns this hello into an answer to ours. It settles « toi » and must not be
    // answered in turn, or two sides would go on answering each other.
    answer.target = ours;
    room->arrive(notesTopic, answer.encoded());
    NotesPacket document = packet(QStringLiteral("state"), QStringLiteral("admin"));
    document.target = ours;
    // The transport's sender is given because it must match the administrator named in the packet.
    // A document addressed to our page counts as an answer just as a targeted hello does, so both
    // participants of the fixture are now settled.
    room->arrive(notesTopic, document.encoded(), true, QStringLiteral("admin"));
    drainEvents();
    EXPECT_EQ(hellos(true).size(), 1u) << "an answer is not answered";
    for (int i = 0; i < 5; ++i) {
        // Five times the longest pause: a greeting still under way would have sent more hellos by
        // then.
        clock.advance(4s);
        drainEvents();
    }
    EXPECT_EQ(hellos(false).size(), 8u);

    // One who comes back is asked again, at once.
    Q_EMIT room->participantJoined({QStringLiteral("toi")});
    drainEvents();
    EXPECT_EQ(hellos(false).size(), 9u);
    clock.advance(250ms);
    drainEvents();
    EXPECT_EQ(hellos(false).size(), 10u);
}

TEST_F(NotesFixture, AGreetingNobodyAnswersEndsAndAnArrivalGreetsAfresh)
{
    // Counts only the hellos that ask everyone. A targeted reply does not use up a round of the
    // greeting.
    const auto hellos = [&] {
        return std::ranges::count_if(room->on(notesTopic), [](const QByteArray& bytes) {
            const std::optional<NotesPacket> p = packets::validated(bytes);
            return p && p->kind == QLatin1String("hello") && !p->target;
        });
    };
    notes.attach(room, false);
    // Ten minutes with no answer: the greeting asked its rounds and stopped.
    for (int i = 0; i < 150; ++i) {
        // Each step is the longest pause and is followed by a drain, so that a hello that falls
        // due is sent and the next one scheduled before time moves on.
        clock.advance(4s);
        drainEvents();
    }
    // The constant counts every hello of a greeting, the immediate first one included. Without
    // such a limit an unanswering participant would be asked for the whole call.
    EXPECT_EQ(hellos(), CallSharedNotes::greetingHellos);

    Q_EMIT room->participantJoined({QStringLiteral("toi")});
    drainEvents();
    // An arrival opens a full new round: one hello now and the rest on the clock, which brings the
    // total to twice the constant.
    EXPECT_EQ(hellos(), CallSharedNotes::greetingHellos + 1);
    for (int i = 0; i < 150; ++i) {
        clock.advance(4s);
        drainEvents();
    }
    EXPECT_EQ(hellos(), 2 * CallSharedNotes::greetingHellos);
}

TEST_F(NotesFixture, APageLoadedAgainIsToldItsRoomAgain)
{
    notes.attach(room, false);
    // The reference stays good across the reload, because a second `ready` comes from the same
    // scripted page and makes no new one.
    ScriptedNotesPage& page = readyPage();
    // Its view made anew, the page loads again: an empty document that says it is ready.
    pages.message({{"type", "ready"}});
    ASSERT_TRUE(processEventsUntil([&] { return page.configured.size() == 2; }));
    // The client id has to survive the reload, since the others address their answers to it and
    // packets of the page that bear another id are not sent.
    EXPECT_EQ(page.configured[1], page.configured[0]) << "the same room, the same client";
    room->arrive(notesTopic, packet().encoded());
    ASSERT_TRUE(processEventsUntil([&] { return page.received.size() == 1; })) << "and it takes packets again";
}

TEST_F(NotesFixture, TheBacklogReachesThePageInOrderBeforeLivePackets)
{
    notes.attach(room, false);
    std::vector<QString> sent;
    for (int i = 0; i < 3; ++i) {
        NotesPacket p = packet(QStringLiteral("update"));
        sent.push_back(p.id);
        room->arrive(notesTopic, p.encoded());
    }
    drainEvents();
    ASSERT_EQ(pages.pages.size(), 1u) << "a state or update loads the page in the background";
    // Loading and opening are separate: what others write prepares the page without showing the
    // notes. Only the page's word that it has content opens them, at the end of this test.
    EXPECT_FALSE(notes.open());
    ScriptedNotesPage& page = pages.last();
    EXPECT_TRUE(page.received.empty()) << "the packets wait for the page to be ready";
    pages.message({{"type", "ready"}});
    // A live packet that arrives while the backlog drains goes behind it.
    NotesPacket live = packet(QStringLiteral("update"));
    // Expected fourth. The packet arrives after `ready` but possibly before the first three are
    // handed over, and an update applied ahead of them would break the order in which the sender
    // wrote.
    sent.push_back(live.id);
    room->arrive(notesTopic, live.encoded());
    ASSERT_TRUE(processEventsUntil([&] { return page.received.size() == 4; }));
    for (std::size_t i = 0; i < sent.size(); ++i)
        EXPECT_EQ(page.received[i].first.value(QLatin1String("id")).toString(), sent[i]);
    ASSERT_EQ(page.configured.size(), 1u);
    EXPECT_EQ(page.configured[0].value(QLatin1String("client")).toString(),
              packets::validated(room->on(notesTopic).at(0))->from)
        << "the page speaks as the client that said hello";
    EXPECT_EQ(page.configured[0].value(QLatin1String("scope")).toString(), QStringLiteral("salle-1"));
    EXPECT_EQ(page.configured[0].value(QLatin1String("sender")).toString(), QStringLiteral("moi"));
    // Told once, even though a packet arrived while the page was being set up.
    EXPECT_EQ(page.connectedCalls, std::vector<bool>{true});
    pages.message({{"type", "ready"}});
    ASSERT_TRUE(processEventsUntil([&] { return page.configured.size() == 2; }))
        << "a second ready is the page loaded again: it is told its room again";
    // The first content opens the notes on the preferred host.
    const QUuid low = QUuid::createUuid();
    // The lower priority is registered first, so the result shows that the larger number wins and
    // not the order of registration.
    const QUuid high = QUuid::createUuid();
    notes.registerHost(low, 0);
    notes.registerHost(high, 5);
    pages.message({{"type", "content"}});
    EXPECT_EQ(notes.surface(), high);
}

TEST_F(NotesFixture, ThePagesPacketsLeaveAsTheirOwnBytesAndOnlyWhenTheyAreItsOwn)
{
    notes.attach(room, false);
    readyPage();
    // Removes the hello sent on attaching, so the counts below cover the page's packets alone.
    room->published.clear();
    NotesPacket mine = packet(QStringLiteral("update"), QStringLiteral("moi"));
    // The page must speak under the client id it was configured with; packet() gives a random one
    // that would be refused.
    mine.from = pages.last().configured.at(0).value(QLatin1String("client")).toString();
    // Each copy differs from the accepted packet in one field, `from`, `sender` or `scope`, so
    // each refusal has a single cause.
    NotesPacket notMine = mine;
    notMine.from = uuid();
    NotesPacket otherSender = mine;
    otherSender.sender = QStringLiteral("toi");
    NotesPacket otherRoom = mine;
    otherRoom.scope = QStringLiteral("salle-2");
    for (const NotesPacket& p : {notMine, otherSender, otherRoom})
        pages.message({{"type", "packet"}, {"packet", p.toJson()}});
    pages.message({{"type", "packet"}, {"packet", "pas un objet"}});
    pages.message({{"type", "packet"}, {"packet", mine.toJson()}});
    // One publication for five messages: the three foreign packets and the one that is not an
    // object leave nothing behind, not even in the queue, since the good one goes straight out.
    ASSERT_EQ(room->on(notesTopic).size(), 1u);
    EXPECT_EQ(room->on(notesTopic)[0], QJsonDocument(mine.toJson()).toJson(QJsonDocument::Compact))
        << "exactly the bytes serialised from the page's object";
    pages.message({{"type", "editor-error"}});
    EXPECT_EQ(notes.error(), QStringLiteral("L’éditeur de notes n’a pas pu démarrer."));
    // No expectation follows: an unknown type and a message without a type only have to be ignored
    // without an exception.
    pages.message({{"type", "inconnu"}});
    pages.message({{"pas de type", 1}});
}

TEST_F(NotesFixture, AnExportGoesIntoTheFileChosenOnTheHostThatShowsTheNotes)
{
    // Set before the save is asked for: an administrator exports directly, without the request and
    // answer that a participant goes through.
    administrator = true;
    notes.attach(room, false);
    ScriptedNotesPage& page = readyPage();
    page.exportAnswer = QJsonObject{{"html", "<p>ordre du jour</p>"}, {"text", "ordre du jour"}};
    zelvo::CallNotesFile shown;
    shown.setNotes(&notes);
    // Neither file has a host here, so being shown is set by hand. Both hear of the same export,
    // and this flag alone decides which of them asks.
    shown.setShown(true);
    zelvo::CallNotesFile other;
    other.setNotes(&notes);
    EXPECT_TRUE(shown.offeredFile().fileName() == QStringLiteral("Notes de la visio.html"));
    QTemporaryDir folder;
    QSignalSpy retries(&shown, &zelvo::CallNotesFile::retry);

    // A folder that is not there: told, the dialog asks again, the export stays for another file.
    notes.requestSave();
    ASSERT_TRUE(processEventsUntil([&] { return shown.asksForFile(); }));
    EXPECT_FALSE(other.asksForFile()) << "only the host that shows the notes asks";
    // The temporary folder has no « absent » inside it, so the file cannot be opened. The export
    // is kept and retry is emitted, which lets the user choose again without exporting anew.
    shown.save(QUrl::fromLocalFile(folder.filePath(QStringLiteral("absent/notes.html"))));
    EXPECT_EQ(notes.saveStatus(), QStringLiteral("Impossible d’écrire le fichier. Choisis un autre emplacement."));
    EXPECT_EQ(retries.count(), 1);
    EXPECT_TRUE(shown.asksForFile());
    shown.save(QUrl(QStringLiteral("https://exemple.fr/notes.html")));
    EXPECT_EQ(retries.count(), 2) << "only a file of this machine";
    // A name without its extension gets it; the file holds the exported HTML.
    shown.save(QUrl::fromLocalFile(folder.filePath(QStringLiteral("Notes de la visio"))));
    // The name given had no extension, so the test opens the file under the name that save() must
    // have completed. Opening the name as given would fail.
    QFile written(folder.filePath(QStringLiteral("Notes de la visio.html")));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QByteArray("<p>ordre du jour</p>"));
    EXPECT_EQ(notes.saveStatus(), QStringLiteral("Notes enregistrées."));
    EXPECT_FALSE(shown.asksForFile()) << "a written export asks no more";
}

TEST_F(NotesFixture, OneExportAsksForOneFileOnTheHostThatShowsTheNotesAsItArrives)
{
    administrator = true;
    notes.attach(room, false);
    ScriptedNotesPage& page = readyPage();
    page.exportAnswer = QJsonObject{{"html", "<p>ordre du jour</p>"}, {"text", "ordre du jour"}};
    zelvo::CallNotesHostModel shell(notes, 1);
    zelvo::CallNotesHostModel workspace(notes, 0);
    shell.setEnabled(true);
    workspace.setEnabled(true);
    zelvo::CallNotesFile shellFile;
    zelvo::CallNotesFile workspaceFile;
    shellFile.setNotes(&notes);
    shellFile.setHost(&shell);
    workspaceFile.setNotes(&notes);
    workspaceFile.setHost(&workspace);

    // Shown on the workspace: its file asks; cancelled, the notes moved to the shell ask no more
    // for that export.
    workspace.pressButton();
    notes.requestSave();
    ASSERT_TRUE(processEventsUntil([&] { return workspaceFile.asksForFile(); }));
    EXPECT_FALSE(shellFile.asksForFile());
    // Cancelling ends the question for this export, but the document itself remains in the notes.
    // That is why the move to the shell just after could make it ask again if each file did not
    // remember which export it had seen.
    workspaceFile.cancel();
    shell.pressButton();
    EXPECT_FALSE(shellFile.asksForFile()) << "an export that arrived elsewhere asks nothing here";
    EXPECT_FALSE(workspaceFile.asksForFile());

    // Closed everywhere, the save opens the notes on the preferred host, whose file asks at once.
    notes.close();
    page.exportAnswer = QJsonObject{{"html", "<p>ordre du jour</p>"}, {"text", "ordre du jour"}};
    // With the notes closed no host could ask, so the save first opens them on the preferred host,
    // the shell with priority 1, and the export then arrives there.
    notes.requestSave();
    ASSERT_TRUE(processEventsUntil([&] { return shellFile.asksForFile(); }));
    EXPECT_TRUE(shell.showsOverlay());
    EXPECT_FALSE(workspaceFile.asksForFile());

    // A file made after the export came asks nothing for it.
    zelvo::CallNotesFile late;
    late.setNotes(&notes);
    // The notes are shown on this very host and the export is still there. What keeps the new file
    // quiet is that the export came before it did.
    late.setHost(&shell);
    EXPECT_FALSE(late.asksForFile());
}

TEST_F(NotesFixture, ExportsForSavingAndForTheEndOfTheMeeting)
{
    administrator = true;
    notes.attach(room, false);
    ScriptedNotesPage& page = readyPage();
    struct Case {
        const char* name;
        // A plain JSON value rather than an object, so that a row can have the page answer with a
        // number.
        QJsonValue answer;
        bool exported;
    };
    // 2 MiB is 2,097,152 bytes. The letters are one byte each in UTF-8, so the length of the
    // string is the size that is checked: exactly the limit passes, one byte more does not.
    const Case cases[] = {
        {"2 MiB of HTML", QJsonObject{{"html", QString(2'097'152, u'h')}, {"text", "t"}}, true},
        {"2,097,153 bytes", QJsonObject{{"html", QString(2'097'153, u'h')}, {"text", "t"}}, false},
        {"no HTML", QJsonObject{{"text", "t"}}, false},
        {"not an object", QJsonValue(3), false},
    };
    int exports = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        page.exportAnswer = c.answer;
        // A document of an earlier row may still be there, so its presence alone proves nothing.
        // The id is compared to tell a new export from an old one, with a null UUID standing for
        // none.
        const QUuid before = notes.exportDocument() ? notes.exportDocument()->id : QUuid();
        notes.requestSave();
        ++exports;
        // The counter rises when the page is asked, before its answer has been dealt with; the
        // drain that follows lets the notes take or refuse it.
        ASSERT_TRUE(processEventsUntil([&] { return page.exports == exports; }));
        drainEvents();
        EXPECT_EQ(notes.exportDocument() && notes.exportDocument()->id != before, c.exported);
        if (!c.exported)
            EXPECT_EQ(notes.saveStatus(),
                      QStringLiteral("Impossible de préparer ce document. Réessaie avec des notes plus courtes."));
        notes.attach(room, false); // the same room: the page and its document stay
        ASSERT_EQ(pages.pages.size(), 1u);
    }
    EXPECT_EQ(room->on(exportTopic).size(), 0u) << "an administrator's save asks no one";

    // The end of the meeting: a blank text is refused even with HTML.
    page.exportAnswer = QJsonObject{{"html", "<p> </p>"}, {"text", " \n "}};
    // Caught by hand instead of with EXPECT_THROW, because the kind of error matters as well as
    // its type.
    try {
        runTask(notes.exportForEnd());
        ADD_FAILURE() << "a blank document was exported";
    } catch (const MessagingError& error) {
        EXPECT_TRUE(error.is(MessagingError::Case::invalidFile));
    }
    page.exportAnswer = QJsonObject{{"html", "<p>ordre du jour</p>"}, {"text", " ordre du jour\n"}};
    const CallSharedNotes::EndExport done = runTask(notes.exportForEnd());
    // White space is ignored only in deciding whether the text is blank. The text handed back
    // keeps its leading space and its line break.
    EXPECT_EQ(done.text, QStringLiteral(" ordre du jour\n")) << "given as the page wrote it";
    EXPECT_EQ(done.html, QByteArray("<p>ordre du jour</p>"));

    // A reset while the page exports: the save shows nothing, the end export is cancelled.
    page.holdExport = true;
    // Started runs the export without waiting for its end, since the page holds its answer until
    // the test gives it.
    Started<CallSharedNotes::EndExport> ending(notes.exportForEnd());
    EXPECT_FALSE(ending.done());
    // The reset ends the page: its answer, coming late, is kept from it.
    auto lateAnswer = page.pendingExport;
    notes.reset();
    lateAnswer.resolve(QJsonObject{{"html", "<p>x</p>"}, {"text", "x"}});
    // The late answer is a valid document, so cancellation here shows that the reset decided the
    // outcome and that an answer after it changes nothing.
    EXPECT_THROW(ending.finish(), CancelledError);
    EXPECT_FALSE(notes.exportDocument());
    EXPECT_THROW(runTask(notes.exportForEnd()), MessagingError) << "no page after the reset";
}

TEST_F(NotesFixture, AReturnIntoTheSameRoomKeepsTheDocumentAnotherRoomStartsAfresh)
{
    notes.attach(room, false);
    ScriptedNotesPage& page = readyPage();
    const QString client = page.configured.at(0).value(QLatin1String("client")).toString();
    // Another object with the same default scope, as after a reconnection. The notes recognise a
    // room by its scope, not by its address, so the page and the client id carry over.
    auto again = std::make_shared<LoopbackNotesRoom>();
    notes.attach(again, false);
    EXPECT_EQ(pages.pages.size(), 1u) << "the same page goes on";
    // What the others wrote meanwhile never reached this side: a hello asks for their document.
    ASSERT_EQ(again->on(notesTopic).size(), 1u);
    EXPECT_EQ(packets::validated(again->on(notesTopic)[0])->kind, QStringLiteral("hello"));
    EXPECT_EQ(packets::validated(again->on(notesTopic)[0])->from, client) << "from the same page";
    ASSERT_TRUE(processEventsUntil([&] { return page.connectedCalls.size() == 2; }))
        << "the page hears of the new connection";
    again->arrive(notesTopic, packet().encoded());
    ASSERT_TRUE(processEventsUntil([&] { return page.received.size() == 1; })) << "and is ready for live packets";
    // The old room speaks no more.
    room->arrive(notesTopic, packet().encoded());
    drainEvents();
    EXPECT_EQ(page.received.size(), 1u);

    auto other = std::make_shared<LoopbackNotesRoom>(QStringLiteral("moi"), QStringLiteral("salle-2"));
    notes.attach(other, false);
    ASSERT_EQ(other->on(notesTopic).size(), 1u) << "a new room starts without a page: it says hello";
    // A new client id goes with the new scope, so answers meant for the page of the previous room
    // cannot be taken for this one's.
    EXPECT_NE(packets::validated(other->on(notesTopic)[0])->from, client) << "as a new client";
    EXPECT_FALSE(notes.open());

    // Hosts: a toggle opens and closes; unregistering moves the notes to the next host.
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    notes.toggle(a);
    EXPECT_FALSE(notes.open()) << "an unregistered host opens nothing";
    notes.registerHost(a, 2);
    notes.registerHost(b, 1);
    notes.toggle(a);
    EXPECT_EQ(notes.surface(), a);
    // The notes were shown on `a`. They do not close with it but pass to `b`, the only host left,
    // which the next toggle then closes.
    notes.unregisterHost(a);
    EXPECT_EQ(notes.surface(), b);
    notes.toggle(b);
    EXPECT_FALSE(notes.open());
    other->encrypts = false;
    notes.attach(std::make_shared<LoopbackNotesRoom>(QStringLiteral("moi"), QStringLiteral("salle-2")), false);
    auto clear = std::make_shared<LoopbackNotesRoom>(QStringLiteral("moi"), QStringLiteral("salle-3"));
    clear->encrypts = false;
    notes.attach(clear, false);
    EXPECT_FALSE(notes.available());
    notes.toggle(b);
    EXPECT_FALSE(notes.open()) << "a room that does not seal data has no notes";
}

// An administrator and a participant, their rooms linked.
struct SaveFixture : ::testing::Test {
    SaveFixture()
    {
        // Linked before either side attaches, so that the hellos sent on attaching already cross.
        LoopbackNotesRoom::link(*adminRoom, *guestRoom);
        const auto administers = [](const QString& id) { return id == QLatin1String("admin"); };
        admin.setPageFactory(adminPages.factory());
        guest.setPageFactory(guestPages.factory());
        admin.setServices({.localAdministrator = [] { return true; },
                           .isAdministrator = administers,
                           .participantName = [](const QString&) { return QStringLiteral("Bob"); },
                           .authorizeEveryone = [this]() -> QCoro::Task<void> {
                               // Counted before the failure, so that a refused attempt counts too:
                               // one failed grant and one that succeeds make 2.
                               ++authorizations;
                               if (failAuthorization) throw MessagingError(MessagingError::Case::relayStatus);
                               co_return;
                           }});
        guest.setServices({.localAdministrator = [] { return false; },
                           .isAdministrator = administers,
                           .participantName = [](const QString&) { return QStringLiteral("Alice"); },
                           .authorizeEveryone = {}});
        admin.attach(adminRoom, false);
        guest.attach(guestRoom, false);
        // Lets the first hellos and their answers settle, so that a test starts with nothing in
        // flight between the two sides.
        drainEvents();
    }
    // Returns nothing because ASSERT_TRUE leaves the function with a plain return, which a
    // function with a result would not compile. The page is given an answer for exports, so a
    // permitted save can run to its end.
    void openGuestPage()
    {
        const QUuid host = QUuid::createUuid();
        guest.registerHost(host, 0);
        guest.toggle(host);
        guestPages.message({{"type", "ready"}});
        ASSERT_TRUE(processEventsUntil([&] { return !guestPages.last().connectedCalls.empty(); }));
        guestPages.last().exportAnswer = QJsonObject{{"html", "<p>notes</p>"}, {"text", "notes"}};
    }
    // A control as if `from` sent it to the guest.
    void toGuest(Kind kind, QUuid request, QString from = QStringLiteral("admin"),
                 QString target = QStringLiteral("toi"))
    {
        // Puts the control into the guest's room directly, past the administrator's side, so that
        // the sender and the request id can be wrong on purpose. `from` is the transport's sender;
        // `target` travels inside the control.
        guestRoom->arrive(exportTopic, encodeJson(CallNotesExportControl::make("salle-1", kind, request, target)), true,
                          from);
        drainEvents();
    }

    ManualClock clock;
    std::shared_ptr<LoopbackNotesRoom> adminRoom = std::make_shared<LoopbackNotesRoom>(QStringLiteral("admin"));
    std::shared_ptr<LoopbackNotesRoom> guestRoom = std::make_shared<LoopbackNotesRoom>(QStringLiteral("toi"));
    ScriptedPages adminPages;
    ScriptedPages guestPages;
    // Both sides run on one clock, so advancing it moves the guest's timeout and the
    // administrator's retries together.
    CallSharedNotes admin{clock};
    CallSharedNotes guest{clock};
    int authorizations = 0;
    bool failAuthorization = false;
};

TEST_F(SaveFixture, OneRequestAtATimeAndItsTimeout)
{
    guest.requestSave();
    EXPECT_EQ(guest.saveStatus(), QStringLiteral("Autorisation demandée à l’administrateur…"));
    ASSERT_TRUE(processEventsUntil([&] { return admin.saveRequests().size() == 1; }));
    EXPECT_EQ(admin.saveRequests()[0].name, QStringLiteral("Bob"));
    EXPECT_EQ(admin.firstRequestName(), QStringLiteral("Bob"));
    guest.requestSave();
    EXPECT_EQ(guestRoom->on(exportTopic).size(), 1u) << "one request at a time";
    // Kept so that an answer can be tried later, once this request has run out.
    const QUuid first = controlOf(guestRoom->on(exportTopic)[0]).request;

    // A request waits 60 seconds: after 59 it still does, and the one second that follows ends it
    // and makes a new request possible.
    clock.advance(59s);
    drainEvents();
    EXPECT_TRUE(guest.isWaitingForSave());
    clock.advance(1s);
    drainEvents();
    EXPECT_FALSE(guest.isWaitingForSave());
    EXPECT_EQ(guest.saveStatus(), QStringLiteral("Pas de réponse de l’administrateur. Tu peux réessayer."));
    // A late answer finds nothing waiting.
    toGuest(Kind::allow, first);
    EXPECT_FALSE(guest.maySave());

    guest.requestSave();
    ASSERT_EQ(guestRoom->on(exportTopic).size(), 2u);
    const QUuid second = controlOf(guestRoom->on(exportTopic)[1]).request;
    EXPECT_NE(second, first);
    drainEvents();
    // The second request does not replace the first in the administrator's list: the entry keeps
    // the old request id, which is why the refusal sent below matches nothing at the guest.
    EXPECT_EQ(admin.saveRequests().size(), 1u) << "one pending request per sender";
    // Answers that are not the administrator's, or not for this request, change nothing.
    toGuest(Kind::allow, second, QStringLiteral("autre"));
    toGuest(Kind::allow, QUuid::createUuid());
    // The sender and the request id are right here, but a grant for everyone has to be addressed
    // to « * ». One addressed to a single participant is ignored.
    toGuest(Kind::allowEveryone, second, QStringLiteral("admin"), QStringLiteral("toi"));
    EXPECT_FALSE(guest.maySave());
    EXPECT_TRUE(guest.isWaitingForSave());
    // The refusal of the first request no longer matches the second.
    admin.refuseFirstRequest();
    // The refusal crosses the link with the id of the first request. The guest compares ids, so it
    // keeps waiting for the answer to its second one.
    drainEvents();
    EXPECT_TRUE(guest.isWaitingForSave());
    EXPECT_TRUE(admin.saveRequests().empty());
    toGuest(Kind::deny, second);
    EXPECT_EQ(guest.saveStatus(), QStringLiteral("L’administrateur a refusé l’enregistrement."));

    // Without an administrator in the room nothing is asked; a failed publication lets ask again.
    guestRoom->others = {QStringLiteral("autre")};
    guest.requestSave();
    EXPECT_EQ(guest.saveStatus(),
              QStringLiteral("L’administrateur doit être présent pour autoriser l’enregistrement."));
    guestRoom->others = {QStringLiteral("admin")};
    // The publication fails once. The waiting state must end at once with a message, rather than
    // hold the button for the full 60 seconds.
    guestRoom->failing = 1;
    guest.requestSave();
    drainEvents();
    EXPECT_FALSE(guest.isWaitingForSave());
    EXPECT_EQ(guest.saveStatus(), QStringLiteral("La demande n’a pas pu être envoyée. Réessaie."));
}

TEST_F(SaveFixture, AGrantAnswersEveryoneAndLaterRequestsAtOnce)
{
    openGuestPage();
    // 32 pending requests at most.
    for (int i = 0; i < 33; ++i) {
        // Each request comes from another sender, p0 to p32, because a second one from the same
        // sender would be dropped for that reason and never test the limit. The 33rd, p32, is the
        // one refused.
        adminRoom->arrive(exportTopic,
                          encodeJson(CallNotesExportControl::make("salle-1", Kind::request, QUuid::createUuid(),
                                                                  QStringLiteral("admin"))),
                          true, QStringLiteral("p%1").arg(i));
    }
    EXPECT_EQ(admin.saveRequests().size(), 32u);
    // A request for another room or another target is dropped.
    adminRoom->arrive(exportTopic,
                      encodeJson(CallNotesExportControl::make("salle-2", Kind::request, QUuid::createUuid(), "admin")),
                      true, QStringLiteral("q"));
    adminRoom->arrive(exportTopic,
                      encodeJson(CallNotesExportControl::make("salle-1", Kind::request, QUuid::createUuid(), "toi")),
                      true, QStringLiteral("q"));
    EXPECT_EQ(admin.saveRequests().size(), 32u);

    // A failed record at the call's server keeps every request.
    failAuthorization = true;
    // Saying yes to one request grants everyone, so it first goes through authorizeEveryone. As
    // that fails, nothing may change: no request is removed and nothing is announced.
    runTask(admin.answerSaveRequestNow(admin.saveRequests()[0], true));
    EXPECT_EQ(admin.saveStatus(), QStringLiteral("Impossible d’autoriser l’enregistrement. Réessaie."));
    EXPECT_EQ(admin.saveRequests().size(), 32u);
    EXPECT_FALSE(admin.authorizingSave());
    // The announcement comes only after the record has succeeded, so participants are never told
    // of a grant that was not recorded.
    EXPECT_EQ(adminRoom->on(exportTopic).size(), 0u);

    failAuthorization = false;
    runTask(admin.answerSaveRequestNow(admin.saveRequests()[0], true));
    EXPECT_EQ(authorizations, 2);
    EXPECT_TRUE(admin.saveRequests().empty());
    const std::vector<QByteArray> sent = adminRoom->on(exportTopic);
    ASSERT_EQ(sent.size(), 33u) << "allowEveryone, then one allow per request";
    EXPECT_EQ(controlOf(sent[0]).kind, Kind::allowEveryone);
    EXPECT_EQ(controlOf(sent[0]).target, QStringLiteral("*"));
    EXPECT_EQ(controlOf(sent[1]).kind, Kind::allow);
    // The individual answers follow the order in which the requests came, so p0 is first after the
    // announcement.
    EXPECT_EQ(controlOf(sent[1]).target, QStringLiteral("p0"));
    drainEvents();
    EXPECT_TRUE(guest.maySave()) << "the announcement reaches every participant";
    EXPECT_EQ(guest.saveStatus(), QStringLiteral("Enregistrement autorisé pour tous pendant cet appel."));
    EXPECT_FALSE(guest.exportDocument()) << "no save was waiting";
    // Now that the guest may save, the request goes straight to its page, and the export appears
    // without another exchange with the administrator.
    guest.requestSave();
    ASSERT_TRUE(processEventsUntil([&] { return guest.exportDocument().has_value(); }));
    EXPECT_EQ(guest.exportDocument()->data, QByteArray("<p>notes</p>"));

    // A request after the grant is answered at once and shown to no one.
    const QUuid late = QUuid::createUuid();
    adminRoom->arrive(exportTopic, encodeJson(CallNotesExportControl::make("salle-1", Kind::request, late, "admin")),
                      true, QStringLiteral("tard"));
    EXPECT_TRUE(admin.saveRequests().empty());
    // The answer is already the last thing published when arrive() returns. It carries the id of
    // the late request, without which the asker would not accept it.
    const CallNotesExportControl answer = controlOf(adminRoom->on(exportTopic).back());
    EXPECT_EQ(answer.kind, Kind::allow);
    EXPECT_EQ(answer.request, late);
    EXPECT_EQ(answer.target, QStringLiteral("tard"));
    // Someone who joins hears of the grant.
    const std::size_t before = adminRoom->on(exportTopic).size();
    // The newcomer was not there for the announcement, so it is repeated, and without waiting for
    // a request.
    Q_EMIT adminRoom->participantJoined({QStringLiteral("nouveau")});
    EXPECT_EQ(adminRoom->on(exportTopic).size(), before + 1);
    EXPECT_EQ(controlOf(adminRoom->on(exportTopic).back()).kind, Kind::allowEveryone);
}

TEST_F(SaveFixture, AnAllowedRequestStartsTheSaveItAskedFor)
{
    openGuestPage();
    guest.requestSave();
    ASSERT_TRUE(processEventsUntil([&] { return admin.saveRequests().size() == 1; }));
    // The guest gets two controls for this one answer: the grant for everyone, then the allow with
    // its request id. Whichever is handled first starts the save and ends the waiting, so the
    // other finds nothing to start.
    runTask(admin.answerSaveRequestNow(admin.saveRequests()[0], true));
    ASSERT_TRUE(processEventsUntil([&] { return guest.exportDocument().has_value(); }));
    EXPECT_TRUE(guest.maySave());
    EXPECT_EQ(guestPages.last().exports, 1) << "allow and allowEveryone start one save between them";
    // The room access that lets everyone save: allowed from the attach, announced by the
    // administrator.
    guest.reset();
    admin.reset();
    guest.attach(guestRoom, true);
    EXPECT_TRUE(guest.maySave());
    // The earlier announcement is still in the room's record; it is cleared so that the single
    // entry expected below can only come from the new attach.
    adminRoom->published.clear();
    admin.attach(adminRoom, true);
    ASSERT_EQ(adminRoom->on(exportTopic).size(), 1u);
    EXPECT_EQ(controlOf(adminRoom->on(exportTopic)[0]).kind, Kind::allowEveryone);
}

TEST_F(SaveFixture, AGrantThatMissedAParticipantReachesItLater)
{
    // The grant's first announcement fails to leave, or leaves before the administrator's link to
    // the guest carries (the guest, just arrived, is still greeting): either way it comes.
    struct Case {
        const char* what;
        // While false, what the administrator publishes does not get through to the guest,
        // although the publication itself succeeds. No retry of the queue can help in that case.
        bool carries;
        int failing;
    };
    const Case cases[] = {{"its publication failed", true, 1}, {"the link to the guest did not carry yet", false, 0}};
    for (const Case& c : cases) {
        admin.reset();
        guest.reset();
        adminRoom->carriesToPeer = c.carries;
        admin.attach(adminRoom, false);
        guest.attach(guestRoom, false);
        drainEvents();
        // A grant needs a request to answer. It comes from p0 and not from the guest, so the guest
        // has nothing waiting and can learn of the grant only from the announcement.
        adminRoom->arrive(exportTopic,
                          encodeJson(CallNotesExportControl::make("salle-1", Kind::request, QUuid::createUuid(),
                                                                  QStringLiteral("admin"))),
                          true, QStringLiteral("p0"));
        ASSERT_EQ(admin.saveRequests().size(), 1u);
        adminRoom->failing = c.failing;
        runTask(admin.answerSaveRequestNow(admin.saveRequests()[0], true));
        drainEvents();
        // Without this check the row could pass because the first announcement had arrived after
        // all.
        EXPECT_FALSE(guest.maySave()) << c.what;
        adminRoom->carriesToPeer = true;
        // Four steps of one second at most, ending as soon as the grant arrives. That covers the
        // first retry after 250 ms, and also the hellos an unanswered guest repeats after 250,
        // 750, 1750 and 3750 ms.
        for (int i = 0; i < 4 && !guest.maySave(); ++i) {
            clock.advance(1s);
            drainEvents();
        }
        EXPECT_TRUE(guest.maySave()) << c.what;
        EXPECT_EQ(guest.saveStatus(), QStringLiteral("Enregistrement autorisé pour tous pendant cet appel."));
    }

    // With a page, the administrator answers a hello by the page's whole document: the grant
    // follows its last part.
    const QUuid host = QUuid::createUuid();
    admin.registerHost(host, 0);
    admin.toggle(host);
    adminPages.message({{"type", "ready"}});
    ASSERT_TRUE(processEventsUntil([&] { return !adminPages.last().connectedCalls.empty(); }));
    NotesPacket state = packet(QStringLiteral("state"), QStringLiteral("admin"));
    // Taken from the latest configuration, since a packet under any other client id would not be
    // sent and the grant would then have nothing to follow.
    state.from = adminPages.last().configured.back().value(QLatin1String("client")).toString();
    // `part` is still 0, so this is the first half of a document in two parts.
    state.count = 2;
    adminRoom->published.clear();
    adminPages.message({{"type", "packet"}, {"packet", state.toJson()}});
    drainEvents();
    EXPECT_TRUE(adminRoom->on(exportTopic).empty()) << "not before the document is whole";
    // Part 1 of 2 is the last, as parts count from 0. Sending it completes the document and lets
    // the grant go out.
    state.part = 1;
    adminPages.message({{"type", "packet"}, {"packet", state.toJson()}});
    drainEvents();
    // Two parts and then one grant. The order matters: the last part has to be at index 1 and the
    // announcement at index 2, behind it.
    ASSERT_EQ(adminRoom->published.size(), 3u);
    EXPECT_EQ(adminRoom->published[1].topic, notesTopic);
    EXPECT_EQ(adminRoom->published[2].topic, exportTopic);
    EXPECT_EQ(controlOf(adminRoom->published[2].bytes).kind, Kind::allowEveryone);
}
