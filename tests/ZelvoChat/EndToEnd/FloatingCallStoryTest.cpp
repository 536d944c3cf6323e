// A call that floats, between two profiles of the application, as processes, through the relay
// program and a real media server, each in the test source mode of its calls (a tone and a test
// pattern), on a desktop of two monitors, « gauche » and « droite », side by side. Alice calls Bob,
// who answers with his camera: outside the classic mode her « Appel » window closes once the room
// is there, and the floating video opens with the room at the bottom right of her screen, showing
// Bob's pattern, her workspace showing no room; it grows and shrinks, and « Meurtrières » of its
// own controls docks it at the top right. The
// fixed-screen layout opens « Caméras de l’appel » filling « droite », the screen her settings
// chose; moved there by the user and remembered, it comes back there in her next call, after
// her application was started again.
//
// ZELVO_OWN_X_DESKTOP: the windows' places, the two monitors and the window manager's moves are a
// real desktop's.

#include "ZelvoChat/Calls/CallRoomSources.h"
#include "ZelvoChat/Calls/CallRoomWindows.h"
#include "ZelvoChat/EndToEnd/TwoProfiles.h"
#include "ZelvoChat/Platform/linux/DesktopCallScreens.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>
#include <map>

using namespace parlume::testing;
using namespace parlume::testing::endtoend;

