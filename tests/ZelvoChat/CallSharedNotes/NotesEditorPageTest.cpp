// The shipped editor page in its web view: two participants' notes, each with the application's
// own page and editor view, over two linked loopback rooms. What one types reaches the other's
// page; concurrent edits, a paste of a mebibyte cut into parts, and packets that arrive out of
// order or twice all end in the same text on both sides; markup received stays text; what both
// typed before their links carried anything reaches the other once they do, whichever opens first.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <algorithm>
#include <memory>
#include <random>

#include "ZelvoChat/CallSharedNotes/CallSharedNotes.h"
#include "ZelvoChat/CallSharedNotes/WebNotesPage.h"
#include "support/LoopbackNotesRoom.h"
#include "support/NotesPages.h"
#include "support/TaskRunner.h"
#include "support/WarningWatch.h"

using namespace parlume;
using namespace parlume::testing;
using namespace std::chrono_literals;
using zelvo::CallSharedNotes;

namespace {

const QString notesTopic = QString::fromLatin1(zelvo::notespackets::topic);

// One participant: the notes model with the shipped page, its room and the editor view that
// loads the page, in a window of its own.
struct Participant {
    Participant(QQmlEngine& engine, const QString& identity)
        : room(std::make_shared<LoopbackNotesRoom>(identity, QStringLiteral("salle-notes")))
    {
        // Each reads its own document as the administrator does at the end of the meeting.
        notes.setServices({.localAdministrator = [] { return true; },
                           .isAdministrator = [](const QString&) { return false; },
                           .participantName = [](const QString& id) { return id; },
                           .authorizeEveryone = {}});
        notes.attach(room, false);
        const QUuid host = QUuid::createUuid();
        notes.registerHost(host, 0);
        notes.toggle(host);
        window.resize(420, 300);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/ZelvoChat/CallNotesEditor.qml")));
        made.reset(component.isReady() ? component.createWithInitialProperties(
                                             {{QStringLiteral("page"), QVariant::fromValue(notes.editor())}})
                                       : nullptr);
        view = qobject_cast<QQuickItem*>(made.get());
        if (!view) {
            ADD_FAILURE() << component.errorString().toStdString();
            return;
        }
        view->setParentItem(window.contentItem());
        view->setSize(window.size());
    }

    // What the user does in the page: the text area's content changed as by typing, pasting or
    // deleting, through the page's own input event.
    void edit(const QString& script)
    {
        const QString run = QStringLiteral("(function () { const area = document.getElementById('notes'); %1; "
                                           "area.dispatchEvent(new Event('input')); })()")
                                .arg(script);
        QMetaObject::invokeMethod(view, "runJavaScript", Q_ARG(QString, run));
    }
    void type(const QString& text, int at = -1)
    {
        const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
        const QString literal = QString::fromUtf8(array.sliced(1, array.size() - 2));
        edit(at < 0 ? QStringLiteral("area.value = area.value + %1").arg(literal)
                    : QStringLiteral("area.value = area.value.slice(0, %1) + %2 + area.value.slice(%1)")
                          .arg(at)
                          .arg(literal));
    }
    // How many letters the page's notes area holds: cheap to ask while a large document arrives.
    int shownLength()
    {
        const std::optional<QJSValue> length =
            askNotesPage(view, QStringLiteral("document.getElementById('notes').value.length"));
        return length && length->isNumber() ? length->toInt() : -1;
    }
    // The document as the page holds it. The answer is waited for as long as a busy page may take
    // to give it: a question given up early stays in the page's queue, and the next one, asked at
    // once, waits behind it, so on a loaded machine a large document's every question came late.
    QString text()
    {
        try {
            return runTask(notes.exportForEnd(), 300s).text;
        } catch (...) {
            return {};
        }
    }

    ManualClock clock;
    CallSharedNotes notes{clock};
    std::shared_ptr<LoopbackNotesRoom> room;
    QQuickWindow window;
    std::unique_ptr<QObject> made;
    QQuickItem* view = nullptr;
};

struct NotesEditorPage : ::testing::Test {
    NotesEditorPage() { engine.addImportPath(QStringLiteral("qrc:/")); }

    // Both pages configured: each has said hello and can take packets.
    bool ready()
    {
        return processEventsUntil([&] { return notesEditable(alice.view) && notesEditable(bob.view); }, 180s);
    }
    bool bothRead(const QString& text, std::chrono::seconds within = 120s)
    {
        return processEventsUntil([&] { return alice.text() == text && bob.text() == text; }, within);
    }

