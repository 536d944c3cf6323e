// What a person does with a message in the running window, two people on one loopback relay: a
// click on a link in the other's message, the menu of a right click (« Copier le texte »,
// « Copier » of a selection, « Répondre »), and « Supprimer pour tout le monde » confirmed, which
// takes the message out of the other's transcript; a menu acts on its own message when a row above
// it goes while it is open; « Modifier le message… » edits it in place, saved with Return, which
// the other sees marked « Modifié » (its picture is drawn where ZELVO_SCREENSHOT_DIR says:
// tests/ZelvoChat/Workspace/inline-editor-screenshot.sh).

#include "RunningApplication.h"

#include "ParlumeCore/Attachments/AttachmentCrypto.h"
#include "ParlumeCore/Direct/RelayClient.h"
#include "ParlumeCore/Messages/VoiceTranscript.h"
#include "ZelvoChat/Attachments/AttachmentBubbleModel.h"
#include "ZelvoChat/Composer/InlineMessageEditor.h"
#include "ZelvoChat/Conversation/ConversationModel.h"
#include "ZelvoChat/DirectScreen/DirectPaneDeletion.h"
#include "ZelvoChat/DirectScreen/DirectPaneModel.h"
#include "ZelvoChat/DirectScreen/TranscriptPaneModel.h"
#include "ZelvoChat/Transcript/MessageLifetimeChooser.h"
#include "ZelvoChat/Transcript/MessageSheets.h"
#include "ZelvoChat/Voice/VoiceTranscriptCache.h"
#include "ZelvoChat/Voice/VoiceTranscriptViewModel.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QRectF>
#include <QTest>

#include "support/QtPrinters.h"
#include "support/WindowScreenshot.h"

#include <gtest/gtest.h>

namespace {

using namespace parlume;
using namespace parlume::testing;

const QString sent = QStringLiteral("Lis <b>ça</b> : https://exemple.fr/page?x=1, ftp://exemple.fr/f merci");

class MessageActionsTest : public ::testing::Test {
protected:
    TestRelay relay;
    const TestDevice a = alice();
    const TestDevice b = bob();

    // The text item of the bubble that shows `text`.
    static QQuickItem* bubbleText(QQuickWindow* window, const QString& text)
    {
        const std::function<QQuickItem*(QQuickItem*)> find = [&](QQuickItem* item) -> QQuickItem* {
            if (item->objectName() == u"bubbleText" && item->isVisible()) {
                if (const QObject* line = item->findChild<QObject*>(QStringLiteral("messageLine"));
                    line && line->property("text").toString() == text)
                    return item;
            }
            for (QQuickItem* child : item->childItems()) {
                if (QQuickItem* found = find(child)) return found;
            }
            return nullptr;
        };
        QQuickItem* found = nullptr;
        processEventsUntil([&] { return (found = find(window->contentItem())) != nullptr; });
        return found;
    }

    // The point of the window over the character at `position` of a text item.
    static QPoint characterPoint(QQuickItem* text, int position)
    {
        QRectF rect;
        QMetaObject::invokeMethod(text, "positionToRectangle", Q_RETURN_ARG(QRectF, rect), Q_ARG(int, position));
        return text->mapToScene(QPointF(rect.x() + 3, rect.center().y())).toPoint();
    }

    // Right-clicks the text at `position` and, once the menu is open, chooses the entry titled
    // `entry` with the keyboard; true once the menu closed.
    static bool chooseFromMenu(QQuickWindow* window, QQuickItem* text, int position, const QString& entry,
                               const std::function<void()>& whileOpen = {})
    {
        QTest::mouseClick(window, Qt::RightButton, {}, characterPoint(text, position));
        QQuickItem* item = nullptr;
        QObject* menu = nullptr;
        if (!processEventsUntil([&] {
                item = clickable(window, entry);
                menu = item ? item->property("menu").value<QObject*>() : nullptr;
                return menu && menu->property("opened").toBool();
            }))
            return false;
        if (whileOpen) whileOpen();
        // The entry's place in the menu, which opens with the reaction palette.
        int place = -1;
        for (int i = 0; i < menu->property("count").toInt() && place < 0; ++i) {
            QQuickItem* at = nullptr;
            QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, at), Q_ARG(int, i));
            if (at == item) place = i;
        }
        menu->setProperty("currentIndex", place);
        QTest::keyClick(window, Qt::Key_Return);
        return processEventsUntil([&] { return !menu->property("visible").toBool(); });
    }
};

