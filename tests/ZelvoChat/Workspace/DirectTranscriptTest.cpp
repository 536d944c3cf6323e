// The transcript of the direct pane as the running application shows it: Bob's profile composed
// as the entry point does (DesktopServices, the application object, its QML window) on the
// loopback relay, with Alice writing from her own device. The story goes through the real list:
// the end followed, the reader's place kept while scrolled up and while earlier pages come in, a
// quote that jumps, End, and the reads that reach Alice. And a conversation drawn: the picture is
// saved where ZELVO_SCREENSHOT_DIR says (tests/ZelvoChat/Workspace/conversation-screenshot.sh runs
// it under Xvfb for the user guide), else in a temporary folder.

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QImage>
#include <QQuickItem>
#include <QTest>
#include <iostream>
#include <nlohmann/json.hpp>

#include "ParlumeCore/Direct/RelayClient.h"
#include "ParlumeCore/Extras/MessageExtrasClient.h"
#include "ParlumeCore/Friends/FriendsClient.h"
#include "ZelvoChat/Bubble/BubbleLook.h"
#include "ZelvoChat/Bubble/BubbleReactions.h"
#include "ZelvoChat/Bubble/BubbleStateStore.h"
#include "ZelvoChat/Bubble/BubbleStickerEdges.h"
#include "ZelvoChat/Bubble/MessageTimestamp.h"
#include "ZelvoChat/Bubble/SelectableMessageLine.h"
#include "ZelvoChat/Composer/VoiceRecorder.h"
#include "ZelvoChat/Conversation/ConversationModel.h"
#include "ZelvoChat/DirectScreen/DirectPaneComposerArea.h"
#include "ZelvoChat/DirectScreen/DirectPaneDeletion.h"
#include "ZelvoChat/DirectScreen/DirectPaneMessagesAlert.h"
#include "ZelvoChat/DirectScreen/DirectPaneModel.h"
#include "ZelvoChat/DirectScreen/TranscriptPaneModel.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Stickers/InlineSticker.h"
#include "ZelvoChat/Transcript/MessageViewport.h"
#include "ZelvoChat/Transcript/PrivateMeetingNotesLinksModel.h"
#include "ZelvoChat/Transcript/TranscriptRowsModel.h"
#include "ZelvoChat/Workspace/ConversationList.h"
#include "ZelvoChat/Workspace/DesktopWorkspaceModel.h"
#include "ZelvoChat/Workspace/WorkspaceModel.h"
#include "relay/DirectRoutes.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/DesktopProfile.h"
#include "support/QuickItems.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"
#include "support/TranscriptListDriving.h"

using namespace parlume;
using namespace parlume::testing;
using namespace std::chrono_literals;

namespace {

QStringList warnings;

void recordWarning(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (message.startsWith(QLatin1String("This plugin does not support"))) return;
    if (type != QtDebugMsg && type != QtInfoMsg) warnings.append(message);
}

// The first item of that name the list draws, through the visual tree (pooled delegates are
// hidden and count as not drawn).
QQuickItem* drawnItem(QQuickItem* item, const QString& name)
{
    if (!item->isVisible() || item->opacity() == 0) return nullptr;
    if (item->objectName() == name) return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = drawnItem(child, name)) return found;
    return nullptr;
}

class DirectTranscriptTest : public ::testing::Test {
protected:
    DirectTranscriptTest() : previous(qInstallMessageHandler(recordWarning))
    {
        warnings.clear();
        enrolAsFriends(relay, relay.address(), a, b);
    }
    ~DirectTranscriptTest() override { qInstallMessageHandler(previous); }

    DesktopProfile& startBob()
    {
        bobs = std::make_unique<DesktopProfile>(b, accountOf(b, relay.address(), {a.contact()}), clock,
                                                QDateTime::fromSecsSinceEpoch(relay.now(), Qt::UTC));
        EXPECT_TRUE(processEventsUntil([&] { return bobs->directory().context().relayEvents().connected(); }));
        QQuickWindow& window = bobs->window();
        window.resize(900, 640);
        window.show();
        window.requestActivate();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        return *bobs;
    }

    QUuid aliceWrites(const QString& text, MessageEnvelope::TextOptions options = {})
    {
        const MessageEnvelope envelope = a.text(b, text, options);
        runTask(
            RelayClient(a.configurationWith(b, relay.address()), clock).send(envelope, {.lifetime = options.lifetime}));
        return envelope.id;
    }

    std::size_t readByBob()
    {
        return runTask(RelayClient(a.configurationWith(b, relay.address()), clock).receipts(0, true)).size();
    }

    zelvo::TranscriptPaneModel& content() { return *bobs->app().directPane()->content(); }
    zelvo::TranscriptRowsModel& rows() { return *content().rows(); }
    QQuickItem& list() { return driving.list(); }
    zelvo::MessageViewport& viewport() { return driving.viewport(); }
    // Waits for `condition` while the clock runs.
    bool until(const std::function<bool()>& condition)
    {
        return processEventsUntil([&] {
            clock.advance(50ms);
            return condition();
        });
    }
    // Saves Bob's window as `name` where ZELVO_SCREENSHOT_DIR says, else in a temporary folder.
    void saveWindow(const QString& name)
    {
        const QImage picture = bobs->window().grabWindow();
        ASSERT_FALSE(picture.isNull());
        QDir folder(qEnvironmentVariable("ZELVO_SCREENSHOT_DIR", QDir::temp().filePath(QStringLiteral("zelvo-shots"))));
        ASSERT_TRUE(folder.mkpath(QStringLiteral(".")));
        EXPECT_TRUE(picture.save(folder.filePath(name)));
    }
    // Lets the list lay out and the viewport's waits run out.
    // Lets the list lay out and the pane react, round after round. A frame is drawn in each round:
    // the list lays its rows out only when the window polishes before a frame, and on a loaded
    // machine the window's own frame may not come within the events drained.
    void settle()
    {
        for (int round = 0; round < 3; ++round) {
            drainEvents();
            (void)bobs->window().grabWindow();
            drainEvents();
            clock.advance(150ms);
        }
        drainEvents();
        (void)bobs->window().grabWindow();
        drainEvents();
    }
    // Bob's window open on Alice's conversation, longer than the pane shows, at its end.
    DesktopProfile& startBobOnAFullConversation()
    {
        for (int i = 0; i < 24; ++i)
            aliceWrites(
                QStringLiteral("Message numéro %1, assez long pour remplir une bonne part de la ligne.").arg(i));
        DesktopProfile& profile = startBob();
        profile.app().directPane()->openContact(0);
        EXPECT_TRUE(processEventsUntil([&] { return rows().rowCount() == 24; }));
        settle();
        return profile;
    }
    std::pair<QString, qreal> firstVisibleRow() { return driving.firstVisibleRow(); }
    void wheelUp() { driving.wheelUp(); }
    void press(int key) { driving.press(key); }

