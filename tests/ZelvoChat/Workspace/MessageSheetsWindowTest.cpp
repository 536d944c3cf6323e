// The sheets of a message in the running window, on one loopback relay: Alice opens the details
// of her edited message from « Plus » of its right-click menu, reads its versions, turns to its
// reactions and the times of one of them, and closes it; then she forwards it from the same menu
// to Carol, whose device opens it under Alice's name as first author. Afterwards the window goes
// with its rows, whose menus held « Plus », without a crash.

#include "RunningApplication.h"

#include "ParlumeCore/Direct/RelayClient.h"
#include "ZelvoChat/Bubble/BubbleReactions.h"
#include "ZelvoChat/Conversation/ConversationModel.h"
#include "ZelvoChat/DirectScreen/DirectPaneModel.h"
#include "ZelvoChat/DirectScreen/TranscriptPaneModel.h"
#include "ZelvoChat/Transcript/MessageSheets.h"
#include "ZelvoChat/Transcript/TranscriptRowsModel.h"
#include "support/WarningWatch.h"

#include <QDir>
#include <QRectF>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace parlume;
using namespace parlume::testing;

// The visible items named `name` under `item`, top to bottom as the tree holds them.
void collect(QQuickItem* item, const QString& name, std::vector<QQuickItem*>& found)
{
    if (!item->isVisible()) return;
    if (item->objectName() == name) found.push_back(item);
    for (QQuickItem* child : item->childItems())
        collect(child, name, found);
}

std::vector<QQuickItem*> named(QQuickWindow* window, const QString& name)
{
    std::vector<QQuickItem*> found;
    collect(window->contentItem(), name, found);
    return found;
}

QStringList texts(QQuickWindow* window, const QString& name)
{
    QStringList out;
    for (QQuickItem* item : named(window, name))
        out << item->property("text").toString();
    return out;
}

// Under the screenshot script, the window as it stands, saved as docs/screenshots/`name`.
void keepPicture(QQuickWindow* window, const QString& name)
{
    const QString folder = qEnvironmentVariable("ZELVO_SCREENSHOT_DIR");
    if (folder.isEmpty()) return;
    drainEvents();
    EXPECT_TRUE(window->grabWindow().save(QDir(folder).filePath(name)));
}

// Makes `item` the current entry of its open menu and presses `key` on it, as a person does.
void pressOnEntry(QQuickWindow* window, QQuickItem* item, Qt::Key key)
{
    QObject* menu = item->property("menu").value<QObject*>();
    for (int i = 0; i < menu->property("count").toInt(); ++i) {
        QQuickItem* at = nullptr;
        QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, at), Q_ARG(int, i));
        if (at == item) menu->setProperty("currentIndex", i);
    }
    QTest::keyClick(window, key);
}

// Right-clicks the first bubble and chooses `entry` with the keyboard, from « Plus » when it is
// there; true once the menus closed.
bool chooseFromMenu(QQuickWindow* window, const QString& entry)
{
    std::vector<QQuickItem*> bubbles;
    if (!processEventsUntil([&] { return !(bubbles = named(window, QStringLiteral("bubbleText"))).empty(); }))
        return false;
    QQuickItem* text = bubbles.front();
    QTest::mouseClick(window, Qt::RightButton, {}, text->mapToScene(QPointF(6, text->height() / 2)).toPoint());
    if (!processEventsUntil([&] { return clickable(window, entry) || clickable(window, QStringLiteral("Plus")); }))
        return false;
    if (!clickable(window, entry)) pressOnEntry(window, clickable(window, QStringLiteral("Plus")), Qt::Key_Right);
    QQuickItem* item = nullptr;
    if (!processEventsUntil([&] { return (item = clickable(window, entry)) != nullptr; })) return false;
    pressOnEntry(window, item, Qt::Key_Return);
    return processEventsUntil([&] { return !clickable(window, entry) && !clickable(window, QStringLiteral("Plus")); });
}