TEST_F(MessageActionsTest, LinksMenuAndDeletionThroughTheWindow)
{
    RunningApplication alices(a, relay, {b});
    RunningApplication bobs(b, relay, {a});
    alices.start();
    bobs.start();
    choosePseudo(alices, QStringLiteral("alice_m"));
    choosePseudo(bobs, QStringLiteral("bob_m"));
    {
        zelvo::DirectPaneModel& pane = *alices.application().directPane();
        pane.openPeer(b.id);
        pane.setDraft(sent);
        runTask(pane.sendNow());
        ASSERT_EQ(pane.error(), QString());
    }

    QQuickWindow* window = openOn(bobs, a.id, QStringLiteral("Alice : ") + sent);
    QQuickItem* text = bubbleText(window, sent);
    ASSERT_TRUE(text);
    const auto model = bobs.directory->conversationModels().models().at(a.id);

    // A click on the web link hands exactly its address to the browser; one on another scheme
    // hands nothing, and neither is a reply press.
    QTest::mouseClick(window, Qt::LeftButton, {}, characterPoint(text, int(sent.indexOf(u"exemple.fr/page"))));
    ASSERT_TRUE(processEventsUntil([&] { return !bobs.openedUrls.empty(); }));
    QTest::mouseClick(window, Qt::LeftButton, {}, characterPoint(text, int(sent.indexOf(u"ftp://")) + 2));
    drainEvents();
    EXPECT_EQ(bobs.openedUrls, std::vector{QUrl(QStringLiteral("https://exemple.fr/page?x=1"))});
    EXPECT_EQ(model->state().replyTo, std::nullopt);

    // « Copier le texte » puts the plain text on the clipboard, markup as typed.
    QGuiApplication::clipboard()->setText(QStringLiteral("avant"));
    ASSERT_TRUE(chooseFromMenu(window, text, 1, QStringLiteral("Copier le texte")));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), sent);

    // A selection made with the mouse: « Copier » takes just it.
    const int from = int(sent.indexOf(u"<b>"));
    const int to = from + int(QStringLiteral("<b>ça</b>").size());
    QTest::mousePress(window, Qt::LeftButton, {}, characterPoint(text, from));
    QTest::mouseMove(window, characterPoint(text, from + 3));
    QTest::mouseMove(window, characterPoint(text, to));
    QTest::mouseRelease(window, Qt::LeftButton, {}, characterPoint(text, to));
    ASSERT_TRUE(processEventsUntil([&] { return !text->property("selectedText").toString().isEmpty(); }));
    const QString selected = text->property("selectedText").toString();
    ASSERT_TRUE(chooseFromMenu(window, text, from + 1, QStringLiteral("Copier")));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), selected);
    EXPECT_TRUE(sent.contains(selected));

    // « Répondre à la sélection » makes the message the reply target, quoting the excerpt.
    ASSERT_TRUE(chooseFromMenu(window, text, from + 1, QStringLiteral("Répondre à la sélection")));
    ASSERT_TRUE(model->state().replyTo.has_value());
    EXPECT_EQ(model->state().replyExcerpt, selected.trimmed());
    // Without a selection the entry is « Répondre », which quotes nothing; an incoming message
    // offers no deletion.
    QMetaObject::invokeMethod(text, "deselect");
    ASSERT_TRUE(chooseFromMenu(window, text, 1, QStringLiteral("Répondre"), [&] {
        EXPECT_EQ(clickable(window, QStringLiteral("Supprimer pour tout le monde")), nullptr);
    }));
    EXPECT_TRUE(model->state().replyTo.has_value());
    EXPECT_EQ(model->state().replyExcerpt, std::nullopt);

    // Alice deletes it for everyone from her menu, after the confirmation; it leaves Bob's transcript.
    QQuickWindow* hers = openOn(alices, b.id, QStringLiteral("Moi : ") + sent);
    QQuickItem* own = bubbleText(hers, sent);
    ASSERT_TRUE(own);
    ASSERT_TRUE(chooseFromMenu(hers, own, 1, QStringLiteral("Supprimer pour tout le monde")));
    QQuickItem* confirm = nullptr;
    ASSERT_TRUE(
        processEventsUntil([&] { return (confirm = clickable(hers, QStringLiteral("Supprimer"))) != nullptr; }));
    QMetaObject::invokeMethod(confirm, "clicked");
    zelvo::DirectPaneModel& bobsPane = *bobs.application().directPane();
    EXPECT_TRUE(processEventsUntil([&] { return !bobsPane.messages().contains(QStringLiteral("Alice : ") + sent); }))
        << bobsPane.messages().join(u'\n').toStdString();
}

