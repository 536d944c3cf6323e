// A conversation's call buttons as the window draws them: their titles, tooltips and red dots for
// what the host says, the order of the row and of its menu, and what a click or a choice calls.

#include <gtest/gtest.h>

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include "ZelvoChat/Calls/ConversationCallButtons.h"
#include "support/QmlWindow.h"
#include "support/QtWarnings.h"
#include "support/QuickItems.h"
#include "support/TaskRunner.h"

using namespace parlume::testing;
using zelvo::ConversationCallButtons;

namespace {

// Loads a small QML window holding one pair of call buttons, hands it a host state through the
// `calls` property and compares what is drawn with that state. A click or a menu choice comes back
// through `onCall`, which appends its camera flag to the window's `chosen` list, and the tests
// read that list from C++. Every case builds its own engine and window, so its list starts empty.
// One warning collector spans all cases of a test and must be empty at the end.
const char* const source = R"(
    import QtQuick
    import QtQuick.Controls
    import ZelvoChat
    ApplicationWindow {
        id: window
        property conversationCallButtons calls
        property var chosen: []
        width: 200
        height: 120
        visible: true
        ConversationCallButtons {
            objectName: "pair"
            buttons: window.calls
            onCall: camera => window.chosen = window.chosen.concat([camera])
        }
    }
)";

// Turns the camera flags into words and keeps their order, so a failed comparison reads as a list
// of buttons: [true, false] gives "camera", "phone".
QStringList chosen(QQuickWindow& window)
{
    QStringList out;
    for (const QVariant& camera : window.property("chosen").toList())
        out << (camera.toBool() ? QStringLiteral("camera") : QStringLiteral("phone"));
    return out;
}

} // namespace

TEST(ConversationCallButtons, TitlesTooltipsAndTheRunningCallDotFollowWhatTheHostSays)
{
    // Titles and tooltips are expected separately because a tooltip from the host replaces both
    // tooltips and leaves the titles as they are.
    struct Case {
        const char* name;
        ConversationCallButtons buttons;
        QString video, audio, videoTip, audioTip;
        bool dot;
    };
    const QString busy = QStringLiteral("Un appel est déjà en cours");
    const Case cases[] = {
        {"a new call",
         {true, false, {}},
         QStringLiteral("Appel vidéo"),
         QStringLiteral("Appel audio"),
         QStringLiteral("Appel vidéo"),
         QStringLiteral("Appel audio"),
         false},
        {"the running call joined",
         {true, true, {}},
         QStringLiteral("Rejoindre avec caméra"),
         QStringLiteral("Rejoindre sans caméra"),
         QStringLiteral("Rejoindre avec caméra"),
         QStringLiteral("Rejoindre sans caméra"),
         true},
        {"the host's tooltip on both",
         {false, false, busy},
         QStringLiteral("Appel vidéo"),
         QStringLiteral("Appel audio"),
         busy,
         busy,
         false},
    };
    QtWarnings warnings;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QQmlEngine engine;
        // Declared after the engine, so it is destroyed before the engine at the end of each case.
        const QmlWindow loaded =
            loadQmlWindow(engine, source, {{QStringLiteral("calls"), QVariant::fromValue(c.buttons)}});
        QQuickWindow* window = loaded.window();
        ASSERT_TRUE(window) << loaded.errors.toStdString();
        QQuickItem* video = drawnOne(*window, QStringLiteral("videoCallButton"));
        QQuickItem* audio = drawnOne(*window, QStringLiteral("audioCallButton"));
        ASSERT_TRUE(video && audio);
        // x() is relative to the parent item, so this gives the drawn order only as long as both
        // buttons share a parent.
        EXPECT_LT(video->x(), audio->x()) << "the camera first";
        EXPECT_EQ(video->property("text").toString(), c.video);
        EXPECT_EQ(audio->property("text").toString(), c.audio);
        for (auto [button, tip] : {std::pair{video, c.videoTip}, std::pair{audio, c.audioTip}}) {
            // The tooltip is an attached object among the button's children. Its class is private
            // to Qt Quick Controls, hence the search by class name; a button without one stops the
            // test instead of passing unnoticed.
            QObject* attached = nullptr;
            for (QObject* child : button->children()) {
                if (child->inherits("QQuickToolTipAttached")) attached = child;
            }
            ASSERT_TRUE(attached);
            EXPECT_EQ(attached->property("text").toString(), tip);
            EXPECT_EQ(button->isEnabled(), c.buttons.enabled);
            // Both 1.0 and 0.5 are exact in binary, so comparing for equality is reliable here.
            EXPECT_EQ(button->opacity(), c.buttons.enabled ? 1.0 : 0.5);
        }
        // Each button carries its own dot, so a running call draws two and a new call none.
        EXPECT_EQ(drawnNamed(*window, QStringLiteral("runningCallDot")).size(), c.dot ? 2u : 0u);

        // The clicks are sent in the disabled case as well; there the list has to stay empty.
        clickCentre(*window, video);
        clickCentre(*window, audio);
        EXPECT_EQ(chosen(*window),
                  c.buttons.enabled ? (QStringList{QStringLiteral("camera"), QStringLiteral("phone")}) : QStringList())
            << "buttons that are off call nothing";
    }
    EXPECT_TRUE(warnings.empty()) << warnings.text();
}