    const TestDevice a = alice();
    const TestDevice b = parlume::testing::bob();
    QtMessageHandler previous;
    TestRelay relay;
    ManualClock clock;
    std::unique_ptr<DesktopProfile> bobs;
    const TranscriptListDriving driving{
        [this]() -> QQuickWindow& { return bobs->window(); }, QStringLiteral("transcript"),
        [this]() -> zelvo::TranscriptRowsModel& { return rows(); }, [this] { settle(); }};
};

} // namespace

TEST_F(DirectTranscriptTest, FollowsTheEndKeepsTheReadersPlaceAndAcknowledgesWhatWasSeen)
{
    std::vector<QUuid> sent;
    for (int n = 1; n <= 60; ++n)
        sent.push_back(aliceWrites(QStringLiteral("Message %1 d’Alice, assez long pour remplir une ligne").arg(n)));
    DesktopProfile& profile = startBob();
    profile.app().directPane()->openContact(0);
    ASSERT_TRUE(processEventsUntil([&] {
        return rows().rowCount() == 24 && rows().rows().back().message->id == sent.back();
    })) << rows().rowCount();
    settle();
    EXPECT_TRUE(content().hasEarlier());
    EXPECT_TRUE(viewport().following());
    EXPECT_LE(viewport().distanceFromBottom(), 0.5);

    // At the end, a new message shows at the end and the list follows it.
    aliceWrites(QStringLiteral("Et un de plus"));
    ASSERT_TRUE(processEventsUntil([&] { return rows().rows().back().text == QStringLiteral("Et un de plus"); }));
    settle();
    EXPECT_LE(viewport().distanceFromBottom(), 0.5);

    // What Bob saw reaches Alice as read.
    settle();
    const std::int64_t last = rows().rows().back().seenSequence.value();
    ASSERT_TRUE(until([&] { return content().reads()->confirmed().contains(last); }));
    EXPECT_GE(readByBob(), 1u);

    // Scrolled up, Bob stays where he is when a message comes, which lands below the pane: past
    // the settling time it is neither seen nor acknowledged, nor read for the conversation being
    // in view.
    wheelUp();
    EXPECT_FALSE(viewport().following());
    const auto before = firstVisibleRow();
    const std::size_t readBefore = readByBob();
    aliceWrites(QStringLiteral("Pendant la lecture"));
    ASSERT_TRUE(processEventsUntil([&] { return rows().rows().back().text == QStringLiteral("Pendant la lecture"); }));
    settle();
    const auto after = firstVisibleRow();
    EXPECT_EQ(after.first, before.first);
    EXPECT_NEAR(after.second, before.second, 1);
    const std::int64_t below = rows().rows().back().seenSequence.value();
    EXPECT_FALSE(content().reads()->seen().contains(below));
    EXPECT_FALSE(content().reads()->confirmed().contains(below));
    settle();
    EXPECT_EQ(readByBob(), readBefore) << "what landed below Bob's reading went back as read";

    // Opened again, the conversation starts afresh at its end.
    profile.app().directPane()->close();
    profile.app().directPane()->openContact(0);
    settle();
    EXPECT_TRUE(viewport().following());
    EXPECT_LE(viewport().distanceFromBottom(), 0.5);

    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
}

TEST_F(DirectTranscriptTest, EarlierPagesKeepTheRowInPlaceQuotesJumpAndEndReturns)
{
    std::vector<QUuid> sent;
    for (int n = 1; n <= 100; ++n)
        sent.push_back(aliceWrites(QStringLiteral("Message %1 d’Alice").arg(n)));
    aliceWrites(QStringLiteral("Tu te souviens du deuxième ?"), {.replyTo = sent[1]});
    DesktopProfile& profile = startBob();
    profile.app().directPane()->openContact(0);
    // The relay gives the thread in pages: the newest message shows once all came in.
    ASSERT_TRUE(processEventsUntil([&] {
        return rows().rowCount() == 24 && rows().rows().back().text == QStringLiteral("Tu te souviens du deuxième ?");
    })) << rows().rowCount();
    settle();

    // Wheeling up brings the earlier page in above; the row on screen stays within a pixel.
    std::optional<std::pair<QString, qreal>> shownWhenLoading;
    QObject::connect(&rows(), &QAbstractItemModel::rowsAboutToBeInserted, &rows(), [&](const QModelIndex&, int first) {
        if (first == 0 && !shownWhenLoading) shownWhenLoading = firstVisibleRow();
    });
    for (int turn = 0; turn < 200 && rows().rowCount() == 24; ++turn)
        wheelUp();
    ASSERT_EQ(rows().rowCount(), 84) << "wheeling up never loaded the earlier page";
    EXPECT_FALSE(viewport().following());
    ASSERT_TRUE(shownWhenLoading);
    const auto frame = viewport().rowFrame(shownWhenLoading->first);
    ASSERT_TRUE(frame);
    EXPECT_NEAR(frame->top(), shownWhenLoading->second, 1);

    // End goes back to the newest row and follows it again.
    press(Qt::Key_End);
    EXPECT_TRUE(viewport().following());
    EXPECT_LE(viewport().distanceFromBottom(), 0.5);

    // A click on the quote brings the quoted message into view, reaching back past the page. The
    // list also keeps rows laid out beyond its edges: the quote clicked is one on screen.
    QQuickItem* quote = nullptr;
    std::function<void(QQuickItem*)> find = [&](QQuickItem* item) {
        const auto onScreen = [&] {
            const QRectF frame = item->mapRectToItem(&list(), QRectF(0, 0, item->width(), item->height()));
            return frame.top() >= 0 && frame.bottom() <= list().height();
        };
        if (item->objectName() == QLatin1String("quote") && item->isVisible() && item->height() > 0 && onScreen())
            quote = item;
        for (QQuickItem* child : item->childItems())
            find(child);
    };
    find(&list());
    ASSERT_TRUE(quote);
    QTest::mouseClick(&bobs->window(), Qt::LeftButton, Qt::NoModifier,
                      quote->mapToScene(QPointF(quote->width() / 2, quote->height() / 2)).toPoint());
    settle();
    const QString target =
        zelvo::TranscriptRowsModel::key({.kind = zelvo::TranscriptItem::Kind::message, .uuid = sent[1]});
    const auto quoted = viewport().rowFrame(target);
    ASSERT_TRUE(quoted) << "the quoted row is not laid out";
    EXPECT_GE(quoted->top(), 0);
    EXPECT_LE(quoted->bottom(), list().height());
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
}

