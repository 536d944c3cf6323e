// The inline player of a video card in a live web view: the card's click opens it in place, the
// video site's embedded page loads in its frame, and neither that page's own script nor a click on
// its link takes the player anywhere else. The embedded page comes from the tests' loopback HTTPS
// server, which the web view reaches for every host name.

#include "ZelvoChat/Bubble/LinkCardCache.h"
#include "ZelvoChat/Bubble/MessageLinkCard.h"
#include "support/LoopbackWebServer.h"
#include "support/TaskRunner.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace parlume::testing;

// Every navigation the view was asked for, with the player's answer, read by a QML handler
// connected after the player's own one, so that it sees the decision that handler took. The test
// links none of the web engine: the engine loads with the player's QML module, after the
// application object, as it does in the application.
class NavigationLog : public QObject {
    Q_OBJECT
public:
    struct Entry {
        QUrl url;
        bool mainFrame;
        bool accepted;
    };
    std::vector<Entry> entries;
    // What the card handed to the browser.
    QStringList opened;

    const Entry* find(const QString& path) const
    {
        for (const Entry& entry : entries)
            if (entry.url.path() == path) return &entry;
        return nullptr;
    }

public Q_SLOTS:
    void open(const QString& url) { opened << url; }
    void record(const QUrl& url, bool mainFrame, bool accepted) { entries.push_back({url, mainFrame, accepted}); }
};

// Follows the web view's navigation requests into `log`. Reading the decision warns that the
// property is deprecated; Qt offers no other reading of it.
constexpr char followNavigation[] = R"(
import QtQml
import QtWebEngine
Connections {
    property QtObject log
    function onNavigationRequested(request) {
        log.record(request.url, request.isMainFrame, request.action === WebEngineNavigationRequest.AcceptRequest)
    }
}
)";

QQuickItem* named(QQuickItem* item, const QString& name)
{
    if (item->objectName() == name) return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = named(child, name)) return found;
    return nullptr;
}

void clickCentre(QQuickWindow& window, QQuickItem* item)
{
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(&window, Qt::LeftButton, {}, centre.toPoint());
}