TEST(MessageSheetsWindowTest, TheDetailsShowTheVersionsAndTheReactionsAndAForwardReachesAContact)
{
    TestRelay relay;
    // Both sheets load and close with no warning of the views.
    WarningWatch watch;
    const TestDevice a = alice();
    const TestDevice b = bob();
    const TestDevice c = carol();
    RunningApplication alices(a, relay, {b, c});
    alices.start();
    choosePseudo(alices, QStringLiteral("alice_f"));
    zelvo::DirectPaneModel& pane = *alices.application().directPane();
    pane.openPeer(b.id);
    pane.setDraft(QStringLiteral("Rdv 9h"));
    runTask(pane.sendNow());
    ASSERT_EQ(pane.error(), QString());
    const auto model = alices.directory->conversationModels().models().at(b.id);
    ASSERT_TRUE(processEventsUntil([&] { return model->state().messages.size() == 1; }));
    const QUuid sent = model->state().messages.front().id;
    runTask(model->sendExtra(sent, MessageExtra::Kind::edit, QStringLiteral("Rdv 9 h au port")));
    runTask(model->sendExtra(sent, MessageExtra::Kind::edit, QStringLiteral("Rdv 9 h 30")));
    QQuickWindow* window = openOn(alices, b.id, QStringLiteral("Moi : Rdv 9h"));

    zelvo::MessageSheets& sheets = *pane.content()->sheets();
    // Alice liked her own plan twice, and once more with a thumb.
    zelvo::BubbleReactions* reactions = pane.content()->reactions()->reactions(
        zelvo::TranscriptRowsModel::key(pane.content()->rows()->rows().front().id));
    for (const QString& emoji : {QStringLiteral("❤️"), QStringLiteral("❤️"), QStringLiteral("👍")}) {
        reactions->add(emoji);
        ASSERT_TRUE(processEventsUntil([&] { return !reactions->saving(); }));
    }
    ASSERT_TRUE(chooseFromMenu(window, QStringLiteral("Voir les modifications")));
    ASSERT_TRUE(processEventsUntil([&] { return texts(window, QStringLiteral("versionLabel")).size() == 3; }));
    EXPECT_EQ(
        texts(window, QStringLiteral("versionLabel")),
        (QStringList{QStringLiteral("Original"), QStringLiteral("Version 2"), QStringLiteral("Version actuelle")}));
    EXPECT_EQ(texts(window, QStringLiteral("versionText")),
              (QStringList{QStringLiteral("Rdv 9h"), QStringLiteral("Rdv 9 h au port"), QStringLiteral("Rdv 9 h 30")}));
    keepPicture(window, QStringLiteral("message-details.png"));
    ASSERT_EQ(texts(window, QStringLiteral("messageDetailTitle")), QStringList{QStringLiteral("Modifications")});

    QQuickItem* tab = clickable(window, QStringLiteral("Réactions"));
    ASSERT_TRUE(tab);
    QTest::mouseClick(window, Qt::LeftButton, {},
                      tab->mapToScene(QPointF(tab->width() / 2, tab->height() / 2)).toPoint());
    EXPECT_TRUE(processEventsUntil([&] {
        return texts(window, QStringLiteral("messageDetailTitle")) == QStringList{QStringLiteral("Réactions")};
    }));
    EXPECT_TRUE(named(window, QStringLiteral("versionLabel")).empty()) << "the history page gave way";
    ASSERT_TRUE(processEventsUntil([&] { return named(window, QStringLiteral("reaction-detail-row")).size() == 2; }));
    EXPECT_EQ(texts(window, QStringLiteral("reactionChipCount")),
              (QStringList{QStringLiteral("×2"), QStringLiteral("×1")}));
    QMetaObject::invokeMethod(named(window, QStringLiteral("reactionChip")).front(), "clicked");
    ASSERT_TRUE(processEventsUntil([&] { return texts(window, QStringLiteral("reactionTime")).size() == 2; }));
    EXPECT_EQ(named(window, QStringLiteral("withdrawPlacement")).size(), 2u) << "her own placements";
    keepPicture(window, QStringLiteral("message-reactions.png"));
    ASSERT_TRUE(click(window, QStringLiteral("Fermer")));
    ASSERT_TRUE(processEventsUntil([&] { return !sheets.showsDetail(); }));

    // « Plus », « Transférer »: Carol, then « Envoyer ».
    ASSERT_TRUE(chooseFromMenu(window, QStringLiteral("Transférer")));
    ASSERT_TRUE(processEventsUntil([&] { return named(window, QStringLiteral("forwardDestination")).size() == 2; }));
    QQuickItem* carol = nullptr;
    for (QQuickItem* row : named(window, QStringLiteral("forwardDestination")))
        if (row->property("text").toString() == c.name) carol = row;
    ASSERT_TRUE(carol);
    keepPicture(window, QStringLiteral("forward-sheet.png"));
    QMetaObject::invokeMethod(carol, "clicked");
    ASSERT_TRUE(processEventsUntil([&] { return !named(window, QStringLiteral("forwardSend")).empty(); }));
    EXPECT_EQ(texts(window, QStringLiteral("forwardDestinationName")), QStringList{c.name});
    QMetaObject::invokeMethod(named(window, QStringLiteral("forwardSend")).front(), "clicked");
    ASSERT_TRUE(processEventsUntil([&] { return !sheets.showsForward(); })) << sheets.forward()->error().toStdString();

    const auto received = runTask(RelayClient(c.configurationWith(a, relay.address())).messages(0));
    ASSERT_EQ(received.size(), 1u);
    const MessageContent content = received.front().envelope.open(c.id, c.identity, a.id, a.key());
    EXPECT_EQ(content.text, QStringLiteral("Rdv 9 h 30")) << "the text the bubble shows";
    EXPECT_EQ(content.forwardedAuthor, alices.directory->names().authorName(a.id));
}

} // namespace
