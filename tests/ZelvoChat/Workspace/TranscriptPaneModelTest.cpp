// The pane's transcript over one conversation model, without a relay: what shows while nothing
// has come, the window that grows by pages, the jump to a quoted message that reaches back, the
// rows of messages that expire going at their expiry on the injected clock, visits merged in, and
// the reply press, a menu whose rows move while it is open; the messages' view states kept out of
// the pane's object tree.

#include <gtest/gtest.h>

#include "ZelvoChat/Attachments/AttachmentBubbleModel.h"
#include "ZelvoChat/Bubble/BubbleReactions.h"
#include "ZelvoChat/Bubble/BubbleStateStore.h"
#include "ZelvoChat/Conversation/ConversationModel.h"
#include "ZelvoChat/Conversation/ConversationTranscript.h"
#include "ZelvoChat/DirectScreen/TranscriptPaneLinks.h"
#include "ZelvoChat/DirectScreen/TranscriptPaneModel.h"
#include "ZelvoChat/Transcript/MessageDeletionConfirmation.h"
#include "ZelvoChat/Transcript/MessageLifetimeChooser.h"
#include "ZelvoChat/Transcript/PlacedStickerStore.h"
#include "ZelvoChat/Transcript/TranscriptRowsModel.h"

#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <QPointer>
#include <QSignalSpy>

using namespace parlume;
using namespace parlume::testing;
using namespace std::chrono_literals;

namespace {

class TranscriptPaneModelTest : public ::testing::Test {
protected:
    TranscriptPaneModelTest()
    {
        const RelayConfiguration configuration = a.configurationWith(b, QStringLiteral("http://127.0.0.1:9"));
        zelvo::ConversationModel::Environment environment;
        environment.clock = &clock;
        environment.currentDate = [this] { return date(); };
        model = std::make_shared<zelvo::ConversationModel>(configuration, RelayClient(configuration, clock), a.identity,
                                                           0, std::nullopt, nullptr, environment);
    }

    QDateTime date() const
    {
        return start.addMSecs(std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - origin).count());
    }

    std::vector<zelvo::ConversationMessage> messages(int count)
    {
        std::vector<zelvo::ConversationMessage> list;
        for (int n = 1; n <= count; ++n) {
            zelvo::ConversationMessage m;
            m.id = QUuid::createUuid();
            m.sequence = n;
            m.author = b.id;
            m.sentAt = start.toSecsSinceEpoch() - 1000 + n;
            m.content.text = QStringLiteral("message %1").arg(n);
            list.push_back(m);
        }
        return list;
    }

    void show() { pane.show(model, b.id, QStringLiteral("Bob"), QStringLiteral("Moi"), false); }

    const TestDevice a = alice();
    const TestDevice b = bob();
    ManualClock clock;
    const ManualClock::Instant origin = clock.now();
    const QDateTime start = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    std::shared_ptr<zelvo::ConversationModel> model;
    std::vector<zelvo::SoundSlot> sounds;
    zelvo::TranscriptPaneModel pane{
        {.clock = &clock,
         .currentDate = [this] { return date(); },
         .playSound = [this](zelvo::SoundSlot slot, std::optional<QUuid>) { sounds.push_back(slot); }}};
};

} // namespace

TEST_F(TranscriptPaneModelTest, ShowsLoadingThenNothingThenTheRows)
{
    show();
    EXPECT_TRUE(pane.status()->loading());
    EXPECT_EQ(pane.status()->placeholder(), QStringLiteral("Chargement des messages…"));
    model->setReceiving(true);
    EXPECT_EQ(pane.status()->placeholder(), QStringLiteral("Aucun message"));
    model->setMessages(messages(3));
    EXPECT_EQ(pane.status()->placeholder(), QString());
    EXPECT_EQ(pane.rowCount(), 3);
    EXPECT_FALSE(pane.hasEarlier());
    EXPECT_EQ(pane.end().lastMessage, model->state().messages.back().id);
}

