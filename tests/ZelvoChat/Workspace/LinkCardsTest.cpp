// Links in messages get cards in the application's own window: Alice's message to Bob, on one
// loopback relay, names a page of the test's loopback HTTPS server; Bob's transcript shows the
// page's title and icon under the bubble, and a click on the card hands the link to the browser.

#include "RunningApplication.h"

#include "ParlumeCore/Direct/RelayClient.h"
#include "ZelvoChat/Bubble/LinkCardCache.h"
#include "ZelvoChat/Bubble/MessageLinkCard.h"
#include "ZelvoChat/DirectScreen/DirectPaneModel.h"
#include "support/LoopbackWebServer.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace parlume;
using namespace parlume::testing;

QByteArray pngIcon(QColor color)
{
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(color);
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRectF(2, 2, 28, 28), 7, 7);
    painter.setPen(Qt::white);
    painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 14, QFont::Bold));
    painter.drawText(QRectF(0, 0, 32, 32), Qt::AlignCenter, QString(color == Qt::darkGreen ? u'J' : u'C'));
    painter.end();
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
    TestRelay relay;
    const TestDevice a = alice();
    const TestDevice b = bob();
    LoopbackWebServer site({QStringLiteral("journal.exemple.fr"), QStringLiteral("www.cuisine-exemple.fr")});
    site.serve("/article", {200,
                            "<html><head><title>Les tortues marines reviennent pondre sur les plages bretonnes"
                            "</title><link rel=\"icon\" href=\"/icone.png\"></head><body></body></html>",
                            {}});
    site.serve("/icone.png", {200, pngIcon(Qt::darkGreen), {}});
    site.serve("/recettes/far-breton?portions=6",
               {200,
                "<html><head><meta property=\"og:title\" content=\"Far breton aux pruneaux, la recette de "
                "grand-mère\"><link rel=\"apple-touch-icon\" href=\"/touche.png\"></head></html>",
                {}});
    site.serve("/touche.png", {200, pngIcon(QColor(0xe6, 0x7e, 0x22)), {}});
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
    const QUrl recipe =
        site.url(QStringLiteral("www.cuisine-exemple.fr"), QStringLiteral("/recettes/far-breton?portions=6"));
    RunningApplication bobs(b, relay, {a});
    const RelayClient alices(a.configurationWith(b, relay.address()), bobs.parts.clock);
    runTask(alices.send(a.text(b, QStringLiteral("Regarde ça : ") + link.toString() + QStringLiteral(" !"))));
    runTask(alices.send(a.text(b, QStringLiteral("Et pour dimanche, le dessert : ") + recipe.toString())));
    bobs.start();
    choosePseudo(bobs, QStringLiteral("bob_b"));
    QQuickWindow* window = bobs.window();
    window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    zelvo::DirectPaneModel& pane = *bobs.application().directPane();
    ASSERT_TRUE(processEventsUntil([&] { return click(window, QStringLiteral("Alice")); }));
    QQuickItem* card = nullptr;
    const QString title = QStringLiteral("Les tortues marines reviennent pondre sur les plages bretonnes");
    // The two pages may come back in either order: the first card is the article's once both show.
    ASSERT_TRUE(processEventsUntil([&] {
        card = named(bobs.window()->contentItem(), QStringLiteral("linkCard"));
        return card && card->isVisible() && card->height() > 0 && shown(card, title, false);
    })) << "no card: "
        << pane.messages().join(u'|').toStdString();
    EXPECT_TRUE(shown(card, QStringLiteral("journal.exemple.fr"), false));
    EXPECT_LE(card->width(), 420);
    ASSERT_TRUE(processEventsUntil(
        [&] { return shown(window, QStringLiteral("Far breton aux pruneaux, la recette de grand-mère")); }));
    drainEvents();
    const QImage picture = window->grabWindow();
    QDir folder(qEnvironmentVariable("ZELVO_SCREENSHOT_DIR", QDir::temp().filePath(QStringLiteral("zelvo-shots"))));
    ASSERT_TRUE(folder.mkpath(QStringLiteral(".")));
    EXPECT_TRUE(picture.save(folder.filePath(QStringLiteral("link-cards.png"))));

    QQuickItem* button = named(card, QStringLiteral("linkCardButton"));
    ASSERT_TRUE(button);
    const QPointF centre = button->mapToScene(QPointF(button->width() / 2, button->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
    ASSERT_TRUE(processEventsUntil([&] { return !bobs.openedUrls.empty(); }));
    EXPECT_EQ(bobs.openedUrls.front(), link);

    // Bob's own message gets its card as well.
    const qsizetype asked = site.requested().size();
    site.serve("/autre", {200, "<html><head><title>Une autre page</title></head></html>", {}});
    site.serve("/favicon.ico", {200, pngIcon(Qt::darkGreen), {}});
    pane.setDraft(QStringLiteral("Merci, et celle-ci : ") +
                  site.url(QStringLiteral("journal.exemple.fr"), QStringLiteral("/autre")).toString());
    runTask(pane.sendNow());
    EXPECT_TRUE(processEventsUntil([&] { return shown(window, QStringLiteral("Une autre page")); }))
        << site.requested().size() - asked;

    // With previews turned off in the preferences, no card shows and nothing more is read.
    bobs.parts.store.setValue(QStringLiteral("privacy.showLinkPreviews"), false);
    EXPECT_TRUE(processEventsUntil([&] { return !named(window->contentItem(), QStringLiteral("linkCard")); }));
    zelvo::MessageLinkCard::setCache(nullptr);
}

} // namespace