// Once the conversation is read to its end, what Alice writes only adds its row at the end of the
// list Bob follows: no row leaves the top, none above is drawn again, the list stays at its end.
TEST_F(DirectTranscriptTest, AMessageAtTheEndOfALongConversationOnlyAddsItsRow)
{
    for (int n = 1; n <= 40; ++n)
        aliceWrites(QStringLiteral("Message %1 d’Alice").arg(n));
    DesktopProfile& profile = startBob();
    profile.app().directPane()->openContact(0);
    ASSERT_TRUE(processEventsUntil([&] {
        return rows().rowCount() == 24 && rows().rows().back().text == QStringLiteral("Message 40 d’Alice");
    })) << rows().rowCount();
    settle();
    ASSERT_TRUE(content().hasEarlier());
    const auto first = rows().rows().front().id;
    int removed = 0;
    std::vector<int> inserted;
    int changedAbove = 0;
    QObject::connect(&rows(), &QAbstractItemModel::rowsRemoved, &rows(), [&] { ++removed; });
    QObject::connect(&rows(), &QAbstractItemModel::rowsInserted, &rows(),
                     [&](const QModelIndex&, int from) { inserted.push_back(from); });
    QObject::connect(&rows(), &QAbstractItemModel::dataChanged, &rows(), [&](const QModelIndex& from) {
        // The row before the newest may join its group; every row above it stays as it was.
        if (from.row() < rows().rowCount() - 2) ++changedAbove;
    });
    for (int n = 1; n <= 3; ++n) {
        const QString text = QStringLiteral("Nouveau message %1").arg(n);
        aliceWrites(text);
        ASSERT_TRUE(processEventsUntil([&] { return rows().rows().back().text == text; }));
        settle();
    }
    EXPECT_EQ(removed, 0);
    EXPECT_EQ(inserted, (std::vector<int>{24, 25, 26}));
    EXPECT_EQ(changedAbove, 0);
    EXPECT_EQ(rows().rows().front().id, first);
    EXPECT_TRUE(viewport().following());
    EXPECT_LE(viewport().distanceFromBottom(), 0.5);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
}

TEST_F(DirectTranscriptTest, AConversationDrawn)
{
    // A Thursday evening's exchange, a few minutes apart: the relay stamps Alice's messages, Bob's
    // own clock his.
    relay.setNow(QDateTime(QDate(2026, 6, 11), QTime(18, 42), Qt::UTC).toSecsSinceEpoch());
    const auto minutesLater = [&](int minutes) {
        relay.advanceNow(minutes * 60);
        clock.advance(std::chrono::minutes(minutes));
    };
    const QUuid plan = aliceWrites(QStringLiteral("Salut ! Tu viens toujours samedi pour le pique-nique au parc ?"));
    minutesLater(1);
    aliceWrites(QStringLiteral("J’apporte la nappe et les fraises. Le plan : www.parc-exemple.fr/acces"));
    minutesLater(6);
    DesktopProfile& profile = startBob();
    zelvo::DirectPaneModel& pane = *profile.app().directPane();
    pane.openContact(0);
    ASSERT_TRUE(processEventsUntil([&] { return rows().rowCount() == 2; }));
    for (const QString& text : {QStringLiteral("Oui, avec plaisir ! Je prends le pain et le fromage."),
                                QStringLiteral("On se retrouve à midi devant l’entrée nord ?")}) {
        pane.setDraft(text);
        runTask(pane.sendNow());
        minutesLater(2);
    }
    minutesLater(3);
    aliceWrites(QStringLiteral("Parfait, à midi alors !"), {.replyTo = plan, .lifetime = MessageLifetime::oneHour});
    minutesLater(1);
    aliceWrites(QStringLiteral("Et s’il pleut, on se replie chez moi."), {.lifetime = MessageLifetime::oneMinute});
    ASSERT_TRUE(processEventsUntil([&] {
        return rows().rowCount() == 6 && rows().rows().back().text.startsWith("Et s");
    })) << rows().rowCount();
    settle();
    // Each message shows once, also those sent from here whose stored copy came back.
    QSet<QString> keys;
    for (const auto& row : rows().rows())
        keys.insert(zelvo::TranscriptRowsModel::key(row.id));
    EXPECT_EQ(keys.size(), 6);
    saveWindow(QStringLiteral("conversation.png"));
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
}

// The header hides the rows scrolled beneath it: its picture stays the same as they move.
TEST_F(DirectTranscriptTest, TheHeaderHidesTheRowsPassingUnderIt)
{
    DesktopProfile& profile = startBobOnAFullConversation();
    QQuickWindow& window = profile.window();
    QQuickItem* header = drawnItem(window.contentItem(), QStringLiteral("conversationHeader"));
    ASSERT_TRUE(header);
    const QRect band = header->mapRectToScene(QRectF(0, 0, header->width(), header->height())).toAlignedRect();
    const auto headerPicture = [&] { return window.grabWindow().copy(band); };
    const QImage before = headerPicture();
    const qreal contentY = list().property("contentY").toReal();
    wheelUp();
    ASSERT_NE(list().property("contentY").toReal(), contentY);
    EXPECT_TRUE(headerPicture() == before) << "the rows under the header show through it";
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
}

// A send's error line sits below the transcript's last bubble, never over it.
TEST_F(DirectTranscriptTest, TheErrorLineSitsUnderTheTranscript)
{
    DesktopProfile& profile = startBobOnAFullConversation();
    zelvo::DirectPaneModel& pane = *profile.app().directPane();
    relay.failNext("POST", "/v1/messages", 400);
    pane.setDraft(QStringLiteral("Refusé"));
    runTask(pane.sendNow());
    ASSERT_TRUE(pane.showsError());
    settle();
    QQuickItem* error = drawnItem(profile.window().contentItem(), QStringLiteral("sendError"));
    ASSERT_TRUE(error);
    const qreal errorTop = error->mapToScene(QPointF(0, 0)).y();
    const qreal transcriptBottom = list().mapToScene(QPointF(0, list().height())).y();
    EXPECT_LE(transcriptBottom, errorTop);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
}