    WarningWatch watch;
    QQmlEngine engine;
    Participant alice{engine, QStringLiteral("alice")};
    Participant bob{engine, QStringLiteral("bob")};
};

} // namespace

TEST(NotesEditorNavigation, OnlyBelowThePagesOwnFolder)
{
    struct Case {
        const char* url;
        bool allowed;
    };
    const Case cases[] = {
        {"qrc:/CallNotes/index.html", true},
        {"qrc:/CallNotes/notes.js", true},
        {"qrc:///CallNotes/notes.css", true},
        {"qrc:/CallNotes/", false},
        {"qrc:/CallNotes", false},
        {"qrc:/CallNotes2/index.html", false},
        {"qrc:/CallNotes/../ZelvoChat/Workspace.qml", false},
        {"qrc://ailleurs/CallNotes/index.html", false},
        {"file:///CallNotes/index.html", false},
        {"https://exemple.fr/CallNotes/index.html", false},
        {"about:blank", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(zelvo::WebNotesPage::allowsNavigation(QUrl(QString::fromLatin1(c.url))), c.allowed);
    }
}

TEST(NotesEditorExport, TheDocumentComesOverTheChannelByItsNumber)
{
    // The page answers an export twice: over the channel with the document, and as the script's
    // result with whether it threw. Either may come first; an answer to another number, or one
    // for a call that does not answer over the channel, settles nothing and reaches no one.
    const QJsonObject document{{QStringLiteral("html"), QStringLiteral("<pre>a</pre>")},
                               {QStringLiteral("text"), QStringLiteral("a")}};
    struct Case {
        const char* name;
        bool channelFirst;
        bool threw;
        int numberShift;
    };
    const Case cases[] = {
        {"the channel first", true, false, 0},
        {"the script's result first", false, false, 0},
        {"the page threw", false, true, 0},
        {"an answer to another number", true, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<QJsonValue> passedOn;
        zelvo::WebNotesPage page([&](const QJsonValue& message) { passedOn.push_back(message); });
        int request = -1;
        QString script;
        QObject::connect(&page, &zelvo::WebNotesPage::scriptRequested, [&](int number, const QString& text) {
            request = number;
            script = text;
        });
        QCoro::Task<QJsonValue> exported = page.exportDocument();
        ASSERT_GE(request, 0);
        EXPECT_TRUE(script.contains(QStringLiteral("window.ZelvoNotes.exportDocument(%1)").arg(request)))
            << script.toStdString();
        const auto channel = [&] {
            page.postMessage(QJsonObject{{QStringLiteral("type"), QStringLiteral("answer")},
                                         {QStringLiteral("request"), request + c.numberShift},
                                         {QStringLiteral("value"), document}});
        };
        const auto result = [&] {
            page.answer(request, c.threw ? QJsonValue(QJsonObject{{QStringLiteral("ok"), false}})
                                         : QJsonValue(QJsonObject{{QStringLiteral("ok"), true},
                                                                  {QStringLiteral("value"), true}}));
        };
        if (c.channelFirst) {
            channel();
            result();
        } else {
            result();
            if (!c.threw) channel();
        }
        EXPECT_TRUE(passedOn.empty());
        if (c.threw) {
            EXPECT_ANY_THROW(runTask(std::move(exported), 1s));
        } else if (c.numberShift != 0) {
            EXPECT_THROW(runTask(std::move(exported), 50ms), DeadlineExceeded);
        } else {
            EXPECT_EQ(runTask(std::move(exported), 1s), QJsonValue(document));
        }
    }

    // A call answered by its script's result keeps it, whatever the channel says of its number.
    zelvo::WebNotesPage page([](const QJsonValue&) {});
    int request = -1;
    QObject::connect(&page, &zelvo::WebNotesPage::scriptRequested,
                     [&](int number, const QString&) { request = number; });
    QCoro::Task<void> connected = page.connected(true);
    page.postMessage(QJsonObject{{QStringLiteral("type"), QStringLiteral("answer")},
                                 {QStringLiteral("request"), request},
                                 {QStringLiteral("value"), document}});
    page.answer(request, QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("value"), QJsonValue()}});
    EXPECT_NO_THROW(runTask(std::move(connected), 1s));
}

