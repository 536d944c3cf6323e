// The item requests of the test control channel on a real window: what a click reaches, what it
// refuses, and the reads, keys, wheel and hover the end-to-end stories rely on.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTest>

#include "ZelvoChat/TestControl/TestControlChannel.h"

#include <gtest/gtest.h>

namespace {

constexpr const char* probe = R"(
import QtQuick
import QtQuick.Controls

Window {
    id: probeWindow
    objectName: "probe"
    width: 400
    height: 300
    visible: true
    property int clicks: 0
    property string clicked: ""
    property int accepted: 0
    property alias popupOpen: popup.visible
    property bool zoneAside: false

    Column {
        Repeater {
            model: ["plain", "disabled", "hidden", "covered", "decorated", "rightOnly"]
            Button {
                required property string modelData
                objectName: modelData
                text: modelData
                width: 120
                height: 24
                enabled: modelData !== "disabled"
                visible: modelData !== "hidden"
                onClicked: { ++probeWindow.clicks; probeWindow.clicked = modelData }
            }
        }
        Item {
            width: 120
            height: 24
            clip: true
            Button { objectName: "clipped"; y: 30; width: 120; height: 24; text: "clipped" }
        }
        TextField { objectName: "field"; width: 120; onAccepted: ++probeWindow.accepted }
        Rectangle {
            objectName: "hoverZone"
            x: probeWindow.zoneAside ? 200 : 0
            width: 60
            height: 20
            readonly property bool hovered: hover.hovered
            HoverHandler { id: hover }
        }
    }
    // The hidden button takes no place in the column. Over "covered": a zone that takes presses. Over "decorated": a picture that takes none.
    // Over "rightOnly": a zone of the secondary button only.
    MouseArea { x: 0; y: 48; width: 120; height: 24 }
    Rectangle { x: 0; y: 72; width: 120; height: 24; opacity: 0.5 }
    MouseArea { x: 0; y: 96; width: 120; height: 24; acceptedButtons: Qt.RightButton }

    ListView {
        objectName: "list"
        x: 200
        width: 150
        height: 100
        clip: true
        model: 40
        delegate: Text { objectName: "line"; text: "Ligne " + index; height: 20 }
    }

    // Rows that come and go with their model.
    function refill() { choices.remove(0, 2); choices.append({"name": "Choix 2"}); choices.append({"name": "Choix 3"}) }
    ListModel { id: choices; ListElement { name: "Choix 0" } ListElement { name: "Choix 1" } }
    ListView {
        x: 200
        y: 150
        width: 150
        height: 100
        model: choices
        delegate: Button {
            required property int index
            required property string name
            objectName: "choice"
            text: name
            onClicked: probeWindow.clicked = choices.get(index).name
        }
    }

    // Words that are links, as a transcript lays them out.
    TextEdit {
        objectName: "words"
        y: 260
        width: 180
        readOnly: true
        textFormat: TextEdit.RichText
        text: "<a href=\"un\">un</a> <a href=\"deux\">deux</a> fin"
        onLinkActivated: link => probeWindow.clicked = link
    }

    Popup { id: popup; modal: true; x: 250; y: 250; width: 20; height: 20 }
}
)";