TEST(LinkCardPlayerView, ThePlayerShowsTheEmbeddedVideoAndRefusesEveryWayOut)
{
    LoopbackWebServer site({QStringLiteral("www.youtube-nocookie.com"), QStringLiteral("ailleurs.exemple.fr")});
    // Read when the first view starts the browser engine: every name leads to the loopback server,
    // whose certificate only this program accepts.
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", QByteArrayLiteral("--host-resolver-rules=\"MAP * 127.0.0.1:") +
                                              QByteArray::number(site.port()) + "\" --ignore-certificate-errors");
    const QByteArray embed = "/embed/dQw4w9WgXcQ?autoplay=1&playsinline=1&rel=0";
    // The page tries to leave on its own as soon as it loads, and offers two links over the
    // player: one that would replace the player's page, one to a new window.
    site.serve(embed, {200,
                       "<!doctype html><html><body style=\"margin:0\">"
                       "<a href=\"https://ailleurs.exemple.fr/par-lien\" target=\"_top\" "
                       "style=\"display:block;width:100vw;height:50vh\">Regarder sur le site</a>"
                       "<a href=\"https://ailleurs.exemple.fr/nouvelle-fenetre\" target=\"_blank\" "
                       "style=\"display:block;width:100vw;height:50vh\">Dans une autre fenêtre</a>"
                       "<script>location.href = \"https://ailleurs.exemple.fr/par-script\";</script>"
                       "</body></html>",
                       {{"Content-Type", "text/html; charset=utf-8"}}});

    zelvo::LinkCardCache cards(
        [](QUrl, parlume::CancellationToken) -> QCoro::Task<std::optional<zelvo::LinkCardData>> {
            co_return zelvo::LinkCardData{QStringLiteral("Une vidéo de tortues"), {}};
        },
        {});
    zelvo::MessageLinkCard::setCache(&cards);
    const auto uncache = qScopeGuard([] { zelvo::MessageLinkCard::setCache(nullptr); });

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/ZelvoChat/LinkCardView.qml")));
    std::unique_ptr<QObject> made(component.isReady()
                                      ? component.createWithInitialProperties(
                                            {{QStringLiteral("link"), QStringLiteral("https://youtu.be/dQw4w9WgXcQ")}})
                                      : nullptr);
    auto* view = qobject_cast<QQuickItem*>(made.get());
    ASSERT_TRUE(view) << component.errorString().toStdString();
    QQuickWindow window;
    window.resize(440, 320);
    view->setParentItem(window.contentItem());
    window.show();

    ASSERT_TRUE(processEventsUntil([&] { return view->isVisible() && view->height() > 0; }));
    EXPECT_EQ(named(view, QStringLiteral("linkTitle"))->property("text").toString(),
              QStringLiteral("Une vidéo de tortues"));
    NavigationLog log;
    ASSERT_TRUE(QObject::connect(view, SIGNAL(openLink(QString)), &log, SLOT(open(QString))));
    clickCentre(window, named(view, QStringLiteral("linkCardButton")));
    QQuickItem* web = nullptr;
    ASSERT_TRUE(processEventsUntil([&] { return (web = named(view, QStringLiteral("playerView"))) != nullptr; }));
    EXPECT_TRUE(log.opened.isEmpty()) << "a video plays in place";
    QQmlComponent following(&engine);
    following.setData(followNavigation, QUrl());
    const std::unique_ptr<QObject> follower(
        following.createWithInitialProperties({{QStringLiteral("target"), QVariant::fromValue<QObject*>(web)},
                                               {QStringLiteral("log"), QVariant::fromValue<QObject*>(&log)}}));
    ASSERT_TRUE(follower) << following.errorString().toStdString();

    // The embedded page loads in its frame, and its script's way out is refused.
    ASSERT_TRUE(processEventsUntil([&] { return log.find(QStringLiteral("/par-script")); }, std::chrono::seconds(60)))
        << "asked: " << QByteArray(site.requested().join(' ')).toStdString();
    EXPECT_TRUE(site.requested().contains(embed));
    const NavigationLog::Entry* frame = log.find(QStringLiteral("/embed/dQw4w9WgXcQ"));
    ASSERT_TRUE(frame);
    EXPECT_TRUE(frame->accepted);
    EXPECT_FALSE(frame->mainFrame);
    EXPECT_FALSE(log.find(QStringLiteral("/par-script"))->accepted);

    // A click on the link to the player's page would replace it: refused as well; the one to a new
    // window goes to the browser. The frame may not take input at once after it loads, so the
    // click is given again now and then until it arrives.
    const auto clickUntil = [&](QPointF at, auto arrived) {
        QDeadlineTimer again(0);
        return processEventsUntil(
            [&] {
                if (again.hasExpired()) {
                    QTest::mouseClick(&window, Qt::LeftButton, {}, web->mapToScene(at).toPoint());
                    again.setRemainingTime(250);
                }
                return arrived();
            },
            std::chrono::seconds(30));
    };
    ASSERT_TRUE(clickUntil(QPointF(web->width() / 2, web->height() / 4),
                           [&] { return log.find(QStringLiteral("/par-lien")) != nullptr; }));
    EXPECT_TRUE(log.find(QStringLiteral("/par-lien"))->mainFrame);
    ASSERT_TRUE(clickUntil(QPointF(web->width() / 2, web->height() * 3 / 4), [&] { return !log.opened.isEmpty(); }));
    EXPECT_EQ(log.opened.front(), QStringLiteral("https://ailleurs.exemple.fr/nouvelle-fenetre"));
    drainEvents();
    // Nothing the page tried took the player away: not one request left for the other site.
    for (const NavigationLog::Entry& entry : log.entries)
        if (entry.url.host() == u"ailleurs.exemple.fr") {
            EXPECT_FALSE(entry.accepted) << entry.url.toString().toStdString();
        }
    EXPECT_FALSE(site.requested().contains("/par-script"));
    EXPECT_FALSE(site.requested().contains("/par-lien"));
    const zelvo::MessageLinkCard probe;
    EXPECT_EQ(web->property("url").toUrl(), probe.playerBase());
}

} // namespace

#include "LinkCardPlayerTest.moc"