TEST_F(NotesEditorPage, EditsOnBothSidesMeetInOneText)
{
    LoopbackNotesRoom::link(*alice.room, *bob.room);
    ASSERT_TRUE(ready());

    alice.type(QStringLiteral("Ordre du jour"));
    ASSERT_TRUE(bothRead(QStringLiteral("Ordre du jour")));

    // Both type at the same time, before either's edit reached the other: the two pages merge the
    // same way, whatever order the edits arrive in.
    alice.type(QStringLiteral(" : budget"));
    bob.type(QStringLiteral("Réunion — "), 0);
    ASSERT_TRUE(processEventsUntil([&] { return alice.text() == bob.text() && alice.text().size() == 32; }, 120s))
        << alice.text().toStdString() << " / " << bob.text().toStdString();
    EXPECT_EQ(alice.text(), QStringLiteral("Réunion — Ordre du jour : budget"));

    // Deleting a word at one side, typing in it at the other.
    alice.edit(QStringLiteral("area.value = area.value.replace(' : budget', '')"));
    ASSERT_TRUE(bothRead(QStringLiteral("Réunion — Ordre du jour")));

    // Markup received is text: nothing of it is parsed, so its error handler never runs (it would
    // be reported as the editor's failure).
    const QString markup = QStringLiteral("<img src=x onerror=\"document.title='pris'\">");
    bob.type(markup);
    ASSERT_TRUE(bothRead(QStringLiteral("Réunion — Ordre du jour") + markup));
    EXPECT_EQ(alice.notes.error(), QString());
    EXPECT_EQ(alice.view->property("title").toString(), QStringLiteral("Notes partagées"));
    const QByteArray html = runTask(alice.notes.exportForEnd()).html;
    EXPECT_TRUE(html.contains("&lt;img src=x onerror=&quot;")) << html.toStdString();
    EXPECT_FALSE(html.contains("<img"));
}

TEST_F(NotesEditorPage, WordsTypedWhileCutOffOnTheSameLineArriveOnReturn)
{
    LoopbackNotesRoom::link(*alice.room, *bob.room);
    ASSERT_TRUE(ready());
    alice.type(QStringLiteral("Ordre du jour"));
    ASSERT_TRUE(bothRead(QStringLiteral("Ordre du jour")));

    // Alice's link loses what she types on after her last letter; once she is back, her page
    // sends its whole document, where those letters and the ones Bob has make one run.
    alice.room->carriesToPeer = false;
    const std::size_t before = alice.room->on(notesTopic).size();
    alice.type(QStringLiteral(" : budget"));
    ASSERT_TRUE(processEventsUntil([&] { return alice.room->on(notesTopic).size() > before; }, 120s));
    alice.room->carriesToPeer = true;
    alice.room->setConnected(false);
    alice.room->setConnected(true);
    EXPECT_TRUE(bothRead(QStringLiteral("Ordre du jour : budget"))) << bob.text().toStdString();
}

TEST_F(NotesEditorPage, AMebibytePasteAndPacketsOutOfOrderOrTwice)
{
    LoopbackNotesRoom::link(*alice.room, *bob.room);
    ASSERT_TRUE(ready());

    QString paste(1 << 20, u'x');
    for (qsizetype i = 0; i < paste.size(); i += 97)
        paste[i] = u'\n';
    alice.type(paste);
    // A loaded machine gives the pages little time to merge a mebibyte: the wait is long.
    ASSERT_TRUE(processEventsUntil([&] { return bob.shownLength() == paste.size(); }, 300s)) << bob.shownLength();
    ASSERT_TRUE(processEventsUntil([&] { return bob.text() == paste; }, 60s)) << bob.text().size();
    // It left in many parts, each within a data message.
    const std::vector<QByteArray> pasted = alice.room->on(notesTopic);
    EXPECT_GT(pasted.size(), 175u);
    for (const QByteArray& bytes : pasted)
        EXPECT_LE(bytes.size(), 10000);

    // From here the test carries Alice's packets to Bob itself: a piece of 20000 letters (four
    // parts of one packet) and two edits after it, each packet twice, in an order of their own.
    alice.room->peer = nullptr;
    const std::size_t carried = pasted.size();
    alice.type(QString(20000, u'y'), 0);
    alice.type(QStringLiteral("un"), 0);
    alice.type(QStringLiteral("deux"), 2);
    ASSERT_TRUE(processEventsUntil([&] { return alice.room->on(notesTopic).size() >= carried + 6; }, 300s));
    std::vector<QByteArray> sent = alice.room->on(notesTopic);
    std::vector<QByteArray> batch(sent.begin() + static_cast<std::ptrdiff_t>(carried), sent.end());
    const std::vector<QByteArray> once = batch;
    batch.insert(batch.end(), once.begin(), once.end());
    std::mt19937 random(7);
    std::shuffle(batch.begin(), batch.end(), random);
    for (const QByteArray& bytes : batch)
        bob.room->arrive(notesTopic, bytes, true, QStringLiteral("alice"));
    const QString expected = QStringLiteral("undeux") + QString(20000, u'y') + paste;
    ASSERT_TRUE(processEventsUntil([&] { return bob.shownLength() == expected.size(); }, 300s)) << bob.shownLength();
    ASSERT_TRUE(processEventsUntil([&] { return bob.text() == expected; }, 60s)) << bob.text().left(40).toStdString();
    EXPECT_EQ(alice.text(), expected);
}