TEST(ConversationCallButtons, TheRightClickMenuOffersThePhoneThenTheCameraAndNothingWhileOff)
{
    QtWarnings warnings;
    for (const bool enabled : {true, false}) {
        SCOPED_TRACE(enabled ? "on" : "off");
        QQmlEngine engine;
        const QmlWindow loaded =
            loadQmlWindow(engine, source,
                          {{QStringLiteral("calls"), QVariant::fromValue(ConversationCallButtons{enabled, true, {}})}});
        QQuickWindow* window = loaded.window();
        ASSERT_TRUE(window) << loaded.errors.toStdString();
        QQuickItem* pair = drawnOne(*window, QStringLiteral("pair"));
        ASSERT_TRUE(pair);
        // Renders a frame first, so the pair has its final place when the click position is
        // computed from it.
        window->grabWindow();
        QTest::mouseClick(window, Qt::RightButton, {}, pair->mapToScene(QPointF(5, 5)).toPoint());
        // A menu is a popup and not an item, so it is looked up among the window's objects. It
        // exists even while the buttons are off; only its visibility differs.
        QObject* menu = window->findChild<QObject*>(QStringLiteral("callChoices"));
        ASSERT_TRUE(menu);
        if (!enabled) {
            // Gives a menu that would open wrongly the time to do so; without this the check could
            // pass too early.
            drainEvents();
            EXPECT_FALSE(menu->property("visible").toBool());
            continue;
        }
        ASSERT_TRUE(processEventsUntil([&] { return menu->property("visible").toBool(); }));
        QStringList items;
        std::vector<QQuickItem*> entries;
        for (int i = 0; i < menu->property("count").toInt(); ++i) {
            QQuickItem* item = nullptr;
            QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, i));
            ASSERT_TRUE(item);
            items << item->property("text").toString();
            entries.push_back(item);
        }
        // The menu runs opposite to the row: the phone comes first here, the camera first there.
        // The titles are those of a running call because the second flag is true.
        EXPECT_EQ(items,
                  (QStringList{QStringLiteral("Rejoindre sans caméra"), QStringLiteral("Rejoindre avec caméra")}));
        // Emits the entry's signal directly, without a pointer. The front entry is the phone, so
        // `onCall` receives false and the list reads "phone".
        QMetaObject::invokeMethod(entries.front(), "clicked");
        EXPECT_EQ(chosen(*window), QStringList{QStringLiteral("phone")});
    }
    EXPECT_TRUE(warnings.empty()) << warnings.text();
}
