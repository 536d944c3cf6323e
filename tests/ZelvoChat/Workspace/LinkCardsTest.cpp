// Links in messages get cards in the application's own window: Alice's message to Bob, on one
// loopback relay, names a page of the test's loopback HTTPS server; Bob's transcript shows the
// page's title and icon under the bubble, and a click on the card hands the link to the browser.

#include "RunningApplication.h"

#include "ParlumeCore/Direct/RelayClient.h"
#include "ZelvoChat/Bubble/LinkCardCache.h"
#include "ZelvoChat/Bubble/MessageLinkCard.h"
#include "ZelvoChat/Workspace/DirectPaneModel.h"
#include "support/LoopbackWebServer.h"

#include <QBuffer>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace parlume;
using namespace parlume::testing;

QByteArray pngIcon()
{
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(QColor(0x2e, 0x7d, 0x32));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The visible item named `name` under `item`, searched through the visual tree (list delegates are
// not children of the window's objects).
QQuickItem* named(QQuickItem* item, const QString& name)
{
    if (item->objectName() == name && item->isVisible()) return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = named(child, name)) return found;
    return nullptr;
}

TEST(LinkCardsTest, AMessageLinkShowsItsCardAndAClickOpensIt)
{
    LoopbackRelay relay;
    const TestDevice a = alice();
    const TestDevice b = bob();
    LoopbackWebServer site({QStringLiteral("journal.exemple.fr")});
    site.serve("/article", {200,
                            "<html><head><title>Les tortues de Bretagne</title>"
                            "<link rel=\"icon\" href=\"/icone.png\"></head><body></body></html>",
                            {}});
    site.serve("/icone.png", {200, pngIcon(), {}});
    zelvo::LinkFetchPolicy policy;
    policy.trustedCertificates = site.certificateFile();
    policy.resolve = [](const QString&) { return std::vector<QHostAddress>{QHostAddress::LocalHost}; };
    policy.allowsAddress = [](const QHostAddress& address) { return address == QHostAddress::LocalHost; };
    zelvo::LinkCardCache cards(
        [policy](QUrl url, CancellationToken token) {
            return zelvo::fetchLinkCard(std::move(url), policy, std::move(token));
        },
        {});
    zelvo::MessageLinkCard::setCache(&cards);

    const QUrl link = site.url(QStringLiteral("journal.exemple.fr"), QStringLiteral("/article"));
    RunningApplication bobs(b, relay, {a});
    runTask(RelayClient(a.configurationWith(b, relay.address()), bobs.parts.clock)
                .send(a.text(b, QStringLiteral("Regarde ça : ") + link.toString() + QStringLiteral(" !"))));
    bobs.start();
    choosePseudo(bobs, QStringLiteral("bob_b"));
    QQuickWindow* window = bobs.window();
    window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    zelvo::DirectPaneModel& pane = *bobs.application().directPane();
    ASSERT_TRUE(processEventsUntil([&] { return click(window, QStringLiteral("Alice")); }));
    QQuickItem* card = nullptr;
    ASSERT_TRUE(processEventsUntil([&] {
        card = named(bobs.window()->contentItem(), QStringLiteral("linkCard"));
        return card && card->isVisible() && card->height() > 0;
    })) << "no card: "
        << pane.messages().join(u'|').toStdString();
    EXPECT_TRUE(shown(card, QStringLiteral("Les tortues de Bretagne"), false));
    EXPECT_TRUE(shown(card, QStringLiteral("journal.exemple.fr"), false));
    EXPECT_LE(card->width(), 420);

    QQuickItem* button = named(card, QStringLiteral("linkCardButton"));
    ASSERT_TRUE(button);
    const QPointF centre = button->mapToScene(QPointF(button->width() / 2, button->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
    ASSERT_TRUE(processEventsUntil([&] { return !bobs.openedUrls.empty(); }));
    EXPECT_EQ(bobs.openedUrls.front(), link);
    zelvo::MessageLinkCard::setCache(nullptr);
}

} // namespace
