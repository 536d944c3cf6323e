// The call diagnostic as the running application offers it: Alice and Bob, each composed as the
// entry point does, in a call through the loopback relay and a real media server (started around
// this program: ZELVO_MEDIA_SERVER), Bob's test pattern reaching Alice. In her preferences,
// « À propos », « Copier un diagnostic de l’appel (10 s) » measures over the profiles' clock,
// copies the text and says « Diagnostic copié »; the text names the stream Alice receives and
// none of the two people.

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QQuickItem>
#include <QVideoFrame>
#include <QVideoSink>

#include "ZelvoChat/Calls/JanusMediaRoomClient.h"
#include "ZelvoChat/Workspace/ParlumeApp.h"
#include "support/MediaServerProfiles.h"
#include "support/QuickItems.h"
#include "support/TaskRunner.h"

using namespace parlume;
using namespace parlume::testing;
using namespace std::chrono_literals;

namespace {

class CallDiagnosticStoryTest : public ::testing::Test, protected MediaServerProfiles {
protected:
    QQuickItem* waitDrawn(const QString& name)
    {
        QQuickItem* item = nullptr;
        processEventsUntil([&] { return (item = drawnOne(alices->window(), name)) != nullptr; }, 15s);
        return item;
    }
    quint64 decodedFromBob()
    {
        const auto media = received(*alices, b);
        return media ? media->decodedVideoFrames.load() : 0;
    }
};

TEST_F(CallDiagnosticStoryTest, TheAboutPaneCopiesTenSecondsOfTheCallWithoutNames)
{
    ASSERT_TRUE(callAndAnswer(QStringLiteral("Répondre avec caméra")));
    // Media run on their own threads and the machine's time: the profiles' clock stands still.
    ASSERT_TRUE(processEventsUntil([&] { return decodedFromBob() > 0; }, 15s)) << "Bob's pattern reaches Alice";

    alices->app().openPreferences();
    QQuickItem* category = waitDrawn(QStringLiteral("preferencesCategory-11"));
    ASSERT_TRUE(category);
    QMetaObject::invokeMethod(category, "clicked");
    QQuickItem* button = waitDrawn(QStringLiteral("callDiagnosticButton"));
    ASSERT_TRUE(button);
    EXPECT_EQ(button->property("text").toString(), QStringLiteral("Copier un diagnostic de l’appel (10 s)"));
    ASSERT_TRUE(processEventsUntil([&] { return button->property("enabled").toBool(); })) << "the call has its room";

    QGuiApplication::clipboard()->setText(QStringLiteral("avant"));
    // With the pointer: the call's room stands aside over the preferences, clear of the pane.
    clickCentre(alices->window(), button);
    ASSERT_TRUE(
        processEventsUntil([&] { return button->property("text").toString() == QStringLiteral("Mesure en cours…"); }));
    EXPECT_FALSE(button->property("enabled").toBool()) << "a second press is impossible";
    clock.advance(1200ms);
    drainEvents();
    // Some of Bob's frames within the window, then its end.
    const quint64 atStart = decodedFromBob();
    ASSERT_TRUE(processEventsUntil([&] { return decodedFromBob() >= atStart + 5; }, 15s));
    clock.advance(10s);
    QQuickItem* message = waitDrawn(QStringLiteral("callDiagnosticCopiedMessage"));
    ASSERT_TRUE(message) << "« Diagnostic copié »";
    EXPECT_EQ(message->property("text").toString(),
              QStringLiteral("Colle le diagnostic pour analyser la charge de cet appel. Il ne contient aucun nom de "
                             "contact ni contenu de conversation."));
    auto* alert = alices->window().findChild<QObject*>(QStringLiteral("callDiagnosticCopied"));
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->property("title").toString(), QStringLiteral("Diagnostic copié"));
    EXPECT_EQ(button->property("text").toString(), QStringLiteral("Copier un diagnostic de l’appel (10 s)"));

    const QString text = QGuiApplication::clipboard()->text();
    const QStringList lines = text.split(u'\n');
    ASSERT_GE(lines.size(), 6) << text.toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("ZelvoChat "))) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Puce : ")));
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("CPU moyen sur 10 s : "))) << lines[3].toStdString();
    EXPECT_EQ(lines[4], QStringLiteral("Participants distants : 1 · Connexion : .connected"));
    const auto receiving = std::find_if(lines.begin(), lines.end(), [](const QString& line) {
        return line.startsWith(QStringLiteral("Réception caméra 1 · video/VP8 · 640×360 · "));
    });
    ASSERT_NE(receiving, lines.end()) << text.toStdString();
    EXPECT_TRUE(receiving->contains(QStringLiteral(" ms/image · libvpx · économe : non fourni")))
        << receiving->toStdString();
    // The decoder's own counts: what it dropped, its freezes and the time frozen over the window.
    for (const QString& part :
         {QStringLiteral(" · images sautées : "), QStringLiteral(" · gels : "), QStringLiteral(" · temps gelé : ")})
        EXPECT_TRUE(receiving->contains(part)) << receiving->toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("Statistiques vidéo non disponibles")));
    for (const TestDevice* person : {&a, &b}) {
        EXPECT_FALSE(text.contains(person->name, Qt::CaseInsensitive)) << text.toStdString();
        EXPECT_FALSE(text.contains(person->id.toString(QUuid::WithoutBraces), Qt::CaseInsensitive));
    }
    EXPECT_FALSE(text.contains(QStringLiteral("127.0.0.1")));

    QMetaObject::invokeMethod(waitDrawn(QStringLiteral("callDiagnosticOk")), "clicked");
    ASSERT_TRUE(
        processEventsUntil([&] { return !drawnOne(alices->window(), QStringLiteral("callDiagnosticCopiedMessage")); }));
    EXPECT_FALSE(alert->property("visible").toBool());
    EXPECT_TRUE(button->property("enabled").toBool());
}

} // namespace