// Each test gets a fixture of its own, so it starts with no clicks counted, an empty field and the
// list at its top, whatever another test did.
class TestControlChannelTest : public ::testing::Test {
protected:
    // A failed ASSERT in here keeps the test body from running, which is why the tests use
    // `window` without checking it.
    void SetUp() override
    {
        engine.loadData(probe);
        // QML that does not load leaves no root object; stopping here keeps front() from being
        // called on an empty list.
        ASSERT_EQ(engine.rootObjects().size(), 1);
        window = qobject_cast<QQuickWindow*>(engine.rootObjects().front());
        ASSERT_TRUE(window);
        // Loading returns before the window is on screen, and the tests send clicks and hovers at
        // once, so the wait has to happen here.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }

    // Takes the request by value so that the window's name can be added to a copy. The channel is
    // called directly and its bytes are parsed before this returns, so a test can look at the
    // window right after.
    QJsonObject ask(QJsonObject request)
    {
        request.insert(QStringLiteral("window"), QStringLiteral("probe"));
        return QJsonDocument::fromJson(channel.answer(QJsonDocument(request).toJson(QJsonDocument::Compact))).object();
    }
    // A missing error reads as an empty string, so comparing with QString() means that the request
    // was accepted.
    QString error(const QJsonObject& answer) { return answer.value(QStringLiteral("error")).toString(); }

    QQmlApplicationEngine engine;
    // Belongs to the engine, which deletes it; it is only borrowed here.
    QQuickWindow* window = nullptr;
    // Handed to the channel below, so it must stay declared before it: members are built in this
    // order and destroyed in reverse.
    QObject root;
    zelvo::TestControlChannel channel{root, QStringLiteral("zelvochat-test-control-channel-test")};
};

TEST_F(TestControlChannelTest, AClickReachesOnlyWhatTheUserCanPress)
{
    struct Case {
        const char* item;
        // Empty when the click reaches the button.
        const char* refusal;
    };
    // The column puts "covered" at y 48, "decorated" at 72 and "rightOnly" at 96, exactly where
    // the three overlays lie, so a row added above them shifts the buttons away from their
    // overlays. "clipped" starts at y 30 inside a clipping item 24 high, so no part of it can be
    // seen.
    for (const Case& c :
         {Case{"plain", ""}, Case{"decorated", ""}, Case{"rightOnly", ""}, Case{"disabled", "is disabled"},
          Case{"hidden", "is not shown"}, Case{"covered", "is covered by QQuickMouseArea"},
          Case{"clipped", "is not shown"}, Case{"nowhere", "no item nowhere"}}) {
        SCOPED_TRACE(c.item);
        // Cleared for each row, or the name left by an earlier click could stand for this one.
        window->setProperty("clicked", QString());
        const QJsonObject answer = ask({{QStringLiteral("item"), c.item}, {QStringLiteral("click"), true}});
        EXPECT_TRUE(error(answer).contains(QLatin1String(c.refusal))) << error(answer).toStdString();
        // Tests the first character of the refusal: an empty one means the button's own name must
        // have been recorded, any other means that nothing was.
        EXPECT_EQ(window->property("clicked").toString(), *c.refusal ? QString() : QString::fromLatin1(c.item));
    }
    // The same button under a modal popup's dimmer.
    window->setProperty("popupOpen", true);
    // The popup itself sits at 250, 250, far from "plain" at the top left, so the refusal below
    // can only come from what a modal popup lays over the rest of the window.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->property("popupOpen").toBool(); }));
    const QJsonObject answer = ask({{QStringLiteral("item"), "plain"}, {QStringLiteral("click"), true}});
    EXPECT_TRUE(error(answer).contains(QLatin1String("is covered"))) << error(answer).toStdString();
    // One click each for "plain", "decorated" and "rightOnly"; the refused ones, this last
    // included, never reached a handler.
    EXPECT_EQ(window->property("clicks").toInt(), 3);
}

TEST_F(TestControlChannelTest, AClickRightAfterAChangeReachesWhatTheNextFrameShows)
{
    // The list lays its rows out anew on its next frame, which the click does not wait for.
    QMetaObject::invokeMethod(window, "refill");
    // The refill drops Choix 0 and Choix 1 and appends two more, so Choix 2 is now first in the
    // model. Both rows share the name "choice" and no index is given, so the first one is meant; a
    // row left over from before the refill must not be taken for it.
    const QJsonObject answer = ask({{QStringLiteral("item"), "choice"}, {QStringLiteral("click"), true}});
    EXPECT_EQ(error(answer), QString());
    EXPECT_EQ(window->property("clicked").toString(), QStringLiteral("Choix 2"));
}

TEST_F(TestControlChannelTest, ItemsAreFoundByTextAndPlaceAndRead)
{
    // By the text shown; the properties as the user sees them.
    QJsonObject answer =
        ask({{QStringLiteral("showing"), "hidden"}, {QStringLiteral("get"), QJsonArray{"visible", "enabled", "text"}}});
    // An item that is not shown can still be read, though a click on it is refused. Its `enabled`
    // stays true, since only `visible` was turned off.
    EXPECT_EQ(answer.value(QStringLiteral("values")).toObject(),
              (QJsonObject{{"visible", false}, {"enabled", true}, {"text", "hidden"}}));
    EXPECT_TRUE(error(ask({{QStringLiteral("item"), "plain"}, {QStringLiteral("get"), QJsonArray{"nothing"}}}))
                    .contains(QLatin1String("no property nothing")));

    // The rows of a list, top to bottom, only those in view.
    answer = ask(
        {{QStringLiteral("item"), "line"}, {QStringLiteral("index"), 2}, {QStringLiteral("get"), QJsonArray{"text"}}});
    EXPECT_EQ(answer.value(QStringLiteral("values")).toObject().value("text").toString(), QStringLiteral("Ligne 2"));
    EXPECT_EQ(answer.value(QStringLiteral("found")).toInt(), 5);
    const QJsonArray texts = ask({{QStringLiteral("item"), "list"}, {QStringLiteral("texts"), true}})
                                 .value(QStringLiteral("texts"))
                                 .toArray();
    EXPECT_EQ(texts, (QJsonArray{"Ligne 0", "Ligne 1", "Ligne 2", "Ligne 3", "Ligne 4"}));

    // A drag upwards moves the list on; the wheel turned up brings it back to its top.
    const auto firstLine = [&] {
        // Asks afresh at each call, as the waits below need the list as it stands at that moment.
        return ask({{QStringLiteral("item"), "list"}, {QStringLiteral("texts"), true}})
            .value("texts")
            .toArray()
            .first();
    };
    // 60 upwards is three lines of 20, enough to take Ligne 0 out of view.
    EXPECT_EQ(error(ask({{QStringLiteral("item"), "list"}, {QStringLiteral("drag"), QJsonArray{0, -60}}})), QString());
    ASSERT_TRUE(QTest::qWaitFor([&] { return firstLine() != QJsonValue("Ligne 0"); }));
    // The wheel is turned again on each try, so the test depends neither on how far one turn
    // scrolls nor on how long the movement takes.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        EXPECT_EQ(error(ask({{QStringLiteral("item"), "list"}, {QStringLiteral("wheel"), 45}})), QString());
        return firstLine() == QJsonValue("Ligne 0");
    }));

    // The pointer over a zone.
    EXPECT_EQ(error(ask({{QStringLiteral("item"), "hoverZone"}, {QStringLiteral("hover"), true}})), QString());
    EXPECT_TRUE(ask({{QStringLiteral("item"), "hoverZone"}, {QStringLiteral("get"), QJsonArray{"hovered"}}})
                    .value("values")
                    .toObject()
                    .value("hovered")
                    .toBool());
}

