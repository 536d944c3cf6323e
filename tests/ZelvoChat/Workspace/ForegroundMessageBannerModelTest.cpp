// The in-app message card's decisions: what follows a drag and which release dismisses or
// expands it, and the 5-second countdown on the continuous clock that a held card stops.

#include <gtest/gtest.h>

#include <QImage>

#include "ParlumeCore/Async/ContinuousClock.h"
#include "ZelvoChat/Banners/ForegroundMessageBannerModel.h"
#include "ZelvoChat/Notifications/NotificationDelivery.h"
#include "ZelvoChat/Profiles/PeerImageProvider.h"
#include "support/EncodedImage.h"
#include "support/QtPrinters.h"
#include "support/TaskRunner.h"

using namespace parlume;
using namespace parlume::testing;
using namespace std::chrono_literals;
using zelvo::ForegroundMessageBannerModel;

namespace {

class BannerTest : public ::testing::Test {
protected:
    void SetUp() override { showNotice(QStringLiteral("On se voit demain ?")); }
    // The card goes: its cancelled countdown ends on the event loop, before the clock goes.
    void TearDown() override
    {
        banner.show(std::nullopt, {}, {});
        drainEvents();
    }

    void showNotice(const QString& body, QUuid id = QUuid::createUuid())
    {
        banner.show(
            ForegroundMessageBannerModel::Notice{id, QStringLiteral("alice martin"), body, std::nullopt},
            [this] { ++opened; }, [this] { ++dismissed; });
        banner.arrive();
    }
    // Moves the clock and lets the woken countdown run.
    void advance(ContinuousClock::Duration by)
    {
        clock.advance(by);
        drainEvents();
    }

    ManualClock clock;
    ForegroundMessageBannerModel banner{clock};
    int opened = 0;
    int dismissed = 0;
};

} // namespace

TEST_F(BannerTest, DragsFollowAndReleasesDecide)
{
    struct Row {
        const char* name;
        qreal h;
        qreal v;
        // Where the card is while the pointer is there.
        QSizeF following;
        bool dismisses;
        bool expands;
    };
    const std::vector<Row> table{
        {"30 points sideways", 30, 0, {19.5, 0}, false, false},
        {"40 points sideways", -40, 3, {-26, 0}, true, false},
        {"100 points down", 0, 100, {0, 32}, true, false},
        {"30 points up", 2, -30, {0, -18}, false, true},
        {"20 points up", 0, -20, {0, -12}, false, false},
        {"a diagonal counts as vertical", -40, -40, {0, -24}, false, true},
        {"under the drag start", 8, 8, {0, 0}, false, false},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        showNotice(QStringLiteral("Texte"));
        dismissed = 0;
        banner.drag(row.h / 2, row.v / 2);
        banner.drag(row.h, row.v);
        EXPECT_EQ(banner.dragOffset(), row.following);
        banner.release(row.h, row.v);
        EXPECT_EQ(dismissed, row.dismisses ? 1 : 0);
        EXPECT_EQ(banner.expanded(), row.expands);
        EXPECT_EQ(banner.dragOffset(), QSizeF(0, 0));
    }

    // A press that never moved enough is a click, which the view turns into opening.
    showNotice(QStringLiteral("Texte"));
    banner.drag(3, 4);
    EXPECT_FALSE(banner.release(3, 4));
    EXPECT_EQ(dismissed, 0);
}

TEST_F(BannerTest, OnlyTheDominantAxisMovesAndReduceMotionKeepsTheCardInPlace)
{
    banner.drag(40, 10);
    banner.drag(10, 30);
    // The sideways part keeps what it had while the drag turned vertical.
    EXPECT_EQ(banner.dragOffset(), QSizeF(26, 18));
    EXPECT_EQ(banner.offsetX(), 26);

    banner.setReduceMotion(true);
    EXPECT_EQ(banner.offsetX(), 0);
    EXPECT_EQ(banner.offsetY(), 0);
    // The thresholds still apply to the pointer's own movement.
    banner.release(10, 30);
    EXPECT_EQ(dismissed, 1);
}

TEST_F(BannerTest, TheCountdownDismissesUnlessHeld)
{
    // Comes on screen: 5 s later it leaves.
    advance(4999ms);
    EXPECT_EQ(dismissed, 0);
    advance(1ms);
    EXPECT_EQ(dismissed, 1);

    // A drag holds it; let go without a dismissal, the 5 s start again from the release.
    showNotice(QStringLiteral("Deux"));
    dismissed = 0;
    advance(3s);
    banner.drag(0, -20);
    advance(10s);
    EXPECT_EQ(dismissed, 0);
    banner.release(0, -20);
    advance(4s);
    EXPECT_EQ(dismissed, 0);
    advance(1s);
    EXPECT_EQ(dismissed, 1);

    // Expanded, it never leaves on its own; collapsed again, it leaves 5 s later.
    showNotice(QStringLiteral("Trois"));
    dismissed = 0;
    banner.toggleExpanded();
    EXPECT_EQ(banner.expandActionName(), QStringLiteral("Réduire l’aperçu"));
    EXPECT_EQ(banner.previewLines(), 8);
    EXPECT_EQ(banner.cornerRadius(), 20);
    advance(60s);
    EXPECT_EQ(dismissed, 0);
    banner.toggleExpanded();
    EXPECT_EQ(banner.expandActionName(), QStringLiteral("Développer l’aperçu"));
    EXPECT_EQ(banner.previewLines(), 1);
    advance(5s);
    EXPECT_EQ(dismissed, 1);
}