// Alice's menu is open on her message when Bob deletes his message above it for everyone: her
// « Répondre » still answers her message, not the one that took its row.
TEST_F(MessageActionsTest, AMenuActsOnItsMessageWhenARowAboveGoes)
{
    RunningApplication alices(a, relay, {b});
    RunningApplication bobs(b, relay, {a});
    alices.start();
    bobs.start();
    choosePseudo(alices, QStringLiteral("alice_r"));
    choosePseudo(bobs, QStringLiteral("bob_r"));
    zelvo::DirectPaneModel& hersPane = *alices.application().directPane();
    zelvo::DirectPaneModel& bobsPane = *bobs.application().directPane();
    hersPane.openPeer(b.id);
    bobsPane.openPeer(a.id);
    const auto write = [](zelvo::DirectPaneModel& pane, const QString& text) {
        pane.setDraft(text);
        runTask(pane.sendNow());
        EXPECT_EQ(pane.error(), QString());
    };
    write(bobsPane, QStringLiteral("un"));
    ASSERT_TRUE(processEventsUntil([&] { return hersPane.messages().contains(QStringLiteral("Bob : un")); }));
    write(hersPane, QStringLiteral("deux"));
    ASSERT_TRUE(processEventsUntil([&] { return bobsPane.messages().contains(QStringLiteral("Alice : deux")); }));
    write(bobsPane, QStringLiteral("trois"));
    QQuickWindow* hers = openOn(alices, b.id, QStringLiteral("Bob : trois"));
    const auto model = alices.directory->conversationModels().models().at(b.id);
    ASSERT_EQ(model->state().messages.size(), 3u);
    const QUuid first = bobs.directory->conversationModels().models().at(a.id)->state().messages.front().id;
    const QUuid own = model->state().messages[1].id;
    QQuickItem* text = bubbleText(hers, QStringLiteral("deux"));
    ASSERT_TRUE(text);

    ASSERT_TRUE(chooseFromMenu(hers, text, 1, QStringLiteral("Répondre"), [&] {
        runTask(bobsPane.deletion()->deleteForEveryone({first}));
        ASSERT_TRUE(processEventsUntil([&] { return !hersPane.messages().contains(QStringLiteral("Bob : un")); }));
    }));
    EXPECT_EQ(model->state().replyTo, own);
}