namespace {

using FloatingCallStoryTest = TwoProfiles;

const QString call = QStringLiteral("workspace.layout.call");
const QString windows = QStringLiteral("workspace.layout.call.room.windows");
const QString floating = QStringLiteral("workspace.layout.call.room.windows.floatingVideo");
const QString wall = QStringLiteral("workspace.layout.call.room.windows.cameraWall");

QRectF rectOf(const QJsonValue& value)
{
    const QJsonObject rect = value.toObject();
    return {rect.value(QStringLiteral("x")).toDouble(), rect.value(QStringLiteral("y")).toDouble(),
            rect.value(QStringLiteral("width")).toDouble(), rect.value(QStringLiteral("height")).toDouble()};
}

// The window titled `title` (no pattern characters in it) as the X server holds it (the window manager's frame left out), moved
// and sized there first when `to` is given, as a user's drag would.
std::optional<QRect> xWindow(const QString& title, std::optional<QRect> to = std::nullopt)
{
    QStringList arguments{QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                          QStringLiteral("^%1$").arg(title)};
    if (to) {
        arguments << QStringLiteral("windowmove") << QString::number(to->x()) << QString::number(to->y())
                  << QStringLiteral("windowsize") << QString::number(to->width()) << QString::number(to->height());
    }
    arguments << QStringLiteral("getwindowgeometry") << QStringLiteral("--shell");
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), arguments);
    if (!xdotool.waitForFinished(10'000) || xdotool.exitCode() != 0) return std::nullopt;
    std::map<QString, int> values;
    for (const QString& line : QString::fromUtf8(xdotool.readAllStandardOutput()).split(u'\n')) {
        const qsizetype equals = line.indexOf(u'=');
        if (equals > 0) values[line.first(equals)] = line.sliced(equals + 1).toInt();
    }
    return QRect(values[QStringLiteral("X")], values[QStringLiteral("Y")], values[QStringLiteral("WIDTH")],
                 values[QStringLiteral("HEIGHT")]);
}

// Whether the window `real` stands at `frame`, the model's (in fractions of a point), give or take
// `slack` points on each side (the window manager's border, for a decorated window).
bool standsAt(const std::optional<QRect>& real, const QRectF& frame, double slack = 1)
{
    if (!real) return false;
    const QRectF shown(*real);
    return std::abs(shown.left() - frame.left()) <= slack && std::abs(shown.top() - frame.top()) <= slack &&
           std::abs(shown.right() - frame.right()) <= slack && std::abs(shown.bottom() - frame.bottom()) <= slack;
}

std::string text(const std::optional<QRect>& real)
{
    return real ? QStringLiteral("%1,%2 %3×%4")
                      .arg(real->x())
                      .arg(real->y())
                      .arg(real->width())
                      .arg(real->height())
                      .toStdString()
                : std::string("none");
}

// Alice calls Bob from their conversation; he answers with his camera and both are in the room.
void callWithCamera(Application& alice, Application& bob)
{
    alice.click({.name = QStringLiteral("conversationRow"), .showing = QStringLiteral("bob_float")});
    ASSERT_TRUE(alice.until([&] { return alice.get("directPane", "open").toBool(); }));
    ASSERT_TRUE(alice.until([&] { return alice.read({QStringLiteral("audioCallButton")}, "enabled").toBool(); }));
    alice.click({QStringLiteral("audioCallButton")});
    ASSERT_TRUE(bob.until([&] { return bob.get(call, "showsAnswerButtons").toBool(); }));
    bob.click({.name = {}, .showing = QStringLiteral("Répondre avec caméra"), .window = QStringLiteral("call")});
    ASSERT_TRUE(alice.until([&] { return alice.get(call, "showsRoom").toBool(); }))
        << alice.get(call, "errorText").toString().toStdString();
    ASSERT_TRUE(bob.until([&] { return bob.get(call, "showsRoom").toBool(); }));
    // Bob takes his room into his workspace: his own floating video goes.
    ASSERT_TRUE(bob.showRoom());
    ASSERT_TRUE(bob.until([&] { return !bob.get(floating, "isOpen").toBool(); }));
}

// Whether a picture of Bob's is drawn in the window `window`, in its video named `video`.
bool showsPicture(Application& alice, const QString& window, const QString& video)
{
    const QJsonObject answer = alice.onItem({.name = video, .window = window},
                                            {{QStringLiteral("get"), QJsonArray{QStringLiteral("contentRect")}}});
    return rectOf(answer.value(QStringLiteral("values")).toObject().value(QStringLiteral("contentRect"))).width() > 0;
}

TEST_F(FloatingCallStoryTest, TheCallFloatsDocksAndItsCameraWallComesBackOnTheRightMonitorAfterARestart)
{
    // The screens as the application names them: no serial under this display, so the connector's
    // name tells them apart.
    const QList<QScreen*> screens = QGuiApplication::screens();
    const auto right =
        std::find_if(screens.begin(), screens.end(), [](const QScreen* screen) { return screen->name() == u"droite"; });
    ASSERT_TRUE(screens.size() == 2 && right != screens.end()) << "the desktop's two monitors";
    const zelvo::CallScreenInfo droite = zelvo::DesktopCallScreens::infoOf(**right);
    EXPECT_EQ(droite.identifier, zelvo::callScreenIdentifier({}, {}, {}, QStringLiteral("droite")));
    EXPECT_EQ(droite.visible, QRectF(1280, 0, 1280, 900));
    // Alice's settings chose « droite » for the cameras.
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME", QDir::homePath() + QStringLiteral("/.config"));
    const QString aliceProfile = QStringLiteral("alicefloat");
    parlume::SettingsStore(config + QStringLiteral("/ZelvoChat-") + aliceProfile + QStringLiteral("/settings.json"))
        .setValue(zelvo::CallRoomWindows::fixedDisplayKey, droite.identifier);

    auto alice = std::make_unique<Application>(aliceProfile, address(), folder.path(), QStringLiteral("xcb"));
    Application bob(QStringLiteral("bobfloat"), address(), folder.path(), QStringLiteral("xcb"));
    startBoth(*alice, QStringLiteral("alice_float"), bob, QStringLiteral("bob_float"));
    if (HasFatalFailure()) return;
    // On a desktop the window shown last has the keyboard: Alice's takes it back to type.
    alice->call("workspaceWindow", "requestActivate");
    ASSERT_TRUE(alice->until([&] { return alice->get("workspaceWindow", "active").toBool(); }));
    befriend(*alice, bob, QStringLiteral("bob_float"));
    if (HasFatalFailure()) return;
    callWithCamera(*alice, bob);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(alice->until([&] { return !alice->get("workspace.layout.callWindow", "showsCall").toBool(); }))
        << "outside the classic mode her « Appel » window closes";

    // The floating video opened with the room, at the bottom right of the screen it opened on,
    // shows Bob's pattern; the banner holds the room out of her workspace.
    ASSERT_TRUE(alice->until([&] { return alice->get(floating, "isOpen").toBool(); })) << "the call floats";
    EXPECT_TRUE(alice->get("workspace.layout.callBar", "holdsRoom").toBool());
    EXPECT_TRUE(alice->until([&] { return alice->read({.name = QStringLiteral("showCallRoom")}, "visible").toBool(); }))
        << "« Afficher l’appel » in her banner";
    EXPECT_TRUE(alice->until([&] {
        return showsPicture(*alice, QStringLiteral("floatingCallVideo"), "floatingVideo");
    })) << "Bob's pictures in the floating video";
    const QRectF small = rectOf(alice->get(floating, "frame"));
    const auto onScreen = std::find_if(screens.begin(), screens.end(), [&](const QScreen* screen) {
        return QRectF(screen->availableGeometry()).contains(small);
    });
    ASSERT_NE(onScreen, screens.end()) << "within one monitor";
    const QRectF screen = (*onScreen)->availableGeometry();
    EXPECT_NEAR(small.right() + 16, screen.right() + 1, 1) << "at the bottom right";
    EXPECT_NEAR(small.bottom() + 16, screen.bottom() + 1, 1);
    std::optional<QRect> real;
    EXPECT_TRUE(alice->until([&] {
        real = xWindow(QStringLiteral("Vidéo flottante"));
        return standsAt(real, small);
    })) << "the window stands there: "
        << text(real);

    // It grows and shrinks back (what a tap on it and its accessible action do).
    alice->call(floating, QStringLiteral("toggleExpanded"));
    EXPECT_TRUE(alice->until([&] { return alice->get(floating, "expanded").toBool(); }));
    EXPECT_GT(rectOf(alice->get(floating, "frame")).width(), small.width());
    alice->call(floating, QStringLiteral("toggleExpanded"));
    EXPECT_TRUE(alice->until([&] { return !alice->get(floating, "expanded").toBool(); }));

    // « Meurtrières » (of its own « Disposition des vidéos », the room being out of view) docks it
    // at the top right as a portrait strip.
    alice->call(QStringLiteral("workspace.layout.call.room"), QStringLiteral("setLayout"),
                {int(zelvo::CallVideoLayout::right)});
    ASSERT_TRUE(alice->until([&] { return alice->get(floating, "docked").toBool(); }));
    const QRectF docked = rectOf(alice->get(floating, "frame"));
    EXPECT_EQ(docked.top(), screen.top() + 8);
    EXPECT_LT(docked.width(), docked.height());
    EXPECT_TRUE(alice->until([&] {
        real = xWindow(QStringLiteral("Vidéo flottante"));
        return standsAt(real, docked);
    })) << text(real);

    // The fixed-screen layout: « Caméras de l’appel » fills « droite ».
    alice->call(QStringLiteral("workspace.layout.call.room"), QStringLiteral("setLayout"),
                {int(zelvo::CallVideoLayout::fixedScreen)});
    ASSERT_TRUE(alice->until([&] { return alice->get(wall, "isOpen").toBool(); }));
    EXPECT_EQ(rectOf(alice->get(wall, "frame")), droite.visible);
    EXPECT_TRUE(alice->until([&] {
        return showsPicture(*alice, QStringLiteral("cameraWallWindow"), "cameraWallVideo");
    })) << "Bob's camera on the wall";
    EXPECT_TRUE(alice->until([&] {
        real = xWindow(QStringLiteral("Caméras de l’appel"));
        return standsAt(real, droite.visible, 30);
    })) << "on the right monitor: "
        << text(real);

    // The user moves it on that monitor and remembers the arrangement.
    const QRect moved(1480, 120, 720, 480);
    ASSERT_TRUE(xWindow(QStringLiteral("Caméras de l’appel"), moved));
    ASSERT_TRUE(alice->until([&] { return rectOf(alice->get(wall, "frame")).size() == QSizeF(moved.size()); }))
        << "the wall follows the user's move";
    alice->click({.name = {},
                  .showing = QStringLiteral("Mémoriser cette disposition"),
                  .window = QStringLiteral("cameraWallWindow")});
    EXPECT_TRUE(alice->until([&] { return alice->get(windows, "remembersArrangement").toBool(); }));
    const QRectF remembered = rectOf(alice->get(wall, "frame"));
    EXPECT_TRUE(droite.visible.contains(remembered));
    EXPECT_FALSE(alice->get(floating, "isOpen").toBool()) << "the cameras on the wall, nothing floats";

    // « Afficher l’appel » brings the room into her workspace, whose hang-up ends the call.
    alice->click({.name = QStringLiteral("showCallRoom")});
    alice->click({.name = {}, .showing = QStringLiteral("Raccrocher")});
    EXPECT_TRUE(bob.until([&] { return !bob.get(call, "shown").toBool(); }));

    // Started again, Alice calls Bob once more: the wall comes back where she left it, on « droite ».
    alice.reset();
    alice = std::make_unique<Application>(aliceProfile, address(), folder.path(), QStringLiteral("xcb"));
    ASSERT_TRUE(alice->connect());
    alice->call("workspaceWindow", "requestActivate");
    callWithCamera(*alice, bob);
    if (HasFatalFailure()) return;
    alice->call(QStringLiteral("workspace.layout.call.room"), QStringLiteral("setLayout"),
                {int(zelvo::CallVideoLayout::fixedScreen)});
    ASSERT_TRUE(alice->until([&] { return alice->get(wall, "isOpen").toBool(); }));
    EXPECT_EQ(rectOf(alice->get(wall, "frame")), remembered);
    EXPECT_TRUE(alice->until([&] {
        real = xWindow(QStringLiteral("Caméras de l’appel"));
        return real && droite.visible.contains(QRectF(*real)) && standsAt(real, remembered, 30) &&
               real->size() == remembered.size().toSize();
    })) << "on the right monitor again: "
        << text(real);
    alice->click({.name = QStringLiteral("showCallRoom")});
    alice->click({.name = {}, .showing = QStringLiteral("Raccrocher")});
    EXPECT_TRUE(bob.until([&] { return !bob.get(call, "shown").toBool(); }));
}

} // namespace