TEST_F(TranscriptPaneModelTest, PagesGrowBySixtyAndAJumpReachesBack)
{
    auto list = messages(200);
    zelvo::ConversationMessage reply = messages(1).front();
    reply.sequence = 201;
    reply.replyTo = list[5].id;
    list.push_back(reply);
    model->setMessages(list);
    show();
    EXPECT_EQ(pane.rowCount(), 24);
    ASSERT_TRUE(pane.hasEarlier());
    const auto firstPage = pane.earlierPage();
    pane.loadEarlier();
    EXPECT_EQ(pane.rowCount(), 84);
    EXPECT_NE(pane.earlierPage(), firstPage);

    QSignalSpy ends(&pane, &zelvo::TranscriptPaneModel::endChanged);
    pane.openQuote(pane.rowCount() - 1);
    ASSERT_TRUE(pane.jump());
    EXPECT_EQ(pane.jump()->target.uuid, list[5].id);
    EXPECT_EQ(pane.rows()->rows().front().id.uuid, list[5].id);
    EXPECT_GE(ends.count(), 1);
    // A second click on the same quote is a new request: it scrolls again.
    const QUuid request = pane.jump()->request;
    pane.openQuote(pane.rowCount() - 1);
    EXPECT_NE(pane.jump()->request, request);
    // A row without a quote asks for nothing.
    pane.openQuote(0);
    EXPECT_EQ(pane.rows()->rows().front().id.uuid, list[5].id);
}