TEST_F(TestControlChannelTest, TheHoverReadIsThatOfWhatLiesUnderThePointerNow)
{
    // Each call is a request of its own, so the channel has to bring the hover up to date when it
    // is read; nothing here waits or moves the pointer.
    const auto hovered = [&] {
        return ask({{QStringLiteral("item"), "hoverZone"}, {QStringLiteral("get"), QJsonArray{"hovered"}}})
            .value("values")
            .toObject()
            .value("hovered")
            .toBool();
    };
    EXPECT_EQ(error(ask({{QStringLiteral("item"), "hoverZone"}, {QStringLiteral("hover"), true}})), QString());
    EXPECT_TRUE(hovered());
    // The zone moves from under the resting pointer, with no frame drawn before the next request:
    // the frame the user is about to see shows it no longer hovered, and back under it, hovered.
    window->setProperty("zoneAside", true);
    // The zone is 60 wide and jumps from x 0 to x 200, so the resting pointer is clearly outside
    // it.
    EXPECT_FALSE(hovered());
    window->setProperty("zoneAside", false);
    EXPECT_TRUE(hovered());
}

TEST_F(TestControlChannelTest, KeysGoToTheFocusedField)
{
    // Not focused yet: refused.
    EXPECT_TRUE(error(ask({{QStringLiteral("item"), "field"}, {QStringLiteral("type"), "x"}}))
                    .contains(QLatin1String("does not have the focus")));
    // The click is what gives the field the focus that the refusal above asked for; the typing
    // below depends on it.
    ASSERT_EQ(error(ask({{QStringLiteral("item"), "field"}, {QStringLiteral("click"), true}})), QString());
    // A letter outside ASCII, spaces and angle brackets must all arrive as typed, with the tag
    // kept as plain text.
    ASSERT_EQ(error(ask({{QStringLiteral("item"), "field"}, {QStringLiteral("type"), "Ça va ? <b>"}})), QString());
    // The key and the read travel in one request, so the text returned is that after Return was
    // pressed.
    const QJsonObject answer = ask({{QStringLiteral("item"), "field"},
                                    {QStringLiteral("key"), "Return"},
                                    {QStringLiteral("get"), QJsonArray{"text"}}});
    EXPECT_EQ(answer.value("values").toObject().value("text").toString(), QStringLiteral("Ça va ? <b>"));
    EXPECT_EQ(window->property("accepted").toInt(), 1);
    // No item is named here: the key's name alone is enough for the refusal.
    EXPECT_TRUE(error(ask({{QStringLiteral("key"), "Nokey+Thing"}})).contains(QLatin1String("no key")));
}

TEST_F(TestControlChannelTest, AClickAtACharacterReachesTheLinkThere)
{
    const struct {
        int at;
        const char* link;
    } rows[] = {{0, "un"}, {4, "deux"}, {6, "deux"}, {8, ""}};
    // The tags take no positions, so the text is "un deux fin": "un" holds 0 and 1, "deux" 3 to 6,
    // "fin" 8 to 10. Position 6 is the last letter of a link and 8 lies outside both links, where
    // the click is accepted but the answer names no link.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.at);
        window->setProperty("clicked", QString());
        const QJsonObject answer =
            ask({{QStringLiteral("item"), "words"}, {QStringLiteral("at"), row.at}, {QStringLiteral("click"), true}});
        ASSERT_EQ(error(answer), QString());
        EXPECT_EQ(answer.value(QStringLiteral("link")).toString(), QLatin1String(row.link));
        EXPECT_EQ(window->property("clicked").toString(), QLatin1String(row.link)) << "the text item took the click";
    }
    // The 11 characters run from 0 to 10, so these are the nearest positions outside on either
    // side.
    for (const int outside : {-1, 11})
        EXPECT_TRUE(error(ask({{QStringLiteral("item"), "words"},
                               {QStringLiteral("at"), outside},
                               {QStringLiteral("click"), true}}))
                        .contains(QLatin1String("has no character at")));
    EXPECT_TRUE(
        error(ask({{QStringLiteral("item"), "plain"}, {QStringLiteral("at"), 0}, {QStringLiteral("click"), true}}))
            .contains(QLatin1String("has no character at")))
        << "an item that does not lay text out";
}

} // namespace
