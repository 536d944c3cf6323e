// The voice message's view in its real QML on a window: it loads without a warning, its buttons
// ask for and cancel the transcription, play, the track answers a drag and the arrow keys, and a
// click on a word of the transcript plays from that word. Under Xvfb the picture of a voice
// message with its transcript is kept.

#include "ZelvoChat/Voice/VoiceTranscriptViewModel.h"

#include "ZelvoChat/Bubble/BubbleLook.h"
#include "ZelvoChat/Voice/VoiceTranscriber.h"
#include "ZelvoChat/Voice/VoiceTranscriptCache.h"
#include "support/EncodedVoice.h"
#include "support/ScriptedSpeech.h"
#include "support/TaskRunner.h"
#include "support/WarningWatch.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickTextDocument>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace {

using namespace parlume::testing;
using parlume::MessageFile;

QPoint centre(QQuickItem* item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

void saveScreenshot(QQuickWindow& window, const QString& name)
{
    const QString folder = qEnvironmentVariable("ZELVO_SCREENSHOT_DIR");
    if (folder.isEmpty()) return;
    QDir(folder).mkpath(QStringLiteral("."));
    QImage picture = window.grabWindow();
    ASSERT_TRUE(processEventsUntil([&] { return std::exchange(picture, window.grabWindow()) == picture; }));
    EXPECT_TRUE(picture.save(QDir(folder).filePath(name)));
}

// A voice message of `duration` seconds with automatic transcription off, on a scripted
// recogniser, the manual clock and players that play nothing.
struct ManualTranscription {
    explicit ManualTranscription(double duration)
    {
        settings.setValue(zelvo::VoiceTranscriber::settingKey, false);
        players.duration = duration;
        model.setInput({QUuid::createUuid(), voiceFileDescription(), std::nullopt});
    }

    QTemporaryDir folder;
    parlume::SettingsStore settings{folder.filePath(QStringLiteral("settings.json"))};
    parlume::ManualClock clock;
    ScriptedRecognition recognition;
    zelvo::VoiceTranscriber transcriber{{.recognition = &recognition, .clock = &clock, .settings = &settings}};
    zelvo::VoiceTranscriptCache cache{{.clock = &clock}};
    ManualClipPlayers players;
    zelvo::VoiceTranscriptViewModel model{
        {.download = [](MessageFile, QUuid, parlume::CancellationToken) -> QCoro::Task<QByteArray> {
             co_return QByteArray("voice");
         },
         .transcriber = &transcriber,
         .cache = &cache,
         .players = &players,
         .settings = &settings,
         .clock = &clock}};
};

TEST(VoiceTranscriptViewTest, TheRealViewTranscribesPlaysSeeksAndPlaysFromAWord)
{
    WarningWatch watch;
    ManualTranscription voice(42);
    ScriptedRecognition& recognition = voice.recognition;
    zelvo::VoiceTranscriptViewModel& model = voice.model;

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport ZelvoChat\n"
                      "Window { id: root; required property VoiceTranscriptViewModel voice; width: 330; height: 84\n"
                      "  color: '#ffffff'\n"
                      "  Rectangle { x: 12; y: 12; radius: 16; color: '#e9e9eb'\n"
                      "    width: view.width + 26; height: view.implicitHeight + 18\n"
                      "    VoiceTranscriptView { id: view; x: 13; y: 9; model: root.voice; availableWidth: 270 } } }",
                      QUrl());
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(
        component.createWithInitialProperties({{QStringLiteral("voice"), QVariant::fromValue(&model)}})));
    ASSERT_TRUE(window) << component.errorString().toStdString();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // The item of that name that shows (the view holds both forms of the player and two status
    // rows, one of each shown), else the first.
    const auto item = [&](const char* name) {
        const QList<QQuickItem*> found = window->findChildren<QQuickItem*>(QString::fromLatin1(name));
        for (QQuickItem* candidate : found)
            if (candidate->isVisible()) return candidate;
        return found.value(0);
    };
    const auto click = [&](QQuickItem* target) {
        ASSERT_TRUE(target && target->isVisible());
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre(target));
    };
    zelvo::VoicePlayback& playback = *model.playback();

    // On screen, the duration shows before any start.
    ASSERT_TRUE(processEventsUntil([&] { return item("voiceTime")->property("text") == QStringLiteral("0:42"); }));
    EXPECT_EQ(item("voiceTranscribe")->property("text").toString(), QStringLiteral("Transcrire"));

    // "Transcrire", then its cancel button: back to "Transcrire" with no message.
    click(item("voiceTranscribe"));
    ASSERT_TRUE(processEventsUntil([&] { return item("voiceTranscriptionCancel")->isVisible(); }));
    EXPECT_EQ(item("voiceTranscriptionText")->property("text").toString(),
              QStringLiteral("Transcription sur cet appareil…"));
    click(item("voiceTranscriptionCancel"));
    ASSERT_TRUE(processEventsUntil([&] { return item("voiceTranscribe")->isVisible(); }));
    EXPECT_FALSE(item("voiceTranscriptionText")->isVisible());
    click(item("voiceTranscribe"));
    ASSERT_TRUE(processEventsUntil([&] { return recognition.speech->handlers.size() == 2; }));
    recognition.speech->finalResult(QStringLiteral("Salut Bruno, on se voit demain à la gare ?"),
                                    {{0, 5, 0.3}, {6, 5, 1.1}, {24, 6, 20}}, 1);
    ASSERT_TRUE(processEventsUntil([&] { return item("voiceTranscript")->isVisible(); }));
    EXPECT_FALSE(item("voiceTranscriptionStatus")->isVisible());

    // Play, then a drag along the track and the arrow keys.
    click(item("voicePlayToggle"));
    ASSERT_TRUE(processEventsUntil([&] { return playback.playing(); }));
    QQuickItem* track = item("voiceProgressTrack");
    const QPoint from = track->mapToScene(QPointF(1, track->height() / 2)).toPoint();
    QTest::mousePress(window.get(), Qt::LeftButton, {}, from);
    for (int step = 1; step <= 10; ++step)
        QTest::mouseMove(window.get(), from + QPoint(int(track->width() / 2) * step / 10, 0));
    QTest::mouseRelease(window.get(), Qt::LeftButton, {}, from + QPoint(int(track->width() / 2), 0));
    // About halfway (the pointer's last place depends on the platform's event delivery).
    EXPECT_GT(playback.position(), 10);
    EXPECT_LT(playback.position(), 32);
    track->forceActiveFocus();
    playback.seek(10);
    QTest::keyClick(window.get(), Qt::Key_Right);
    EXPECT_NEAR(playback.position(), 12.1, 1e-9);
    QTest::keyClick(window.get(), Qt::Key_Left);
    EXPECT_NEAR(playback.position(), 10, 1e-9);

    // A click on "demain" plays from its second.
    QQuickItem* text = item("voiceTranscript");
    QRectF word;
    QMetaObject::invokeMethod(text, "positionToRectangle", Q_RETURN_ARG(QRectF, word), Q_ARG(int, 27));
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, text->mapToScene(word.center()).toPoint());
    EXPECT_TRUE(processEventsUntil([&] { return playback.position() == 20; }));
    EXPECT_TRUE(playback.playing());
    EXPECT_EQ(item("voiceTime")->property("text").toString(), QStringLiteral("0:20 / 0:42"));

    click(item("voicePlayToggle"));
    EXPECT_FALSE(playback.playing());
    saveScreenshot(*window, QStringLiteral("voice-message.png"));
}