// Every text variant a bubble draws, as Bob sees them: plain text, a link, a reply with its quote,
// a forwarded text with its label, one emoji drawn large outside the fill (its time in a dark
// capsule), the same emoji forwarded, and ephemeral texts.
TEST_F(DirectTranscriptTest, EveryTextVariantDrawn)
{
    relay.setNow(QDateTime(QDate(2026, 6, 12), QTime(9, 15), Qt::UTC).toSecsSinceEpoch());
    const auto minutesLater = [&](int minutes) {
        relay.advanceNow(minutes * 60);
        clock.advance(std::chrono::minutes(minutes));
    };
    const QUuid question = aliceWrites(QStringLiteral("Tu as vu le programme du festival ?"));
    minutesLater(1);
    aliceWrites(QStringLiteral("Tout est là : https://festival-exemple.fr/programme"));
    minutesLater(1);
    aliceWrites(QStringLiteral("Le concert de samedi commence à 21 h, on y va ensemble ?"),
                {.forwardedAuthor = QStringLiteral("Chloé")});
    minutesLater(1);
    aliceWrites(QStringLiteral("🎉"));
    minutesLater(1);
    aliceWrites(QStringLiteral("Oui, carrément !"), {.replyTo = question, .lifetime = MessageLifetime::oneHour});
    minutesLater(1);
    aliceWrites(QStringLiteral("🎶"), {.forwardedAuthor = QStringLiteral("Chloé")});
    minutesLater(1);
    // Three stickers: the first two hang beside the bubble, the third stays in the text.
    const zelvo::InlineSticker& leading = zelvo::InlineSticker::featured().at(1);
    const zelvo::InlineSticker& trailing = zelvo::InlineSticker::featured().at(2);
    const zelvo::InlineSticker& sticker = zelvo::InlineSticker::featured().at(0);
    aliceWrites(QStringLiteral("À samedi ") + leading.encodedText() + QLatin1Char(' ') + trailing.encodedText() +
                QLatin1Char(' ') + sticker.encodedText());
    minutesLater(1);
    aliceWrites(QStringLiteral("Le code du vestiaire : 4512"), {.lifetime = MessageLifetime::oneMinute});
    DesktopProfile& profile = startBob();
    profile.app().directPane()->openContact(0);
    ASSERT_TRUE(processEventsUntil([&] { return rows().rowCount() == 8; })) << rows().rowCount();
    settle();

    // The emoji alone is drawn large and bare, its time in the capsule; the forwarded ones say so.
    int large = 0, labels = 0, capsules = 0;
    const std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
        if (!item->isVisible()) return;
        const QString name = item->objectName();
        if (name == QLatin1String("single-emoji")) ++large;
        if (name == QLatin1String("forwardedLabel")) {
            ++labels;
            EXPECT_EQ(item->property("text").toString(), QStringLiteral("↪ Transféré de Chloé"));
        }
        if (name == QLatin1String("mediaTimestamp")) ++capsules;
        for (QQuickItem* child : item->childItems())
            walk(child);
    };
    walk(&list());
    EXPECT_EQ(large, 2);
    EXPECT_EQ(labels, 2);
    EXPECT_EQ(capsules, 2);

    // The inline sticker is drawn as its picture, one unit of the text, and copies as itself.
    const std::function<QQuickItem*(QQuickItem*)> lastText = [&](QQuickItem* item) -> QQuickItem* {
        QQuickItem* found = nullptr;
        if (item->isVisible() && item->objectName() == QLatin1String("bubbleText") &&
            item->property("text").toString().startsWith(QStringLiteral("À samedi")))
            found = item;
        for (QQuickItem* child : item->childItems())
            if (QQuickItem* inner = lastText(child)) found = inner;
        return found;
    };
    QQuickItem* stickerText = lastText(&list());
    ASSERT_TRUE(stickerText);
    EXPECT_EQ(stickerText->property("text").toString(), QStringLiteral("À samedi \uFFFC"));
    auto* line = stickerText->findChild<zelvo::SelectableMessageLine*>(QStringLiteral("messageLine"));
    ASSERT_TRUE(line);
    EXPECT_EQ(line->excerptText(9, 10), sticker.encodedText());
    QQuickItem* bubble = stickerText;
    while (bubble && !bubble->findChild<QQuickItem*>(QStringLiteral("trailingSticker"), Qt::FindDirectChildrenOnly))
        bubble = bubble->parentItem();
    ASSERT_TRUE(bubble);
    for (const auto& [side, hanging] :
         {std::pair{"leadingSticker", &leading}, std::pair{"trailingSticker", &trailing}}) {
        auto* edge = bubble->findChild<QQuickItem*>(QString::fromLatin1(side), Qt::FindDirectChildrenOnly);
        ASSERT_TRUE(edge) << side;
        EXPECT_TRUE(edge->isVisible()) << side;
        EXPECT_TRUE(edge->property("source").toUrl().toString().contains(hanging->id)) << side;
        EXPECT_EQ(edge->property("name").toString(), hanging->name) << side;
    }
    // They lean as the transcript scrolls, from where their place beside the bubble sits in it (not
    // where their own lean moved them): the bubble is near the bottom, so they lean away from rest.
    for (const char* side : {"leadingSticker", "trailingSticker"}) {
        auto* edge = bubble->findChild<QQuickItem*>(QString::fromLatin1(side), Qt::FindDirectChildrenOnly);
        auto* viewport = edge->property("viewport").value<QQuickItem*>();
        ASSERT_TRUE(viewport) << side << " hangs outside the transcript's viewport";
        const QPointF place(edge->x(), edge->y() + edge->height() / 2);
        const double d =
            zelvo::StickerMotionEffect::displacement(bubble->mapToItem(viewport, place).y(), viewport->height());
        EXPECT_NE(d, 0) << side << " does not lean near the bottom of the transcript";
        EXPECT_DOUBLE_EQ(edge->property("displacement").toDouble(), d) << side;
        EXPECT_NEAR(edge->rotation(), d * 1.6, 1e-9) << side;
        const QPointF centre(edge->width() / 2, edge->height() / 2);
        const QPointF drawn = edge->mapToScene(centre) - bubble->mapToScene(QPointF(edge->x(), edge->y()) + centre);
        EXPECT_NEAR(drawn.x(), d * 8, 1e-3) << side;
        EXPECT_NEAR(drawn.y(), d * -3, 1e-3) << side;
    }

    saveWindow(QStringLiteral("message-variants.png"));
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
}

