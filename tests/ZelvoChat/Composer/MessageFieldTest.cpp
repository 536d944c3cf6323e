// The message field as the user drives it: the real DesktopMessageField (a QML TextArea and its
// controller) in a window, keys and input-method events sent to it, its bar's send counted. The
// key rules as one table; the bar's insertions (a chosen mention, a stale range); the height that
// follows the text; a pasted screenshot, a pasted GIF and a crafted image.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickTextDocument>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <memory>

#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Composer/ChatComposerBarModel.h"
#include "ZelvoChat/Composer/ComposerSpelling.h"
#include "ZelvoChat/Composer/MessageTextView.h"
#include "ZelvoChat/Composer/PastedImage.h"
#include "ZelvoChat/Composer/ScheduledSendsModel.h"
#include "ZelvoChat/Composer/SpellService.h"
#include "support/EncodedImage.h"
#include "support/QuickItems.h"
#include "support/TaskRunner.h"
#include "support/WarningWatch.h"

using namespace parlume;
using namespace parlume::testing;

namespace {

const QUuid aliceId = QUuid::fromString(QStringLiteral("{6f1c3f2e-3b1a-4c55-9a0e-111111111111}"));

// One field in a window over a bar that counts its sends.
struct Field {
    ManualClock clock;
    zelvo::ChatComposerBarModel bar{
        new zelvo::ScheduledSendsModel(clock, [] { return QDateTime::currentDateTimeUtc(); }),
        [] { return QDateTime::currentDateTimeUtc(); }};
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
    QQuickItem* area = nullptr;
    QQuickItem* field = nullptr;
    int sends = 0;
    // The draft as each send found it.
    QStringList sent;
    std::vector<zelvo::DraftAttachment> pasted;

    explicit Field(zelvo::ChatComposerBarModel::Inputs inputs = {.canSend = true}, zelvo::SpellService* spell = nullptr)
    {
        bar.setInputs(std::move(inputs));
        bar.spelling()->setService(spell);
        bar.setOperations(
            {.send =
                 [this] {
                     ++sends;
                     sent.append(bar.draft());
                 },
             .attachPhoto = [this](zelvo::DraftAttachment draft) { pasted.push_back(std::move(draft)); }});
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport ZelvoChat\n"
                          "Window { id: root; required property ChatComposerBarModel bar; width: 400; height: 200\n"
                          "  DesktopMessageField { objectName: 'field'; width: 380; bar: root.bar } }",
                          QUrl());
        window.reset(qobject_cast<QQuickWindow*>(
            component.createWithInitialProperties({{QStringLiteral("bar"), QVariant::fromValue(&bar)}})));
        if (!window) {
            ADD_FAILURE() << component.errorString().toStdString();
            return;
        }
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        area = window->findChild<QQuickItem*>(QStringLiteral("composer"));
        field = window->findChild<QQuickItem*>(QStringLiteral("field"));
        area->forceActiveFocus();
    }

    QString text() const { return area->property("text").toString(); }
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) { QTest::keyClick(window.get(), key, modifiers); }
    void compose(const QString& preedit)
    {
        QInputMethodEvent event(preedit,
                                {QInputMethodEvent::Attribute(QInputMethodEvent::Cursor, int(preedit.size()), 1)});
        QCoreApplication::sendEvent(area, &event);
    }
    zelvo::MessageTextView* controller() const { return window->findChild<zelvo::MessageTextView*>(); }
};

QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

} // namespace