// Read up to the relay's end, the conversation's new messages lengthen the page: the list gains
// each one's row at its end and keeps its first row, until the page holds a page's growth more
// than its window; then it falls back to the window in one cut. Before that, while the earlier
// messages still came in, it stayed at its window.
TEST_F(TranscriptPaneModelTest, ArrivalsOnceCaughtUpOnlyAddTheirRows)
{
    auto list = messages(30);
    model->setMessages(list);
    show();
    list.push_back(messages(1).front());
    list.back().sequence = 31;
    model->setMessages(list);
    ASSERT_EQ(pane.rowCount(), 24);
    model->transcript().markCaughtUp();
    const auto first = pane.rows()->rows().front().id;
    QSignalSpy removed(pane.rows(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(pane.rows(), &QAbstractItemModel::rowsInserted);
    QSignalSpy pages(&pane, &zelvo::TranscriptPaneModel::pageChanged);
    const auto arrive = [&] {
        list.push_back(messages(1).front());
        list.back().sequence = list.size();
        model->setMessages(list);
    };
    for (int n = 0; n < 60; ++n)
        arrive();
    EXPECT_EQ(removed.count(), 0);
    ASSERT_EQ(inserted.count(), 60);
    EXPECT_EQ(inserted.last().at(1).toInt(), 83) << "each row came at the end";
    EXPECT_EQ(pane.rowCount(), 84);
    EXPECT_EQ(pane.rows()->rows().front().id, first);
    EXPECT_EQ(pages.count(), 0);
    EXPECT_EQ(pane.rows()->rows().back().id.uuid, list.back().id);

    arrive();
    EXPECT_EQ(pane.rowCount(), 24);
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(pane.rows()->rows().back().id.uuid, list.back().id);
}

TEST_F(TranscriptPaneModelTest, ExpiredRowsGoAtTheirExpiry)
{
    auto list = messages(3);
    list[1].expiresAt = date().addSecs(30);
    model->setMessages(list);
    show();
    EXPECT_EQ(pane.rowCount(), 3);
    clock.advance(29s);
    QCoreApplication::processEvents();
    EXPECT_EQ(pane.rowCount(), 3);
    clock.advance(1s);
    QCoreApplication::processEvents();
    EXPECT_EQ(pane.rowCount(), 2);
}

TEST_F(TranscriptPaneModelTest, VisitsAndMissedCallsShowAsEventRows)
{
    auto list = messages(2);
    model->setMessages(list);
    // A visit between the two messages by its relay sequence; its phrase stays plain text.
    model->setHippieVisits({{1, QStringLiteral("Coucou <b>toi</b>"), list[0].sentAt.value(), std::nullopt}});
    show();
    ASSERT_EQ(pane.rowCount(), 3);
    const auto& rows = pane.rows()->rows();
    EXPECT_EQ(rows[1].kind, zelvo::MessageRow::Kind::visit);
    EXPECT_EQ(rows[1].eventText, QStringLiteral("hippie un peu gland\nCoucou <b>toi</b>\nA quitté le chat"));
    EXPECT_TRUE(pane.rows()->data(pane.rows()->index(1), zelvo::TranscriptRowsModel::IsEventRole).toBool());
    EXPECT_FALSE(pane.rows()->data(pane.rows()->index(2), zelvo::TranscriptRowsModel::IsEventRole).toBool());
}

// What the menu of a row offers follows the row's message: its direction, whether it still lives,
// whether the conversation is stopped; links reach the opener only as web addresses.
TEST_F(TranscriptPaneModelTest, MenusLinksAndDeletionFollowTheRow)
{
    std::vector<QUrl> opened;
    zelvo::TranscriptPaneModel linked{{.clock = &clock,
                                       .currentDate = [this] { return date(); },
                                       .openUrl = [&](const QUrl& url) { opened.push_back(url); }}};
    auto list = messages(3);
    list[1].outgoing = true;
    list[1].author = a.id;
    list[2].outgoing = true;
    list[2].author = a.id;
    list[2].expiresAt = date().addSecs(30);
    model->setReceiving(true);
    model->setMessages(list);
    linked.show(model, b.id, QStringLiteral("Bob"), QStringLiteral("Moi"), false);
    ASSERT_EQ(linked.rowCount(), 3);

    const auto titles = [&](int row, std::optional<QString> selection = std::nullopt) {
        QStringList out;
        const auto menu = linked.menuData(row, selection);
        for (const auto* list : {&menu.main, &menu.more}) {
            for (const auto& action : *list)
                out << action.title;
        }
        return out.join(u" | ");
    };
    EXPECT_EQ(titles(0), u"Répondre | Copier le texte");
    EXPECT_EQ(titles(1), u"Répondre | Copier le texte | Modifier la durée… | Supprimer pour tout le monde");
    EXPECT_EQ(titles(1, u"mess"_qs),
              u"Répondre à la sélection | Copier | Modifier la durée… | Supprimer pour tout le monde");
    clock.advance(31s);
    // Expired (its row still shows until the pane follows the expiry): nothing to answer or delete.
    EXPECT_EQ(titles(2), u"Copier le texte");

    // An incoming message is never deleted for everyone; an outgoing one waits for a confirmation.
    linked.requestDeletion(0);
    EXPECT_FALSE(linked.deletion()->confirming());
    linked.requestDeletion(1);
    EXPECT_TRUE(linked.deletion()->confirming());
    linked.deletion()->cancel();
    EXPECT_FALSE(linked.deletion()->confirming());
    // The lifetime chooser opens for an own message only; a change the relay cannot take shows
    // in the model's timer error.
    linked.requestLifetimeChange(0);
    EXPECT_FALSE(linked.lifetimeChooser()->choosing());
    linked.requestLifetimeChange(1);
    ASSERT_TRUE(linked.lifetimeChooser()->choosing());
    QStringList choices;
    for (const zelvo::DurationChoiceLabel& choice : linked.lifetimeChooser()->choices())
        choices << choice.title + (choice.selected ? u" ✓"_qs : QString());
    EXPECT_EQ(choices, QStringList({label(MessageLifetime::permanent) + u" ✓"_qs, label(MessageLifetime::oneWeek),
                                    label(MessageLifetime::thirtyHours), label(MessageLifetime::oneHour),
                                    label(MessageLifetime::oneMinute)}));
    // The lifetime it has: the chooser only closes.
    linked.lifetimeChooser()->choose(0);
    EXPECT_FALSE(linked.lifetimeChooser()->choosing());
    drainEvents();
    EXPECT_FALSE(model->lifetimes().timerError().has_value());
    linked.requestLifetimeChange(1);
    linked.lifetimeChooser()->choose(4);
    EXPECT_FALSE(linked.lifetimeChooser()->choosing());
    EXPECT_TRUE(processEventsUntil([&] { return model->lifetimes().timerError().has_value(); }));

    linked.show(model, b.id, QStringLiteral("Bob"), QStringLiteral("Moi"), true);
    EXPECT_EQ(titles(1), u"Copier le texte");
    linked.requestDeletion(1);
    EXPECT_FALSE(linked.deletion()->confirming());

    for (const QString& anchor : {u"ftp://a.fr/f"_qs, u"file:///etc/passwd"_qs, u"https://u@a.fr/"_qs})
        EXPECT_FALSE(linked.links()->open(anchor)) << anchor.toStdString();
    EXPECT_TRUE(linked.links()->open(u"https://a.fr/x?y=1"_qs));
    EXPECT_EQ(opened, std::vector{QUrl(u"https://a.fr/x?y=1"_qs)});
}

// A menu acts on the message it opened on: while it is open a row above goes and its message
// moves up, or the message itself goes, and « Répondre », « Modifier le message… » and
// « Supprimer pour tout le monde » then act on that message or on none, never on the neighbour.
// An album's deletion takes every photo of it.
TEST_F(TranscriptPaneModelTest, AMenuActsOnItsOwnMessageWhileRowsGo)
{
    std::optional<QUuid> edited;
    pane.setEditMessage([&](QUuid message, QString) { edited = message; });
    const auto choose = [](zelvo::MessageMenu& menu, const QString& title) {
        for (zelvo::MessageMenuEntries* entries : {menu.main(), menu.more()}) {
            for (int i = 0; i < entries->count(); ++i) {
                if (entries->data(entries->index(i), zelvo::MessageMenuEntries::TitleRole).toString() != title)
                    continue;
                entries->trigger(i);
                return true;
            }
        }
        return false;
    };
    const auto own = [&](std::vector<zelvo::ConversationMessage> list) {
        for (auto& message : list) {
            message.outgoing = true;
            message.author = a.id;
        }
        return list;
    };
    const auto deleted = [&] {
        return pane.deletion()->messages().empty() ? std::nullopt : std::optional(pane.deletion()->messages().front());
    };
    struct Case {
        QString entry;
        std::function<std::optional<QUuid>()> actedOn;
    };
    const std::vector<Case> cases{
        {u"Répondre"_qs, [&] { return model->state().replyTo; }},
        {u"Modifier le message…"_qs, [&] { return edited; }},
        {u"Supprimer pour tout le monde"_qs, deleted},
    };
    model->setReceiving(true);
    show();
    for (const Case& c : cases) {
        for (const bool itself : {false, true}) {
            SCOPED_TRACE(c.entry.toStdString() + (itself ? ", its message gone" : ", the row above gone"));
            auto list = own(messages(3));
            model->setMessages(list);
            const QUuid target = list[1].id;
            const std::unique_ptr<zelvo::MessageMenu> menu(pane.menu(1, {}));
            ASSERT_TRUE(menu);
            list.erase(list.begin() + (itself ? 1 : 0));
            model->setMessages(list);
            ASSERT_TRUE(choose(*menu, c.entry));
            EXPECT_EQ(c.actedOn(), itself ? std::nullopt : std::optional(target));
            model->setReplyTo(std::nullopt);
            edited.reset();
            pane.deletion()->cancel();
        }
    }

    const QUuid album = QUuid::createUuid();
    auto photos = own(messages(3));
    for (std::int64_t index = 0; index < 3; ++index) {
        parlume::MessageFile file;
        file.name = QStringLiteral("p.jpg");
        file.kind = parlume::MessageFile::Kind::image;
        file.album = parlume::PhotoAlbum{.id = album, .index = index, .count = 3};
        photos[std::size_t(index)].content.file = file;
    }
    model->setMessages(photos);
    ASSERT_EQ(pane.rowCount(), 1);
    const std::unique_ptr<zelvo::MessageMenu> menu(pane.menu(0, {}));
    ASSERT_TRUE(menu);
    ASSERT_TRUE(choose(*menu, u"Supprimer pour tout le monde"_qs));
    EXPECT_EQ(pane.deletion()->messages(), (std::vector<QUuid>{photos[0].id, photos[1].id, photos[2].id}));
}

// A press on a bubble answers it and a second one takes the answer back, each with the reply
// click; an expired message's press does nothing and plays nothing.
TEST_F(TranscriptPaneModelTest, AReplyPressTogglesTheAnswerWithItsSound)
{
    auto list = messages(2);
    list[1].expiresAt = date().addSecs(30);
    model->setMessages(list);
    show();
    ASSERT_EQ(pane.rowCount(), 2);

    EXPECT_TRUE(pane.pressBubble(0));
    EXPECT_EQ(model->state().replyTo, list[0].id);
    EXPECT_FALSE(model->state().replyExcerpt) << "a text message is answered whole";
    EXPECT_TRUE(pane.pressBubble(0));
    EXPECT_FALSE(model->state().replyTo);
    EXPECT_EQ(sounds, std::vector<zelvo::SoundSlot>(2, zelvo::SoundSlot::replyClick));

    clock.advance(31s);
    sounds.clear();
    EXPECT_FALSE(pane.pressBubble(1)) << "its expiry has passed";
    EXPECT_FALSE(model->state().replyTo);
    EXPECT_TRUE(sounds.empty());
}

// Each collection of the script engine walks every descendant of a parentless object the views
// hold, as the pane is: the state, reactions, stickers and attachment bubbles of each message stay
// out of its tree, else every collection would last as long as the conversation. They still end
// with the pane, and with their row.
TEST_F(TranscriptPaneModelTest, MessageStatesStayOutOfThePanesTreeAndEndWithTheirRowOrThePane)
{
    auto local = std::make_unique<zelvo::TranscriptPaneModel>(
        zelvo::TranscriptPaneModel::Environment{.clock = &clock, .currentDate = [this] { return date(); }});
    model->setMessages(messages(40));
    local->show(model, b.id, QStringLiteral("Bob"), QStringLiteral("Moi"), false);
    const auto& rows = local->rows()->rows();
    ASSERT_GE(rows.size(), 2u);
    ASSERT_TRUE(rows.front().message);
    const QUuid first = rows.front().message->id;
    const auto held = [&](std::size_t row) {
        const QString key = zelvo::TranscriptRowsModel::key(rows[row].id);
        return std::tuple{QPointer<QObject>(local->bubbles()->state(key)),
                          QPointer<QObject>(local->reactions()->reactions(key)),
                          QPointer<QObject>(local->stickers()->stickers(key))};
    };
    const auto [firstState, firstReactions, firstStickers] = held(0);
    const auto [lastState, lastReactions, lastStickers] = held(rows.size() - 1);
    ASSERT_TRUE(firstState && firstReactions && firstStickers && lastState && lastReactions && lastStickers);
    EXPECT_TRUE(local->findChildren<zelvo::BubbleState*>().empty());
    EXPECT_TRUE(local->findChildren<zelvo::BubbleReactions*>().empty());
    EXPECT_TRUE(local->findChildren<zelvo::PlacedStickers*>().empty());
    const QPointer<QObject> attachment = local->attachments()->bubble(QStringLiteral("PICTURE"));
    ASSERT_TRUE(attachment);
    EXPECT_TRUE(local->findChildren<zelvo::AttachmentBubbleModel*>().empty());

    // The first message goes: its entries are handed to the loop's deferred deletions, the
    // others stay.
    auto fewer = model->state().messages;
    std::erase_if(fewer, [&](const zelvo::ConversationMessage& m) { return m.id == first; });
    model->setMessages(fewer);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(firstState);
    EXPECT_FALSE(firstReactions);
    EXPECT_FALSE(firstStickers);
    EXPECT_TRUE(lastState && lastReactions && lastStickers);

    local.reset();
    EXPECT_FALSE(lastState);
    EXPECT_FALSE(lastReactions);
    EXPECT_FALSE(lastStickers);
    EXPECT_FALSE(attachment);
}