// Outside the fill (a big emoji), the forwarded line stands on what lies behind the transcript:
// white in a dark capsule over the conversation's wallpaper, the colour scheme's own when none is
// chosen. Inside the fill it keeps the bubble's text colour, faded.
TEST_F(DirectTranscriptTest, AForwardedLineOverAWallpaperSitsInACapsule)
{
    relay.setNow(QDateTime(QDate(2026, 6, 12), QTime(9, 15), Qt::UTC).toSecsSinceEpoch());
    aliceWrites(QStringLiteral("Regarde ce que Chloé m’a envoyé :"), {.forwardedAuthor = QStringLiteral("Chloé")});
    aliceWrites(QStringLiteral("🌊"), {.forwardedAuthor = QStringLiteral("Chloé")});
    DesktopProfile& profile = startBob();
    const auto setWallpaper = [&](std::optional<QString> name) {
        profile.directory().presentations().updatePresentation(a.id,
                                                               [&](zelvo::ChatPresentation& p) { p.wallpaper = name; });
    };
    setWallpaper(QStringLiteral("lagon"));
    profile.app().directPane()->openContact(0);
    ASSERT_TRUE(processEventsUntil([&] { return rows().rowCount() == 2; })) << rows().rowCount();
    settle();

    struct Line {
        QColor color;
        double opacity = 0;
        bool capsule = false;
    };
    const auto lines = [&] {
        std::vector<Line> found;
        const std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
            if (!item->isVisible()) return;
            if (item->objectName() == QLatin1String("forwardedLabel")) {
                bool capsule = false;
                for (QQuickItem* sibling : item->parentItem()->childItems())
                    if (sibling->objectName() == QLatin1String("forwardedCapsule")) capsule = sibling->isVisible();
                found.push_back({item->property("color").value<QColor>(), item->opacity(), capsule});
            }
            for (QQuickItem* child : item->childItems())
                walk(child);
        };
        walk(&list());
        return found;
    };
    const QColor textColor =
        rows().data(rows().index(0), zelvo::TranscriptRowsModel::BubbleRole).value<zelvo::BubbleLook>().textColor;
    std::vector<Line> shown = lines();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].color, textColor);
    EXPECT_DOUBLE_EQ(shown[0].opacity, 0.84);
    EXPECT_FALSE(shown[0].capsule);
    EXPECT_EQ(shown[1].color, QColor(Qt::white));
    EXPECT_TRUE(shown[1].capsule);
    saveWindow(QStringLiteral("message-variants-wallpaper.png"));

    // No wallpaper chosen is the colour scheme's own behind the transcript: still a capsule.
    setWallpaper(std::nullopt);
    settle();
    shown = lines();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_TRUE(shown[1].capsule);
    EXPECT_EQ(shown[1].color, QColor(Qt::white));
    EXPECT_EQ(shown[0].color, textColor);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
}

// Reactions on both sides of an exchange, drawn for the user guide: Alice reacts to Bob's messages and
// to her own, Bob to hers, twice with one emoji on one of them.
TEST_F(DirectTranscriptTest, ReactionsDrawnOnBothSides)
{
    relay.setNow(QDateTime(QDate(2026, 6, 12), QTime(9, 15), Qt::UTC).toSecsSinceEpoch());
    const QUuid invitation = aliceWrites(QStringLiteral("Je fête mon anniversaire samedi, tu viens ?"));
    DesktopProfile& profile = startBob();
    zelvo::DirectPaneModel& pane = *profile.app().directPane();
    pane.openContact(0);
    ASSERT_TRUE(processEventsUntil([&] { return rows().rowCount() == 1; }));
    pane.setDraft(QStringLiteral("Évidemment ! J’apporte un gâteau au chocolat."));
    runTask(pane.sendNow());
    const QUuid news = aliceWrites(QStringLiteral("Génial, on sera une dizaine."));
    ASSERT_TRUE(until([&] { return rows().rowCount() == 3; }));
    const QUuid cake = rows().rows()[1].message->id;

    // Alice's reactions, sealed for the two of them.
    const auto aliceReacts = [&](const QUuid& message, parlume::MessageReactions::TimesByEmoji times, QString added) {
        const QString text = parlume::MessageReactions::Selection::fromTimesByEmoji(times, added).encodedText();
        runTask(parlume::MessageExtrasClient(a.configurationWith(b, relay.address()))
                    .send(text, parlume::MessageExtra::Kind::reaction, message, {b.member(), a.member()}, a.identity));
    };
    const std::int64_t t = relay.now();
    aliceReacts(cake, {{QStringLiteral("😍"), {t}}, {QStringLiteral("🎂"), {t, t + 1, t + 2}}}, QStringLiteral("🎂"));
    aliceReacts(invitation, {{QStringLiteral("🎉"), {t}}}, QStringLiteral("🎉"));
    // Bob's: twice the same on the invitation, once on the news.
    const auto bobReacts = [&](const QUuid& message, const QString& emoji) {
        for (const auto& row : rows().rows())
            if (row.message && row.message->id == message)
                content().reactions()->find(zelvo::TranscriptRowsModel::key(row.id))->add(emoji);
    };
    bobReacts(invitation, QStringLiteral("❤️"));
    settle();
    bobReacts(invitation, QStringLiteral("❤️"));
    settle();
    bobReacts(news, QStringLiteral("👍🏿"));
    ASSERT_TRUE(until([&] {
        int piles = 0;
        for (const auto& row : rows().rows())
            if (const auto* r = content().reactions()->find(zelvo::TranscriptRowsModel::key(row.id)))
                piles += int(r->cells()->cells().size());
        return piles == 5;
    }));
    // The stamps have played.
    clock.advance(std::chrono::seconds(3));
    settle();
    QTest::qWait(0);
    const QImage picture = bobs->window().grabWindow();
    ASSERT_FALSE(picture.isNull());
    QDir folder(qEnvironmentVariable("ZELVO_SCREENSHOT_DIR", QDir::temp().filePath(QStringLiteral("zelvo-shots"))));
    ASSERT_TRUE(folder.mkpath(QStringLiteral(".")));
    EXPECT_TRUE(picture.save(folder.filePath(QStringLiteral("reactions.png"))));
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
}