// A message bubble hands its look: the view takes the bubble's colours, and with automatic
// transcription off the prominent player sits inside and "Transcrire" below.
TEST(VoiceTranscriptViewTest, InAMessageBubbleTheViewTakesTheBubblesLook)
{
    WarningWatch watch;
    ManualTranscription voice(10);
    zelvo::VoiceTranscriptViewModel& model = voice.model;
    zelvo::BubbleLook look;
    look.fill = QColor::fromRgb(0x33, 0x66, 0xcc, 0x80);
    look.textColor = Qt::white;

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine);
    component.setData(
        "import QtQuick\nimport ZelvoChat\n"
        "Window { id: root; required property VoiceTranscriptViewModel voice\n"
        "  required property bubbleLook look; width: 330; height: 130; color: '#ffffff'\n"
        "  Rectangle { x: 12; y: 12; radius: 14; color: root.look.fill\n"
        "    width: view.width + 24; height: view.implicitHeight + 16\n"
        "    VoiceTranscriptView { id: view; x: 12; y: 8; model: root.voice; availableWidth: 270 } }\n"
        "  Binding { target: root.voice.layout; property: 'bubbleStyle'; value: root.look.voiceStyle(true) } }",
        QUrl());
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(
        component.createWithInitialProperties({{QStringLiteral("voice"), QVariant::fromValue(&model)},
                                               {QStringLiteral("look"), QVariant::fromValue(look)}})));
    ASSERT_TRUE(window) << component.errorString().toStdString();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));

    ASSERT_TRUE(model.layout()->inBubble());
    EXPECT_EQ(model.layout()->bubbleColor(), QColor::fromRgb(0x33, 0x66, 0xcc))
        << "the fill as packed RGB, without its alpha";
    EXPECT_TRUE(model.layout()->style()->outgoing);
    EXPECT_TRUE(model.layout()->caption().isEmpty()) << "the bubble's own text line keeps the caption";
    QQuickItem* view = window->findChild<QQuickItem*>(QStringLiteral("voiceMessagePlayer"));
    ASSERT_TRUE(view);
    EXPECT_EQ(view->property("textColor").value<QColor>(), QColor(Qt::white));
    const auto shown = [&](const char* name) {
        const QList<QQuickItem*> found = window->findChildren<QQuickItem*>(QString::fromLatin1(name));
        return std::count_if(found.begin(), found.end(), [](QQuickItem* item) { return item->isVisible(); });
    };
    EXPECT_EQ(shown("voiceTranscriptionStatusBelow"), 1);
    EXPECT_EQ(shown("voiceTranscriptionStatus"), 0);
    EXPECT_EQ(shown("voicePlaybackControls"), 1) << "the prominent player only";
    ASSERT_TRUE(processEventsUntil([&] { return model.playback()->duration() > 0; }));
    saveScreenshot(*window, QStringLiteral("voice-message-bubble.png"));
}

} // namespace