TEST_F(MessageActionsTest, AnEditInPlaceSavedWithReturnShowsOnBothSides)
{
    RunningApplication alices(a, relay, {b});
    RunningApplication bobs(b, relay, {a});
    alices.start();
    bobs.start();
    choosePseudo(alices, QStringLiteral("alice_e"));
    choosePseudo(bobs, QStringLiteral("bob_e"));
    const QString original = QStringLiteral("On se voit demain");
    const QString corrected = QStringLiteral("On se voit demain à midi");
    {
        zelvo::DirectPaneModel& pane = *alices.application().directPane();
        pane.openPeer(b.id);
        pane.setDraft(original);
        runTask(pane.sendNow());
        ASSERT_EQ(pane.error(), QString());
    }
    QQuickWindow* theirs = openOn(bobs, a.id, QStringLiteral("Alice : ") + original);
    QQuickWindow* hers = openOn(alices, b.id, QStringLiteral("Moi : ") + original);
    zelvo::DirectPaneModel& pane = *alices.application().directPane();
    zelvo::InlineMessageEditor& editor = *pane.editor();
    QQuickItem* own = bubbleText(hers, original);
    ASSERT_TRUE(own);

    // Escape gives the composer back, the message as it was.
    ASSERT_TRUE(chooseFromMenu(hers, own, 1, QStringLiteral("Modifier le message…")));
    ASSERT_TRUE(processEventsUntil([&] { return alices.item("inlineEditor")->isVisible(); }));
    EXPECT_FALSE(alices.item("composerBar")->isVisible());
    QQuickItem* field = alices.item("inlineEditBar")->findChild<QQuickItem*>(QStringLiteral("composer"));
    ASSERT_TRUE(field);
    ASSERT_TRUE(processEventsUntil([&] { return field->hasActiveFocus(); }));
    QTest::keyClick(hers, Qt::Key_Escape);
    ASSERT_TRUE(processEventsUntil([&] { return !editor.active(); }));
    EXPECT_TRUE(alices.item("composerBar")->isVisible());

    // The edit typed at the end of the text and saved with Return.
    ASSERT_TRUE(chooseFromMenu(hers, own, 1, QStringLiteral("Modifier le message…")));
    ASSERT_TRUE(processEventsUntil([&] { return field->hasActiveFocus(); }));
    EXPECT_EQ(editor.text(), original);
    QTest::keyClick(hers, Qt::Key_End, Qt::ControlModifier);
    type(hers, " ");
    QTest::sendKeyEvent(QTest::Click, hers, Qt::Key_Agrave, QStringLiteral("à"), Qt::NoModifier);
    type(hers, " midi");
    ASSERT_TRUE(processEventsUntil([&] { return editor.canSave(); })) << editor.text().toStdString();
    saveWindowScreenshot(*hers, QStringLiteral("inline-editor.png"));
    QTest::keyClick(hers, Qt::Key_Return);
    ASSERT_TRUE(processEventsUntil([&] { return !editor.active(); })) << editor.errorText().toStdString();
    EXPECT_EQ(pane.draft(), QString()) << "the edit never reaches the composer's draft";

    // Bob's bubble shows the new text and « Modifié »; his model keeps both versions.
    const auto model = bobs.directory->conversationModels().models().at(a.id);
    zelvo::DirectPaneModel& bobsPane = *bobs.application().directPane();
    ASSERT_TRUE(processEventsUntil([&] { return bubbleText(theirs, corrected) != nullptr; }));
    EXPECT_TRUE(processEventsUntil([&] {
        QQuickItem* mark = shown(theirs, QStringLiteral("Modifié"));
        return mark && mark->objectName() == u"editedMark";
    }));
    ASSERT_EQ(model->state().messages.size(), 1u);
    EXPECT_EQ(model->state().messages.front().content.text, original);
    EXPECT_EQ(model->state().decorations.at(model->state().messages.front().id).editHistory.at(a.id),
              std::vector<QString>{corrected});
    EXPECT_NE(shown(hers, QStringLiteral("Modifié")), nullptr) << "Alice's own bubble is marked too";

    // Bob presses « Modifié »: the details open on the versions, the first and the current.
    QQuickItem* mark = shown(theirs, QStringLiteral("Modifié"));
    ASSERT_TRUE(mark);
    QTest::mouseClick(theirs, Qt::LeftButton, {},
                      mark->mapToScene(QPointF(mark->width() / 2, mark->height() / 2)).toPoint());
    zelvo::MessageSheets& sheets = *bobsPane.content()->sheets();
    ASSERT_TRUE(processEventsUntil([&] { return sheets.showsDetail(); }));
    EXPECT_EQ(sheets.detail()->page(), zelvo::MessageDetailSheet::history);
    ASSERT_TRUE(processEventsUntil([&] { return drawnTexts(*theirs, QStringLiteral("versionText")).size() == 2; }));
    EXPECT_EQ(drawnTexts(*theirs, QStringLiteral("versionLabel")),
              (QStringList{QStringLiteral("Original"), QStringLiteral("Version actuelle")}));
    EXPECT_EQ(drawnTexts(*theirs, QStringLiteral("versionText")), (QStringList{original, corrected}));
    ASSERT_TRUE(click(theirs, QStringLiteral("Fermer")));
    ASSERT_TRUE(processEventsUntil([&] { return !sheets.showsDetail(); }));

    // « Modifier la durée… »: the message's own lifetime checked, then one minute.
    own = bubbleText(hers, corrected);
    ASSERT_TRUE(own);
    ASSERT_TRUE(chooseFromMenu(hers, own, 1, QStringLiteral("Modifier la durée…")));
    QObject* dialog = alices.view("lifetimeDialog");
    ASSERT_TRUE(processEventsUntil([&] { return dialog->property("opened").toBool(); }));
    const auto lifetimes = alices.application().directPane()->content()->lifetimeChooser()->choices();
    ASSERT_FALSE(lifetimes.isEmpty());
    EXPECT_TRUE(lifetimes.front().selected) << "a permanent message";
    ASSERT_EQ(relay.hits("/v1/message-changes"), 0u);
    QQuickItem* minute = clickable(hers, QStringLiteral("1 minute"));
    ASSERT_TRUE(minute);
    QMetaObject::invokeMethod(minute, "clicked");
    EXPECT_TRUE(processEventsUntil([&] { return !dialog->property("visible").toBool(); }));
    EXPECT_TRUE(processEventsUntil([&] { return relay.hits("/v1/message-changes") == 1; }));
    EXPECT_EQ(alices.directory->conversationModels().models().at(b.id)->lifetimes().timerError().value_or(QString()),
              QString());
}