TEST(NotesEditorLateLinks, WhatWasTypedBeforeTheLinksCarriedReachesTheOtherOnceTheyDo)
{
    struct Case {
        const char* name;
        bool aliceToBobFirst;
    };
    // Each order: the first answers of the side whose link opens last are lost on the way.
    const Case cases[] = {{"Alice's link first", true}, {"Bob's link first", false}};
    WarningWatch watch;
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Participant alice{engine, QStringLiteral("alice")};
        Participant bob{engine, QStringLiteral("bob")};
        // Each sees the other arrive, as the media server tells, but neither's publications reach
        // the other yet.
        LoopbackNotesRoom::link(*alice.room, *bob.room);
        alice.room->carriesToPeer = false;
        bob.room->carriesToPeer = false;
        Q_EMIT alice.room->participantJoined({QStringLiteral("bob")});
        Q_EMIT bob.room->participantJoined({QStringLiteral("alice")});
        ASSERT_TRUE(processEventsUntil([&] { return notesEditable(alice.view) && notesEditable(bob.view); }, 180s));
        alice.type(QStringLiteral("Ordre du jour"));
        bob.type(QStringLiteral("Présents : 4"));
        ASSERT_TRUE(processEventsUntil(
            [&] {
                return alice.text() == QStringLiteral("Ordre du jour") && bob.text() == QStringLiteral("Présents : 4");
            },
            120s));

        // The links open one after the other, while the clocks run.
        const auto running = [&](const std::function<bool()>& condition) {
            return processEventsUntil(
                [&] {
                    alice.clock.advance(100ms);
                    bob.clock.advance(100ms);
                    return condition();
                },
                180s);
        };
        LoopbackNotesRoom& first = c.aliceToBobFirst ? *alice.room : *bob.room;
        LoopbackNotesRoom& second = c.aliceToBobFirst ? *bob.room : *alice.room;
        first.carriesToPeer = true;
        const std::size_t before = second.published.size();
        // The other side keeps asking, unanswered: its link still loses everything.
        ASSERT_TRUE(running([&] { return second.published.size() >= before + 2; }));
        second.carriesToPeer = true;
        ASSERT_TRUE(running([&] {
            const QString text = alice.text();
            return text == bob.text() && text.contains(QStringLiteral("Ordre du jour")) &&
                   text.contains(QStringLiteral("Présents : 4"));
        })) << alice.text().toStdString()
            << " / " << bob.text().toStdString();

        // Each had its answer: no one asks any more, for more than twice the longest pause between
        // two hellos.
        const auto asked = [&] {
            std::size_t hellos = 0;
            for (const LoopbackNotesRoom* room : {alice.room.get(), bob.room.get()}) {
                for (const QByteArray& bytes : room->on(notesTopic)) {
                    const auto packet = zelvo::notespackets::validated(bytes);
                    if (packet && packet->kind == QLatin1String("hello") && !packet->target) ++hellos;
                }
            }
            return hellos;
        };
        const std::size_t answered = asked();
        for (int i = 0; i < 100; ++i) {
            alice.clock.advance(100ms);
            bob.clock.advance(100ms);
            drainEvents();
        }
        EXPECT_EQ(asked(), answered);
    }
}