// An own message as its receipts arrive: a clock while the relay has not taken it, one tick once
// it has, two ticks once Alice's device has it, and two ticks in the read tint once she read it.
TEST_F(DirectTranscriptTest, AnOwnMessageGoesFromTheClockToTicksAndTheReadTint)
{
    DesktopProfile& profile = startBob();
    zelvo::DirectPaneModel& pane = *profile.app().directPane();
    pane.openContact(0);
    settle();
    relay.holdNext("POST", "/v1/messages", TestRelay::HoldPoint::unstored);
    pane.setDraft(QStringLiteral("J’arrive dans dix minutes."));
    Started<void> sending(pane.sendNow());

    const auto shown = [&] {
        return rows().rowCount() == 1 ? rows().timestamp(rows().rows().front()) : zelvo::BubbleTimestamp{};
    };
    const auto item = [&](const char* name) { return drawnItem(&list(), QString::fromLatin1(name)) != nullptr; };
    ASSERT_TRUE(until([&] { return shown().sending; }));
    settle();
    EXPECT_TRUE(item("sendingClock"));
    EXPECT_FALSE(item("receiptTicks"));
    EXPECT_EQ(shown().spoken, QStringLiteral("Envoi en cours"));

    ASSERT_TRUE(processEventsUntil([&] { return relay.heldRequests() == 1; }));
    relay.release();
    // The relay dropped the held send: the one resend takes it, after its pause.
    ASSERT_TRUE(until([&] { return sending.done(); }));
    sending.finish();
    // Only the dropped attempt's failure was logged.
    EXPECT_EQ(warnings.size(), 1) << warnings.join(QLatin1Char('\n')).toStdString();
    warnings.clear();
    struct Step {
        const char* what;
        std::function<void(std::int64_t)> receipt;
        bool doubleTick;
        bool tinted;
        QString label;
    };
    const auto receipts = [&](bool read) {
        return [this, read](std::int64_t sequence) {
            runTask(RelayClient(a.configurationWith(b, relay.address()), clock).sendReceipts({sequence}, read));
        };
    };
    const std::vector<Step> steps = {
        {"taken by the relay", {}, false, false, QStringLiteral("Envoyé")},
        {"on Alice's device", receipts(false), true, false, QStringLiteral("Distribué")},
        {"read by Alice", receipts(true), true, true, QStringLiteral("Lu")},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // Alice acknowledges the sequence the relay gave the message, as she received it: Bob's row
        // learns it only from his next poll, which may come after the ticks showed "Envoyé".
        if (step.receipt) step.receipt(relay.seeding().storedMessages(a.id, b.id).back().sequence);
        ASSERT_TRUE(until([&] { return shown().ticks && shown().tickLabel == step.label; }))
            << shown().tickLabel.toStdString();
        EXPECT_FALSE(shown().sending);
        EXPECT_EQ(shown().doubleTick, step.doubleTick);
        EXPECT_EQ(shown().tinted, step.tinted);
        settle();
        EXPECT_TRUE(item("receiptTicks"));
        EXPECT_FALSE(item("sendingClock"));
    }
    EXPECT_EQ(shown().tint, zelvo::MessageTimestamp::readTintColor());

    // The pointer on the ticks shows what they say, and leaving them hides it.
    QQuickItem* ticks = drawnItem(&list(), QStringLiteral("receiptTicks"));
    ASSERT_TRUE(ticks);
    const auto tip = [&] {
        for (QObject* object : qmlEngine(ticks)->findChildren<QObject*>())
            if (object->inherits("QQuickToolTip") && object->property("visible").toBool())
                return object->property("text").toString();
        return QString();
    };
    QQuickWindow& window = bobs->window();
    window.grabWindow();
    const QPoint onTicks = ticks->mapToScene({ticks->width() / 2, ticks->height() / 2}).toPoint();
    QTest::mouseMove(&window, onTicks - QPoint(0, 40));
    QTest::mouseMove(&window, onTicks);
    ASSERT_TRUE(processEventsUntil([&] { return tip() == QStringLiteral("Lu"); })) << tip().toStdString();
    QTest::mouseMove(&window, onTicks - QPoint(0, 40));
    EXPECT_TRUE(processEventsUntil([&] { return tip().isEmpty(); })) << tip().toStdString();
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
}

// The pointer over a bubble shows its actions; a click on it bounces it and makes its message the
// one the next message answers, a second click undoes that; the reply action does the same.
TEST_F(DirectTranscriptTest, HoverShowsTheActionsAndAClickRepliesWithABounce)
{
    const QUuid question = aliceWrites(QStringLiteral("Tu as pensé aux billets ?"));
    DesktopProfile& profile = startBob();
    profile.app().directPane()->openContact(0);
    ASSERT_TRUE(processEventsUntil([&] { return rows().rowCount() == 1; }));
    settle();
    ASSERT_EQ(profile.directory().conversationModels().models().size(), 1u);
    zelvo::ConversationModel& model = *profile.directory().conversationModels().models().begin()->second;
    const QString key = zelvo::TranscriptRowsModel::key(rows().rows().front().id);
    zelvo::BubbleState* state = content().bubbles()->find(key);
    ASSERT_TRUE(state);
    QQuickItem* frame = drawnItem(&list(), QStringLiteral("bubbleFrame"));
    ASSERT_TRUE(frame);
    // The actions are in the bubble, hidden until the pointer comes.
    QQuickItem* actions = frame->parentItem()->findChild<QQuickItem*>(QStringLiteral("hoverActions"));
    ASSERT_TRUE(actions);
    QQuickWindow& window = bobs->window();
    const auto centre = [](QQuickItem* item) {
        return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    };

    EXPECT_EQ(actions->opacity(), 0);
    QTest::mouseMove(&window, centre(frame));
    ASSERT_TRUE(processEventsUntil([&] { return state->hovering(); }));
    settle();
    EXPECT_EQ(actions->opacity(), 1) << "the actions show while the pointer is over the bubble";
    EXPECT_TRUE(actions->isEnabled());

    QTest::mouseClick(&window, Qt::LeftButton, {}, centre(frame));
    ASSERT_TRUE(processEventsUntil([&] { return model.state().replyTo == question; }));
    EXPECT_EQ(state->bounceRevision(), 1);
    QTest::mouseClick(&window, Qt::LeftButton, {}, centre(frame));
    ASSERT_TRUE(processEventsUntil([&] { return !model.state().replyTo; })) << "a second press undoes the reply";
    EXPECT_EQ(state->bounceRevision(), 2);
    // The bubble's corners are cut: a click just inside its frame's corner misses it.
    QTest::mouseClick(&window, Qt::LeftButton, {}, frame->mapToScene(QPointF(2, 2)).toPoint());
    settle();
    EXPECT_FALSE(model.state().replyTo);
    EXPECT_EQ(state->bounceRevision(), 2);

    QQuickItem* reply = drawnItem(actions, QStringLiteral("replyAction"));
    ASSERT_TRUE(reply);
    QTest::mouseMove(&window, centre(frame));
    settle();
    QTest::mouseMove(&window, centre(reply));
    settle();
    QTest::mouseClick(&window, Qt::LeftButton, {}, centre(reply));
    ASSERT_TRUE(processEventsUntil([&] { return model.state().replyTo == question; }));
    EXPECT_EQ(state->bounceRevision(), 2) << "the action replies without a press";

    QTest::mouseMove(&window, QPoint(window.width() - 2, window.height() - 2));
    ASSERT_TRUE(processEventsUntil([&] { return !state->hovering(); }));
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
}