// Alice's voice message shows its transcript on Bob's side; « Modifier la transcription… » of its
// menu opens the inline editor on it, and Return keeps the correction in the transcript cache,
// marked corrected, and in the bubble.
TEST_F(MessageActionsTest, AVoiceTranscriptIsCorrectedInPlace)
{
    RunningApplication bobs(b, relay, {a});
    bobs.start();
    choosePseudo(bobs, QStringLiteral("bob_v"));
    const auto voice =
        sealed(QByteArray(2048, 'v'), QStringLiteral("Message vocal.m4a"), MessageFile::Kind::voice, false);
    const QUuid id = QUuid::createUuid();
    const RelayClient hers(a.configurationWith(b, relay.address()));
    runTask(hers.uploadAttachmentData(voice.body, id));
    runTask(hers.send(MessageEnvelope::fromAttachmentContent(MessageContent::make({}, {.file = voice.file}), a.id,
                                                             a.identity, b.id, b.key(), id)));
    // The transcript is in the cache before the bubble first looks for it.
    zelvo::VoiceTranscriptCache& cache = zelvo::VoiceTranscriptCache::shared();
    runTask(cache.store(VoiceTranscript::make(QStringLiteral("On se voit a neuf heures"), {}), id, voice.file,
                        std::nullopt, cache.account()));
    zelvo::DirectPaneModel& pane = *bobs.application().directPane();
    pane.openPeer(a.id);
    ASSERT_TRUE(processEventsUntil([&] {
        return bobs.directory->conversationModels().models().contains(a.id) &&
               bobs.directory->conversationModels().models().at(a.id)->state().messages.size() == 1;
    }));
    const auto model = bobs.directory->conversationModels().models().at(a.id);
    const zelvo::ConversationMessage sent = model->state().messages.front();
    ASSERT_TRUE(sent.content.file);
    ASSERT_EQ(sent.id, id);

    QQuickWindow* window = bobs.window();
    window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    zelvo::VoiceTranscriptViewModel* shown = nullptr;
    ASSERT_TRUE(processEventsUntil([&] {
        zelvo::AttachmentBubbleModel* bubble =
            pane.content()->attachments()->find(zelvo::AttachmentBubbleStore::key(sent.id));
        shown = bubble ? bubble->voice() : nullptr;
        return shown && shown->hasTranscript();
    }));
    std::vector<QQuickItem*> texts;
    ASSERT_TRUE(
        processEventsUntil([&] { return !(texts = drawnNamed(*window, QStringLiteral("voiceTranscript"))).empty(); }));
    ASSERT_TRUE(chooseFromMenu(window, texts.front(), 1, QStringLiteral("Modifier la transcription…")));
    zelvo::InlineMessageEditor& editor = *pane.editor();
    ASSERT_TRUE(processEventsUntil([&] { return bobs.item("inlineEditor")->isVisible(); }));
    EXPECT_TRUE(editor.editingTranscript());
    EXPECT_EQ(editor.text(), QStringLiteral("On se voit a neuf heures"));
    EXPECT_EQ(drawnTexts(*window, QStringLiteral("inlineEditTitle")),
              QStringList{QStringLiteral("Modification de la transcription")});
    QQuickItem* field = bobs.item("inlineEditBar")->findChild<QQuickItem*>(QStringLiteral("composer"));
    ASSERT_TRUE(field);
    ASSERT_TRUE(processEventsUntil([&] { return field->hasActiveFocus(); }));
    QTest::keyClick(window, Qt::Key_End, Qt::ControlModifier);
    type(window, " et demie");
    ASSERT_TRUE(processEventsUntil([&] { return editor.canSave(); }));
    QTest::keyClick(window, Qt::Key_Return);
    ASSERT_TRUE(processEventsUntil([&] { return !editor.active(); })) << editor.errorText().toStdString();

    const QString corrected = QStringLiteral("On se voit a neuf heures et demie");
    EXPECT_EQ(shown->transcriptText(), corrected);
    EXPECT_TRUE(cache.entries().value(sent.id).corrected);
    const auto kept = runTask(cache.transcript(sent.id, *sent.content.file, sent.expiresAt));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->text, corrected);
    EXPECT_EQ(model->state().messages.size(), 1u) << "a correction stays on this device";
    EXPECT_EQ(pane.draft(), QString());
}

} // namespace