// Return and Enter send unless a modifier other than Shift (or the keypad's) is held; Shift
// breaks the line in an editable field; an input method's composition is committed, not sent.
TEST(MessageFieldTest, KeysSendBreakOrPassOn)
{
    WarningWatch watch;
    struct Case {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool composing;
        bool locked;
        int sends;
        QString text;
    };
    const Case cases[] = {
        {"Return", Qt::Key_Return, Qt::NoModifier, false, false, 1, QStringLiteral("Salut")},
        {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier, false, false, 1, QStringLiteral("Salut")},
        {"Shift-Return", Qt::Key_Return, Qt::ShiftModifier, false, false, 0, QStringLiteral("Salut\n")},
        {"Shift-Enter", Qt::Key_Enter, Qt::ShiftModifier | Qt::KeypadModifier, false, false, 0,
         QStringLiteral("Salut\n")},
        {"Ctrl-Return", Qt::Key_Return, Qt::ControlModifier, false, false, 0, {}},
        {"Alt-Return", Qt::Key_Return, Qt::AltModifier, false, false, 0, {}},
        {"Meta-Return", Qt::Key_Return, Qt::MetaModifier, false, false, 0, {}},
        {"Shift-Ctrl-Return", Qt::Key_Return, Qt::ShiftModifier | Qt::ControlModifier, false, false, 0, {}},
        {"Return over a composition", Qt::Key_Return, Qt::NoModifier, true, false, 0, QStringLiteral("Salut ça")},
        // A read-only field still sends on Return; Shift-Return there is the field's own.
        {"Return, read-only", Qt::Key_Return, Qt::NoModifier, false, true, 1, QStringLiteral("Salut")},
        {"Shift-Return, read-only", Qt::Key_Return, Qt::ShiftModifier, false, true, 0, QStringLiteral("Salut")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Field field;
        type(field.window.get(), c.composing ? "Salut " : "Salut");
        if (c.composing) field.compose(QStringLiteral("ça"));
        if (c.locked) field.bar.setInputs({.locked = true, .canSend = true});
        field.key(c.key, c.modifiers);
        EXPECT_EQ(field.sends, c.sends);
        if (!c.text.isNull()) EXPECT_EQ(field.text(), c.text);
        EXPECT_FALSE(field.text().contains(QLatin1Char('\r')));
        EXPECT_TRUE(field.area->property("preeditText").toString().isEmpty());
        // The bar holds what the field shows.
        EXPECT_EQ(field.bar.draft(), field.text());
    }
}

// Caps Lock is no modifier: Return after it still sends, and the letters it made stay.
TEST(MessageFieldTest, CapsLockDoesNotStopTheSend)
{
    Field field;
    field.key(Qt::Key_CapsLock);
    QTest::keyClick(field.window.get(), Qt::Key_A, Qt::NoModifier);
    field.key(Qt::Key_CapsLock);
    field.key(Qt::Key_Return);
    EXPECT_EQ(field.sends, 1);
}

// The bar's draft and the field follow each other: a draft emptied after a send empties the field,
// typing fills the draft, and an undo takes back a line break made by Shift-Return in one step.
TEST(MessageFieldTest, DraftFollowsBothWaysAndBreaksUndoInOneStep)
{
    Field field;
    field.bar.setDraft(QStringLiteral("Bonjour"));
    EXPECT_EQ(field.text(), QStringLiteral("Bonjour"));
    field.area->setProperty("cursorPosition", 7);
    field.key(Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(field.bar.draft(), QStringLiteral("Bonjour\n"));
    QMetaObject::invokeMethod(field.area, "undo");
    EXPECT_EQ(field.text(), QStringLiteral("Bonjour"));
    field.bar.setDraft({});
    EXPECT_TRUE(field.text().isEmpty());
}

// An "@" word names the members; choosing one replaces the whole word (also what follows the
// caret) with "@", the handle and a space, once; a request whose range no longer fits the draft
// inserts nothing, and one already taken is not applied again.
TEST(MessageFieldTest, MentionsReplaceTheWordOnceAndStaleRangesInsertNothing)
{
    const zelvo::ComposerMention alice{aliceId, QStringLiteral("Alice (travail)"), QStringLiteral("alice_a")};
    const zelvo::ComposerMention bob{QUuid::createUuid(), QStringLiteral("Élodie+Bob"), std::nullopt};
    Field field({.canSend = true, .mentionMembers = {alice, bob}});
    std::vector<zelvo::ComposerMention> told;
    auto operations = field.bar.operations();
    operations.mention = [&](zelvo::ComposerMention member) { told.push_back(member); };
    field.bar.setOperations(operations);

    type(field.window.get(), "Salut @aliXX");
    field.area->setProperty("cursorPosition", 10);
    ASSERT_EQ(field.bar.suggestions().size(), 1);
    EXPECT_EQ(field.bar.suggestions()[0].name, QStringLiteral("Alice (travail)"));
    EXPECT_EQ(field.bar.suggestions()[0].handle, QStringLiteral("@alice_a"));
    field.bar.pickMention(0);
    EXPECT_EQ(field.text(), QStringLiteral("Salut @alice_a "));
    EXPECT_EQ(field.area->property("cursorPosition").toInt(), 15);
    EXPECT_EQ(told, std::vector{alice});
    EXPECT_TRUE(field.bar.suggestions().isEmpty());

    // Without a handle, the name stands, accents and "+" as they are; a lower-case query without
    // the accent finds it.
    type(field.window.get(), "@elo");
    ASSERT_EQ(field.bar.suggestions().size(), 1);
    field.bar.pickMention(0);
    EXPECT_EQ(field.text(), QStringLiteral("Salut @alice_a @Élodie+Bob "));

    // A request made for another text, then the same request again.
    zelvo::ComposerInsertion stale{.text = QStringLiteral("@x "), .replacement = zelvo::ComposerTextRange{40, 2}};
    field.controller()->applyInsertion(stale);
    EXPECT_EQ(field.text(), QStringLiteral("Salut @alice_a @Élodie+Bob "));
    zelvo::ComposerInsertion emoji{.text = QStringLiteral("🙂")};
    field.controller()->applyInsertion(emoji);
    field.controller()->applyInsertion(emoji);
    EXPECT_EQ(field.text(), QStringLiteral("Salut @alice_a @Élodie+Bob 🙂"));
}

// The field is 32 points high empty, grows with its lines, and stops at 110.
TEST(MessageFieldTest, HeightFollowsTheTextBetween32And110)
{
    Field field;
    EXPECT_EQ(field.field->height(), 32);
    for (int line = 0; line < 2; ++line)
        field.key(Qt::Key_Return, Qt::ShiftModifier);
    const double grown = field.field->height();
    EXPECT_GT(grown, 32);
    EXPECT_LT(grown, 110);
    for (int line = 0; line < 20; ++line)
        field.key(Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(field.field->height(), 110);
    field.bar.setDraft({});
    EXPECT_EQ(field.field->height(), 32);
}

// Ctrl+V with an image makes a draft attachment, read off the GUI thread: a screenshot's PNG as
// it is, a GIF as "Animation.gif", a JPEG re-encoded as PNG; a crafted image (a header that
// claims a huge picture, in a PNG too large to go as it is) makes none, and the clipboard's text
// pastes instead.
TEST(MessageFieldTest, PastedImagesBecomeDraftsAndCraftedOnesPasteText)
{
    QImage picture(64, 40, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    const QByteArray png = encoded(picture, "png");
    // One white pixel.
    const QByteArray gif = QByteArray::fromBase64("R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==");
    // 60000 × 60000 pixels announced: decoded, they would take gigabytes.
    QByteArray bomb = pngAnnouncing(60000, 60000);
    bomb.append(QByteArray(zelvo::maximumPastedImageBytes, '\0'));

    struct Case {
        const char* name;
        const char* type;
        QByteArray data;
        QString draftName;
    };
    const Case cases[] = {
        {"screenshot", "image/png", png, zelvo::pastedImageName},
        {"animation", "image/gif", gif, zelvo::pastedGIFName},
        {"photo", "image/jpeg", encoded(picture, "jpeg"), zelvo::pastedImageName},
        {"crafted", "image/png", bomb, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Field field;
        auto* mime = new QMimeData;
        mime->setData(QString::fromLatin1(c.type), c.data);
        mime->setText(QStringLiteral("texte"));
        QGuiApplication::clipboard()->setMimeData(mime);
        field.key(Qt::Key_V, Qt::ControlModifier);
        if (c.draftName.isEmpty()) {
            ASSERT_TRUE(processEventsUntil([&] { return field.text() == QStringLiteral("texte"); }));
            EXPECT_TRUE(field.pasted.empty());
            continue;
        }
        ASSERT_TRUE(processEventsUntil([&] { return !field.pasted.empty(); }));
        EXPECT_EQ(field.pasted[0].name, c.draftName);
        EXPECT_EQ(field.pasted[0].kind, MessageFile::Kind::image);
        EXPECT_TRUE(field.text().isEmpty());
        if (QByteArray(c.type) != "image/jpeg") EXPECT_EQ(field.pasted[0].data, c.data);
        EXPECT_FALSE(QImage::fromData(field.pasted[0].data.toByteArray()).isNull());
    }
}

// A large picture is brought down to 3600 points on its longer side.
TEST(MessageFieldTest, LargePastedPicturesAreReencodedAt3600)
{
    QImage picture(4000, 1000, QImage::Format_RGB32);
    picture.fill(Qt::white);
    const auto draft = zelvo::pastedImageDraft({.other = encoded(picture, "jpeg"), .otherFormat = "jpeg"});
    ASSERT_TRUE(draft);
    EXPECT_EQ(QImage::fromData(draft->data.toByteArray(), "png").size(), QSize(3600, 900));
}

// Space and Return correct the word just typed with the system's dictionaries, in the language of
// the text before it, before the space goes in or the draft is sent; a word with an apostrophe or a
// digit, one of 41 letters, a word the caret stands inside and a selection stay as they are.
TEST(MessageFieldTest, TheLastWordIsCorrectedBeforeTheSpaceOrTheSend)
{
    zelvo::SpellService spell;
    spell.loadNow();
    ASSERT_TRUE(spell.hasDictionary(zelvo::SpellService::Language::french));
    ASSERT_TRUE(spell.hasDictionary(zelvo::SpellService::Language::english));
    struct Case {
        const char* name;
        const char* typed;
        // Left arrows before the key; -1 selects everything.
        int left;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QString text;
    };
    const std::string letters41(41, 'a');
    const QString a41 = QString::fromStdString(letters41);
    const Case cases[] = {
        {"space", "Bonjur", 0, Qt::Key_Space, Qt::NoModifier, QStringLiteral("Bonjour ")},
        {"Return", "A demian", 0, Qt::Key_Return, Qt::NoModifier, QStringLiteral("A demain")},
        {"Shift-Return", "Bonjur", 0, Qt::Key_Return, Qt::ShiftModifier, QStringLiteral("Bonjour\n")},
        {"English before it", "I will recieve", 0, Qt::Key_Space, Qt::NoModifier, QStringLiteral("I will receive ")},
        {"a word it knows", "le message", 0, Qt::Key_Space, Qt::NoModifier, QStringLiteral("le message ")},
        // "après" or "âpres": no guess, the word stays underlined for the person to mend.
        {"two words one slip away", "On se voit apres", 0, Qt::Key_Space, Qt::NoModifier,
         QStringLiteral("On se voit apres ")},
        {"a word of the other language", "I will see you demain", 0, Qt::Key_Space, Qt::NoModifier,
         QStringLiteral("I will see you demain ")},
        {"apostrophe", "l'acceuil", 0, Qt::Key_Space, Qt::NoModifier, QStringLiteral("l'acceuil ")},
        {"digit", "acceuil2", 0, Qt::Key_Space, Qt::NoModifier, QStringLiteral("acceuil2 ")},
        {"41 letters", letters41.c_str(), 0, Qt::Key_Space, Qt::NoModifier, a41 + QStringLiteral(" ")},
        {"inside a word", "Bonjur", 2, Qt::Key_Space, Qt::NoModifier, QStringLiteral("Bonj ur")},
        {"selection", "Bonjur", -1, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" ")},
        {"Ctrl-space", "Bonjur", 0, Qt::Key_Space, Qt::ControlModifier, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Field field({.canSend = true}, &spell);
        type(field.window.get(), c.typed);
        if (c.left < 0) QMetaObject::invokeMethod(field.area, "selectAll");
        for (int i = 0; i < c.left; ++i)
            field.key(Qt::Key_Left);
        field.key(c.key, c.modifiers);
        if (c.key == Qt::Key_Return && c.modifiers == Qt::NoModifier) {
            EXPECT_EQ(field.sent, QStringList{c.text});
        } else if (!c.text.isNull()) {
            EXPECT_EQ(field.text(), c.text);
        }
        if (c.modifiers & Qt::ControlModifier) EXPECT_TRUE(field.text().startsWith(QStringLiteral("Bonjur")));
    }
}

// A misspelt word is underlined in the field as drawn, a correct one is not: the window with
// checking on differs from the one with checking off under the misspelt word only.
TEST(MessageFieldTest, MisspeltWordsAreUnderlined)
{
    zelvo::SpellService spell;
    spell.loadNow();
    QTemporaryDir folder;
    SettingsStore store(folder.filePath(QStringLiteral("settings.json")));
    Field field({.canSend = true}, &spell);
    field.bar.spelling()->setSettings(&store);
    field.bar.setDraft(QStringLiteral("un mesage clair"));
    const auto span = [&](int from, int to) {
        QRectF start;
        QRectF end;
        QMetaObject::invokeMethod(field.area, "positionToRectangle", Q_RETURN_ARG(QRectF, start), Q_ARG(int, from));
        QMetaObject::invokeMethod(field.area, "positionToRectangle", Q_RETURN_ARG(QRectF, end), Q_ARG(int, to));
        return field.area->mapRectToScene(start.united(end)).toAlignedRect();
    };
    const auto drawn = [&] {
        QImage picture = field.window->grabWindow();
        EXPECT_TRUE(processEventsUntil([&] { return std::exchange(picture, field.window->grabWindow()) == picture; }));
        return picture.convertToFormat(QImage::Format_RGB32);
    };
    const QImage checked = drawn();
    field.bar.spelling()->setContinuous(false);
    const QImage plain = drawn();
    const auto differs = [&](const QRect& area) {
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                if (checked.pixel(x, y) != plain.pixel(x, y)) return true;
            }
        }
        return false;
    };
    EXPECT_FALSE(differs(span(0, 2)));
    EXPECT_TRUE(differs(span(3, 9)));
    EXPECT_FALSE(differs(span(10, 15)));
}

// Only a word the person has just typed is corrected, as one step the undo takes back: a draft
// put back in the field goes as it stands.
TEST(MessageFieldTest, OnlyTheWordJustTypedIsCorrectedAndUndoTakesItBack)
{
    zelvo::SpellService spell;
    spell.loadNow();
    Field field({.canSend = true}, &spell);
    field.bar.setDraft(QStringLiteral("Bonjur"));
    field.area->setProperty("cursorPosition", 6);
    field.key(Qt::Key_Return);
    EXPECT_EQ(field.sent, QStringList{QStringLiteral("Bonjur")});

    field.bar.setDraft({});
    type(field.window.get(), "un mesage");
    field.key(Qt::Key_Space);
    EXPECT_EQ(field.text(), QStringLiteral("un message "));
    field.key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(field.text(), QStringLiteral("un mesage"));
}

// The spelling choices made in one composer hold in every other and after a restart: with
// automatic correction off nothing is corrected, with checking off nothing is underlined.
TEST(MessageFieldTest, SpellingChoicesHoldInEveryComposerAndAcrossLaunches)
{
    zelvo::SpellService spell;
    spell.loadNow();
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("settings.json"));
    SettingsStore store(path);
    Field first({.canSend = true}, &spell);
    Field second({.canSend = true}, &spell);
    first.bar.spelling()->setSettings(&store);
    second.bar.spelling()->setSettings(&store);
    first.bar.spelling()->setAutomaticCorrection(false);
    first.bar.spelling()->setContinuous(false);
    EXPECT_FALSE(second.bar.spelling()->automaticCorrection());

    second.area->forceActiveFocus();
    type(second.window.get(), "Bonjur ");
    EXPECT_EQ(second.text(), QStringLiteral("Bonjur "));
    auto* document = second.area->property("textDocument").value<QQuickTextDocument*>()->textDocument();
    EXPECT_TRUE(document->firstBlock().layout()->formats().isEmpty());

    SettingsStore relaunched(path);
    EXPECT_FALSE(relaunched.value(zelvo::ComposerSpelling::automaticKey, true));
    EXPECT_FALSE(relaunched.value(zelvo::ComposerSpelling::continuousKey, true));
    second.bar.spelling()->setAutomaticCorrection(true);
    type(second.window.get(), "mesage ");
    EXPECT_EQ(second.text(), QStringLiteral("Bonjur message "));
}