// The open conversation follows the relay only while the application is in front: hidden to the
// tray or minimised, it stops; shown again, what came meanwhile comes in.
TEST_F(DirectTranscriptTest, PollsOnlyWhileTheWindowShows)
{
    DesktopProfile& profile = startBob();
    zelvo::DirectPaneModel& pane = *profile.app().directPane();
    pane.openContact(0);
    EXPECT_TRUE(pane.polling());
    struct Case {
        const char* what;
        std::function<void(QQuickWindow&)> leave;
    };
    const std::vector<Case> cases = {
        {"hidden", [](QQuickWindow& window) { window.hide(); }},
        {"minimised", [](QQuickWindow& window) { window.showMinimized(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.leave(bobs->window());
        ASSERT_TRUE(processEventsUntil([&] { return !pane.polling(); }));
        bobs->window().showNormal();
        ASSERT_TRUE(processEventsUntil([&] { return pane.polling(); }));
    }
    aliceWrites(QStringLiteral("De retour ?"));
    EXPECT_TRUE(processEventsUntil([&] { return rows().rowCount() == 1; }));
    pane.close();
    EXPECT_FALSE(pane.polling());
}

// The header names the contact; its avatar and its title open the conversation's settings.
TEST_F(DirectTranscriptTest, TheHeaderOpensTheConversationSettings)
{
    DesktopProfile& profile = startBob();
    profile.app().directPane()->openContact(0);
    settle();
    for (const char* name : {"conversationTitle", "conversationAvatar"}) {
        SCOPED_TRACE(name);
        auto* button = bobs->window().findChild<QQuickItem*>(QLatin1String(name));
        ASSERT_TRUE(button);
        EXPECT_TRUE(button->isVisible());
        QTest::mouseClick(&bobs->window(), Qt::LeftButton, Qt::NoModifier,
                          button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
        ASSERT_TRUE(processEventsUntil([&] { return profile.app().workspace()->layout()->showsDirectSettings(); }));
        profile.root().panels().closePanel();
        ASSERT_TRUE(processEventsUntil([&] { return !profile.app().workspace()->layout()->showsDirectSettings(); }));
        settle();
    }
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
}

// Alice ends the friendship: Bob's open conversation keeps its history and its poll, the archived
// notice stands where the composer was, and nothing tells Alice that Bob types. Opened again from
// the selection, as the sidebar's archived row does, it shows the same way. The picture is saved
// beside the conversation's.
TEST_F(DirectTranscriptTest, AStoppedConversationKeepsItsHistoryReadOnly)
{
    relay.setNow(QDateTime(QDate(2026, 6, 14), QTime(21, 7), Qt::UTC).toSecsSinceEpoch());
    aliceWrites(QStringLiteral("Je pars, prends soin de toi."));
    DesktopProfile& profile = startBob();
    zelvo::DirectPaneModel& pane = *profile.app().directPane();
    pane.openContact(0);
    ASSERT_TRUE(processEventsUntil([&] { return rows().rowCount() == 1; }));
    runTask(FriendsClient(a.configuration(relay.address())).control(FriendsClient::Control::remove, b.id));
    runTask(profile.directory().access().refreshAccount());
    ASSERT_TRUE(until([&] { return pane.area()->stopped(); }));
    const auto typingPosts = [&] {
        std::size_t posts = 0;
        for (const auto& request : relay.requests())
            if (request.path.find("typing") != std::string::npos) ++posts;
        return posts;
    };
    for (const char* how : {"left open", "opened again"}) {
        SCOPED_TRACE(how);
        if (std::string_view(how) == "opened again") {
            profile.root().setSelection(std::nullopt);
            ASSERT_FALSE(pane.isOpen());
            profile.root().setSelection(a.id);
            ASSERT_TRUE(processEventsUntil([&] { return pane.isOpen() && rows().rowCount() == 1; }));
        }
        settle();
        EXPECT_TRUE(pane.area()->stopped());
        EXPECT_TRUE(pane.polling());
        EXPECT_EQ(rows().rowCount(), 1);
        auto* notice = bobs->window().findChild<QQuickItem*>(QStringLiteral("stoppedNotice"));
        ASSERT_TRUE(notice);
        EXPECT_TRUE(notice->isVisible());
        EXPECT_TRUE(shown(&bobs->window(), QStringLiteral("Conversation archivée. L’historique reste disponible.")));
        for (const char* name : {"composer", "wizzButton"}) {
            auto* item = bobs->window().findChild<QQuickItem*>(QLatin1String(name));
            ASSERT_TRUE(item) << name;
            EXPECT_FALSE(item->isVisible()) << name;
        }
        EXPECT_FALSE(bobs->window().findChild<QQuickItem*>(QStringLiteral("conversationTyping"))->isVisible());
        if (std::string_view(how) == "left open") {
            saveWindow(QStringLiteral("conversation-stopped.png"));
        }
        const std::size_t before = typingPosts();
        pane.reportTyping(true);
        settle();
        EXPECT_EQ(typingPosts(), before);
    }
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
}

// A side panel or the preferences over the pane disable it: Alice is told Bob stopped typing, and
// a recording in progress is held, not thrown away; back on the pane, it is there as it was, and
// the poll never stopped.
TEST_F(DirectTranscriptTest, ACoveredPaneHoldsTheRecordingAndStopsTyping)
{
    DesktopProfile& profile = startBob();
    zelvo::DirectPaneModel& pane = *profile.app().directPane();
    pane.openContact(0);
    settle();
    struct Case {
        const char* what;
        std::function<void()> cover;
        std::function<void()> uncover;
    };
    const std::vector<Case> cases = {
        {"the conversation's settings", [&] { profile.root().panels().openSettings(a.id); },
         [&] { profile.root().panels().closePanel(); }},
        {"the preferences", [&] { profile.root().covers().setShowPreferences(true); },
         [&] { profile.root().covers().setShowPreferences(false); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pane.recorder()->toggle();
        ASSERT_TRUE(processEventsUntil([&] { return pane.recorder()->recording(); }))
            << pane.recorder()->active() << pane.recorder()->preparing() << pane.recorder()->handsFree() << " "
            << pane.error().toStdString();
        pane.setDraft(QStringLiteral("J’arrive"));
        ASSERT_TRUE(
            processEventsUntil([&] { return profile.directory().context().relayEvents().draft().has_value(); }));
        c.cover();
        ASSERT_TRUE(processEventsUntil([&] { return !pane.enabled(); }));
        EXPECT_TRUE(pane.recorder()->active());
        EXPECT_TRUE(pane.recorder()->paused());
        EXPECT_FALSE(profile.directory().context().relayEvents().draft().has_value());
        EXPECT_TRUE(pane.polling());
        c.uncover();
        ASSERT_TRUE(processEventsUntil([&] { return pane.enabled(); }));
        EXPECT_TRUE(pane.recorder()->paused());
        pane.recorder()->reset();
        pane.setDraft({});
    }
    // Another conversation starts without the recording of the one that was open.
    pane.recorder()->toggle();
    pane.close();
    EXPECT_FALSE(pane.recorder()->active());
}

// Bob deletes three of his messages for everyone through the confirmation: they go one after the
// other in their order, also past the one the relay says expired, whose failure the « Messages »
// alert shows until « OK ». Dismissed, the confirmation deletes nothing.
TEST_F(DirectTranscriptTest, TheDeletionConfirmationAndTheMessagesAlert)
{
    DesktopProfile& profile = startBob();
    zelvo::DirectPaneModel& pane = *profile.app().directPane();
    pane.openContact(0);
    for (const char* text : {"un", "deux", "trois"}) {
        pane.setDraft(QString::fromUtf8(text));
        runTask(pane.sendNow());
    }
    const auto model = profile.directory().conversationModels().model(*profile.directory().names().activeContact(a.id));
    ASSERT_TRUE(until([&] { return model->state().messages.size() == 3; }));
    std::vector<QUuid> ids;
    for (const auto& message : model->state().messages)
        ids.push_back(message.id);
    const auto deletions = [&] {
        std::vector<QUuid> asked;
        for (const auto& request : relay.requests())
            if (request.method == "POST" && request.path == "/v1/message-changes")
                asked.push_back(QUuid::fromString(
                    QString::fromStdString(nlohmann::json::parse(request.body).value("id", std::string()))));
        return asked;
    };

    // A row of Alice's offers no deletion; one of Bob's asks for its message.
    aliceWrites(QStringLiteral("et moi ?"));
    ASSERT_TRUE(until([&] { return rows().rowCount() == 4; }));
    const auto rowOf = [&](bool outgoing) {
        const auto& all = rows().rows();
        return int(std::find_if(all.begin(), all.end(), [&](const auto& r) { return r.outgoing == outgoing; }) -
                   all.begin());
    };
    pane.deletion()->askRow(rowOf(false));
    EXPECT_FALSE(pane.deletion()->shown());
    pane.deletion()->askRow(rowOf(true));
    ASSERT_EQ(pane.deletion()->messages(), (std::vector<QUuid>{ids[0]}));
    settle();
    ASSERT_TRUE(shown(&bobs->window(), QStringLiteral("Supprimer ce message pour tout le monde ?")));
    QTest::keyClick(&bobs->window(), Qt::Key_Escape);
    ASSERT_TRUE(processEventsUntil([&] { return !pane.deletion()->shown(); }));
    settle();
    EXPECT_TRUE(deletions().empty());

    relay.failNext("POST", "/v1/message-changes", 410);
    pane.deletion()->ask({ids[1], ids[0], ids[2]});
    settle();
    ASSERT_TRUE(click(&bobs->window(), QStringLiteral("Supprimer pour tout le monde")));
    ASSERT_TRUE(until([&] { return deletions().size() == 3 && model->state().messages.size() == 2; }));
    EXPECT_EQ(deletions(), (std::vector<QUuid>{ids[1], ids[0], ids[2]}));
    EXPECT_EQ(model->state().messages.front().id, ids[1]);
    ASSERT_TRUE(processEventsUntil([&] { return pane.messagesAlert()->shown(); }));
    settle();
    EXPECT_TRUE(shown(&bobs->window(), QStringLiteral("Ce message a expiré.")));
    ASSERT_TRUE(click(&bobs->window(), QStringLiteral("OK")));
    ASSERT_TRUE(processEventsUntil([&] { return !pane.messagesAlert()->shown(); }));
    EXPECT_FALSE(model->lifetimes().timerError());
    settle();
    EXPECT_FALSE(shown(&bobs->window(), QStringLiteral("Ce message a expiré.")));
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
}

// The notes Bob kept of his calls with Alice show as links above the typing line, oldest first,
// each opening its own text; a note whose time is up goes, and its open sheet with it.
TEST_F(DirectTranscriptTest, PrivateMeetingNotesOpenFromTheirLinksUntilTheyExpire)
{
    DesktopProfile& profile = startBob();
    zelvo::DirectPaneModel& pane = *profile.app().directPane();
    pane.openContact(0);
    settle();
    auto* column = bobs->window().findChild<QQuickItem*>(QStringLiteral("meetingNotesLinks"));
    ASSERT_TRUE(column);
    const auto links = [&] {
        std::vector<QQuickItem*> shownLinks;
        for (QQuickItem* item : column->childItems())
            if (item->isVisible() && item->objectName() == QLatin1String("meetingNotesLink"))
                shownLinks.push_back(item);
        return shownLinks;
    };
    EXPECT_TRUE(links().empty());
    EXPECT_FALSE(column->isVisible());
    profile.directory().meetingNotes().addPrivateMeetingNote(QStringLiteral("Budget validé"), a.id,
                                                             MessageLifetime::oneMinute);
    clock.advance(10s);
    profile.directory().meetingNotes().addPrivateMeetingNote(QStringLiteral("Pique-nique samedi"), a.id,
                                                             MessageLifetime::oneHour);
    settle();
    ASSERT_EQ(links().size(), 2u);
    for (QQuickItem* link : links())
        EXPECT_EQ(link->property("text").toString(), QStringLiteral("Notes de la réunion · privées"));
    for (const auto& [place, text] : {std::pair{1, "Pique-nique samedi"}, std::pair{0, "Budget validé"}}) {
        QTest::mouseClick(&bobs->window(), Qt::LeftButton, Qt::NoModifier,
                          links()[std::size_t(place)]->mapToScene(QPointF(10, 10)).toPoint());
        ASSERT_TRUE(processEventsUntil([&] { return pane.area()->meetingNotes()->showsSheet(); }));
        settle();
        EXPECT_TRUE(shown(&bobs->window(), QString::fromUtf8(text)));
        if (place == 1) {
            QTest::keyClick(&bobs->window(), Qt::Key_Escape);
            ASSERT_TRUE(processEventsUntil([&] { return !pane.area()->meetingNotes()->showsSheet(); }));
            settle();
        }
    }
    // The first note's minute passes while its sheet is open.
    ASSERT_TRUE(until([&] { return pane.area()->meetingNotes()->count() == 1; }));
    EXPECT_FALSE(pane.area()->meetingNotes()->showsSheet());
    settle();
    EXPECT_EQ(links().size(), 1u);
    EXPECT_FALSE(shown(&bobs->window(), QStringLiteral("Budget validé")));
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
}