TEST_F(BannerTest, EachNoticeGetsAFreshCard)
{
    banner.toggleExpanded();
    EXPECT_EQ(banner.avatar().initials, QStringLiteral("A"));
    const QUuid id = QUuid::createUuid();
    showNotice(QStringLiteral("Autre"), id);
    EXPECT_FALSE(banner.expanded());
    EXPECT_TRUE(banner.countdownRunning());

    // The same notice again changes nothing of its card.
    advance(3s);
    banner.show(
        ForegroundMessageBannerModel::Notice{id, QStringLiteral("alice martin"), QStringLiteral("Autre"), std::nullopt},
        [this] { ++opened; }, [this] { ++dismissed; });
    advance(2s);
    EXPECT_EQ(dismissed, 1);

    // Not arrived yet: it rises from 24 points below at 96 %, transparent.
    showNotice(QStringLiteral("Encore"));
    banner.show(std::nullopt, {}, {});
    EXPECT_FALSE(banner.shown());
    EXPECT_FALSE(banner.countdownRunning());
    banner.show(
        ForegroundMessageBannerModel::Notice{QUuid::createUuid(), QStringLiteral("Bob"), QString(), std::nullopt}, {},
        {});
    EXPECT_EQ(banner.offsetY(), 24);
    EXPECT_EQ(banner.scale(), 0.96);
    EXPECT_EQ(banner.opacity(), 0);
    banner.arrive();
    EXPECT_EQ(banner.offsetY(), 0);
    EXPECT_EQ(banner.opacity(), 1);
}

TEST_F(BannerTest, TheSendersPictureReachesTheViewOnlyAsASmallJpeg)
{
    const QByteArray png = encodedImage(900, 600, "png");
    const auto showWith = [&](std::optional<QByteArray> avatar) {
        banner.show(
            ForegroundMessageBannerModel::Notice{QUuid::createUuid(), QStringLiteral("Alice"), QString(), avatar}, {},
            {});
    };

    showWith(png);
    ASSERT_TRUE(banner.avatar().hasImage);
    const QString source = banner.avatar().image.toString();
    ASSERT_TRUE(source.startsWith(QStringLiteral("image://peer/")));
    // What the view draws is the small copy, never the sender's own bytes.
    zelvo::PeerImageProvider provider;
    QSize size;
    provider.requestImage(source.mid(13), &size, QSize());
    EXPECT_LE(std::max(size.width(), size.height()), 320);
    const auto small = zelvo::notificationPicture(png);
    ASSERT_TRUE(small);
    EXPECT_EQ(source, zelvo::AvatarPicture::of(small, QStringLiteral("Alice")).image.toString());

    for (const auto& unread : {std::optional<QByteArray>(QByteArray("<svg/>")), std::optional<QByteArray>()}) {
        showWith(unread);
        EXPECT_FALSE(banner.avatar().hasImage);
        EXPECT_EQ(banner.avatar().initials, QStringLiteral("A"));
    }
}

// The card rests on the composer's top edge at the trailing side and is no wider than it; with no
// composer it takes the area's bottom; a composer below the area leaves no inset. The composer's
// bounds are read only while a notice shows.
TEST_F(BannerTest, TheCardRestsOnTheComposerAndIsNoWiderThanIt)
{
    struct Case {
        const char* name;
        std::optional<QRectF> composer;
        qreal maxWidth;
        qreal bottomInset;
    };
    const QSizeF area(900, 640);
    const Case cases[] = {
        {"no composer", std::nullopt, 900, 0},
        {"composer at the bottom", QRectF(300, 580, 560, 48), 560, 60},
        {"composer grown taller", QRectF(300, 480, 560, 148), 560, 160},
        {"composer below the area", QRectF(300, 700, 560, 48), 560, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto placed = ForegroundMessageBannerModel::placement(area, c.composer);
        EXPECT_EQ(placed.maxWidth, c.maxWidth);
        EXPECT_EQ(placed.bottomInset, c.bottomInset);
    }
    int moves = 0;
    QObject::connect(&banner, &ForegroundMessageBannerModel::placementChanged, [&] { ++moves; });
    banner.setArea(area);
    banner.setComposer(QRectF(300, 580, 560, 48));
    EXPECT_EQ(banner.bottomInset(), 60);
    EXPECT_EQ(banner.maxWidth(), 560);
    EXPECT_EQ(moves, 2);
    banner.setComposer(QRectF());
    EXPECT_EQ(banner.maxWidth(), 900) << "an empty rectangle: no composer on show";
    banner.setComposer(QRectF(300, 580, 560, 48));
    banner.show(std::nullopt, {}, {});
    EXPECT_FALSE(banner.composerAnchor()) << "no notice, no anchor";
    EXPECT_EQ(banner.bottomInset(), 0);
}
