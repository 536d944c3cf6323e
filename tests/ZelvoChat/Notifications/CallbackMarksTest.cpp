// The call-back vocabulary: the accent's look for each urgency, with and without the pulse and
// reduced motion, and the direction icon's drawing as the real QML lays it out.

#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

#include <memory>

#include "ZelvoChat/Notifications/CallbackMarks.h"
#include "support/TaskRunner.h"
#include "support/WarningWatch.h"

using parlume::CallbackUrgency;
using zelvo::callbackAccentLook;

namespace {

// Loads a view from the resources and sets the properties as initial ones, so the first evaluation
// of its bindings already sees them. A load failure is recorded here and returned as null, which
// the caller must check. The returned item must be destroyed before the engine that made it.
std::unique_ptr<QQuickItem> made(QQmlEngine& engine, const char* view, const QVariantMap& properties)
{
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/ZelvoChat/") + QString::fromLatin1(view)));
    std::unique_ptr<QObject> object(component.isReady() ? component.createWithInitialProperties(properties) : nullptr);
    EXPECT_TRUE(object) << component.errorString().toStdString();
    // Ownership moves from the object pointer to the item pointer, so only the caller's pointer
    // deletes the view.
    return std::unique_ptr<QQuickItem>(qobject_cast<QQuickItem*>(object.release()));
}

// Searches the whole tree below the item by objectName and gives null when nothing matches, so
// results are asserted before use.
QQuickItem* child(QQuickItem* item, const char* name)
{
    return item->findChild<QQuickItem*>(QString::fromLatin1(name));
}

} // namespace

TEST(CallbackMarksTest, TheAccentsLook)
{
    struct Case {
        const char* name;
        CallbackUrgency urgency;
        bool animate;
        bool reduceMotion;
        double fill;
        bool pulses;
    };
    // The pulse needs three things at once: the urgent level, animate, and no reduced motion. Each
    // later row takes one of them away. The fill depends on the urgency alone.
    const std::vector<Case> cases{
        {"an urgent inbox row pulses", CallbackUrgency::urgent, true, false, 0.17, true},
        {"with less motion it stays still", CallbackUrgency::urgent, true, true, 0.17, false},
        {"a sent urgent row never pulses", CallbackUrgency::urgent, false, false, 0.17, false},
        {"lowered to soon, it stops", CallbackUrgency::soon, true, false, 0.09, false},
        {"an occasion is light", CallbackUrgency::occasion, true, false, 0.09, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The last argument picks the moment of the pulse: false gives the look at rest, true the
        // look at its height.
        const zelvo::CallbackAccentLook still = callbackAccentLook(c.urgency, c.animate, c.reduceMotion, false);
        // The tolerance leaves room for colours rounded to 8 bits: 0.17 × 255 is 43.35, kept as
        // 43, which reads back as 0.1686.
        EXPECT_NEAR(still.fill.alphaF(), c.fill, 0.005);
        EXPECT_EQ(still.pulses, c.pulses);
        EXPECT_EQ(still.animated, c.pulses);
        EXPECT_EQ(still.outlineWidth, 1);
        EXPECT_NEAR(still.outline.alphaF(), 0.35, 0.005);
        EXPECT_EQ(still.glow.alpha(), 0) << "a glow without the pulse";
        const zelvo::CallbackAccentLook pulsing = callbackAccentLook(c.urgency, c.animate, c.reduceMotion, true);
        EXPECT_EQ(pulsing.outlineWidth, 3);
        EXPECT_NEAR(pulsing.outline.alphaF(), 0.95, 0.005);
        // The glow follows the urgency and the last argument, not the pulses flag: the urgent rows
        // that stay still have it here too.
        EXPECT_EQ(pulsing.glow.alpha() > 0, c.urgency == CallbackUrgency::urgent);
    }
    EXPECT_EQ(zelvo::CallbackMarks::word(1), QStringLiteral("Dès que possible"));
    EXPECT_EQ(zelvo::callbackUrgencySymbol(CallbackUrgency::urgent), QStringLiteral("exclamationmark.circle"));
}

TEST(CallbackMarksTest, TheViewsAsDrawn)
{
    // Declared first, so it outlives the engine and the items and is still there while they are
    // torn down.
    parlume::testing::WarningWatch watch;
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));

    // The 17-point incoming icon: the hand 17 points, the badge 11.05 points past the top trailing
    // corner, its arrow 7.65 points.
    const std::unique_ptr<QQuickItem> icon =
        made(engine, "CallbackDirectionIcon.qml", {{QStringLiteral("outgoing"), false}, {QStringLiteral("size"), 17}});
    ASSERT_TRUE(icon);
    QQuickItem* hand = child(icon.get(), "callbackHand");
    QQuickItem* badge = child(icon.get(), "callbackDirectionBadge");
    QQuickItem* arrow = child(icon.get(), "callbackDirectionArrow");
    ASSERT_TRUE(hand && badge && arrow);
    EXPECT_DOUBLE_EQ(hand->width(), 17);
    // The places scale with the size of 17: -0.15 × 17 is -2.55 across, 0.1 × 17 is 1.7 down, and
    // the badge is 0.65 × 17 = 11.05 wide.
    EXPECT_NEAR(hand->x(), -2.55, 1e-9);
    EXPECT_NEAR(hand->y(), 1.7, 1e-9);
    EXPECT_NEAR(badge->width(), 11.05, 1e-9);
    EXPECT_GT(badge->x() + badge->width(), 17) << "the badge reaches past the trailing edge";
    EXPECT_LT(badge->y(), 0);
    EXPECT_EQ(arrow->property("text").toString(), QStringLiteral("↙"));
    // A font's pixel size is a whole number, so 0.45 × 17 = 7.65 can only be read back as 8.
    EXPECT_NEAR(arrow->property("font").value<QFont>().pixelSize(), 8, 0.5) << "7.65 points, in whole pixels";

    // An urgent accent pulses until less motion is asked for, and stops when the request is lowered.
    const std::unique_ptr<QQuickItem> accent =
        made(engine, "CallbackUrgencyAccent.qml", {{QStringLiteral("urgency"), 2}, {QStringLiteral("animate"), true}});
    ASSERT_TRUE(accent);
    // The property is a binding, evaluated again as soon as one of its inputs is set, so no events
    // need to run between these checks.
    EXPECT_TRUE(accent->property("pulse").toBool());
    accent->setProperty("reduceMotion", true);
    EXPECT_FALSE(accent->property("pulse").toBool());
    accent->setProperty("reduceMotion", false);
    EXPECT_TRUE(accent->property("pulse").toBool());
    accent->setProperty("urgency", 1);
    EXPECT_FALSE(accent->property("pulse").toBool());
    // Lets queued work run while the items and their engine still exist.
    parlume::testing::drainEvents(5);
}
