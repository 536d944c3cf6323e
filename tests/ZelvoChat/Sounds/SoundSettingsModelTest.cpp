#include <gtest/gtest.h>

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include "ParlumeCore/Account/ClipWave.h"
#include "ZelvoChat/Events/RelayEvents.h"
#include "ZelvoChat/Sounds/AccountSoundSettings.h"
#include "ZelvoChat/Sounds/SoundSettingsModel.h"

#include "ZelvoChat/Platform/FileChooser.h"
#include "support/AccountDevices.h"
#include "support/MemoryFileChooser.h"
#include "support/PrivateSoundServer.h"
#include "support/QtPrinters.h"
#include "support/QuickItems.h"
#include "support/SoxSounds.h"
#include "support/TaskRunner.h"
#include "support/WarningWatch.h"
#include "support/WindowScreenshot.h"

using namespace zelvo;
using namespace parlume::testing;

namespace {

// The page over a device of an account on the relay, its first pass done.
class SoundSettingsModelTest : public ::testing::Test, public AccountDevices {
protected:
    SoundSettingsModelTest()
    {
        auto task = sounds.synchronize(first, identity, events, stop.token());
        EXPECT_TRUE(processEventsUntil([&] { return sounds.passes() > 0; }));
        stop.cancel();
        runTask(std::move(task));
        // The client stays after the run ends: the page stores through it.
    }

    QString tone(const QString& name, const QString& seconds, const QStringList& format = {"-r", "44100", "-c", "1"})
    {
        return soxSound(QDir(dir.path()), name, format, seconds + QStringLiteral(" sine 660"));
    }

    void import(SoundSlot slot, const QString& path, double start = 0, double length = -1)
    {
        page.requestImport(slot);
        runTask(page.importClip(path, start, length));
    }

    static QStringList keys(const QList<QObject*>& rows)
    {
        QStringList out;
        for (QObject* row : rows)
            out << static_cast<SoundSettingRowModel*>(row)->key();
        return out;
    }

    QTemporaryDir dir;
    RelayEvents events;
    parlume::CancellationSource stop;
    parlume::SettingsStore store{dir.filePath(QStringLiteral("settings.json"))};
    AccountSoundSettings sounds{store, dir.filePath(QStringLiteral("sounds"))};
    SoundSettingsModel page{&sounds};
};

} // namespace

TEST_F(SoundSettingsModelTest, CategoriesShowTheirSlotsAndMessagesTheReactions)
{
    EXPECT_EQ(page.categories(), (QStringList{"Appels", "Messages", "Réunion", "Autres"}));
    struct Case {
        int category;
        QStringList rows;
        qsizetype reactions;
    };
    const Case cases[] = {
        {0, {"call", "waiting", "connectionLost", "connectionRestored"}, 0},
        {1, {"notification", "callback", "foreground", "reaction", "sent", "upload", "download", "replyClick"}, 7},
        {2, {"ended", "joined", "left", "sharing", "stoppedSharing", "screenshot"}, 0},
        {3, {"settingsNavigation"}, 0},
    };
    for (const Case& c : cases) {
        page.setCategory(c.category);
        EXPECT_EQ(keys(page.rows()), c.rows);
        EXPECT_EQ(page.reactionRows().size(), c.reactions);
    }
    EXPECT_TRUE(page.connected());
    EXPECT_FALSE(SoundSettingsModel(nullptr).connected()) << "no account sound settings";
}

TEST_F(SoundSettingsModelTest, MenusOfferTheSlotsSoundsAndTheImport)
{
    const auto ids = [](const SoundSettingRowModel& row) {
        QStringList out;
        for (const auto& entry : row.entries())
            out << entry.id;
        return out;
    };
    SoundSettingRowModel& callback = *page.row(SoundSlot::callback);
    EXPECT_FALSE(ids(callback).contains("silent"));
    EXPECT_EQ(callback.importIndex(), -1);
    SoundSettingRowModel& call = *page.row(SoundSlot::call);
    EXPECT_EQ(ids(call).first(), "default");
    EXPECT_EQ(ids(call).last(), "import");
    EXPECT_EQ(call.menuTitles().last(), "ton propre riddim…");
    EXPECT_FALSE(ids(call).contains("call-soft.wav")) << "a built-in ringtone stays valid but is not offered";

    // A known choice the menu no longer offers shows as a disabled entry, and is the current one.
    sounds.storeChoice(SoundSlot::call, QStringLiteral("call-soft.wav"));
    const auto entries = call.entries();
    ASSERT_GE(call.currentIndex(), 0);
    EXPECT_EQ(entries[std::size_t(call.currentIndex())].title, "Ascendante");
    EXPECT_FALSE(entries[std::size_t(call.currentIndex())].enabled);

    // Picking "Goutte" for the sent message stores it through the relay.
    SoundSettingRowModel& sent = *page.row(SoundSlot::sent);
    sent.choose(int(ids(sent).indexOf("message-drop.wav")));
    ASSERT_TRUE(processEventsUntil([&] { return !sent.saving(); }));
    EXPECT_EQ(sounds.choice(SoundSlot::sent), "message-drop.wav");
    EXPECT_EQ(sent.menuTitles()[sent.currentIndex()], "Goutte");
    EXPECT_EQ(sent.error(), "");

    // The import entry asks for a file and stores nothing.
    sent.choose(sent.importIndex());
    EXPECT_EQ(page.importing(), SoundSlot::sent);
    EXPECT_EQ(sounds.choice(SoundSlot::sent), "message-drop.wav");
}

TEST_F(SoundSettingsModelTest, TheVolumeIsStoredOnlyWhenSaved)
{
    SoundSettingRowModel& sent = *page.row(SoundSlot::sent);
    EXPECT_FALSE(sent.canSaveVolume());
    sent.moveVolume(40);
    EXPECT_EQ(sent.volume(), 40);
    EXPECT_EQ(sent.volumeText(), "Volume · 40 %");
    EXPECT_TRUE(sent.canSaveVolume());
    EXPECT_EQ(sounds.volume(SoundSlot::sent), 100);
    sent.moveVolume(100);
    EXPECT_FALSE(sent.canSaveVolume()) << "back at the stored value";
    sent.moveVolume(0);
    EXPECT_FALSE(sent.canPlay()) << "nothing to hear at volume 0";
    sent.moveVolume(40);
    sent.saveVolume();
    ASSERT_TRUE(processEventsUntil([&] { return !sent.saving(); }));
    EXPECT_EQ(sounds.volume(SoundSlot::sent), 40);
    EXPECT_FALSE(sent.canSaveVolume());

    // A store that fails says so under the row.
    sounds.storeChoice(SoundSlot::sent, QStringLiteral("silent"));
    relay.failNext("PUT", "/v1/sound-settings", 503);
    sent.moveVolume(10);
    sent.saveVolume();
    ASSERT_TRUE(processEventsUntil([&] { return !sent.saving(); }));
    EXPECT_EQ(sent.error(), "Impossible de synchroniser ce réglage. Réessaie.");
    EXPECT_EQ(sent.volume(), 10) << "the pending value stays";
    EXPECT_FALSE(sent.canPlay()) << "a silent slot";
}

TEST_F(SoundSettingsModelTest, ImportsAreCheckedThenStoredAsTheSlotsClip)
{
    const QString notAudio = dir.filePath(QStringLiteral("riddim.mp3"));
    {
        QFile file(notAudio);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("juste du texte, pas un son\n");
    }
    struct Case {
        const char* what;
        SoundSlot slot;
        QString file;
        QString error;
    };
    const QString unreadable =
        QStringLiteral("Impossible d’ouvrir ce fichier audio. Choisis un MP3, M4A ou WAV de moins de 100 Mo.");
    const Case cases[] = {
        {"text named .mp3", SoundSlot::notification, notAudio, unreadable},
        {"missing", SoundSlot::notification, dir.filePath(QStringLiteral("gone.wav")), unreadable},
        {"three channels", SoundSlot::notification, tone("three.wav", "1", {"-r", "44100", "-c", "3"}), unreadable},
        {"a short ringtone", SoundSlot::call, tone("short.wav", "3"), "Une sonnerie doit durer au moins 5 secondes."},
        {"just under five seconds", SoundSlot::call, tone("under.wav", "4.99"),
         "Une sonnerie doit durer au moins 5 secondes."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        import(c.slot, c.file);
        EXPECT_EQ(page.error(), c.error);
        EXPECT_EQ(sounds.choice(c.slot), defaultChoice(c.slot));
    }

    // 5.04 and 5.06 s are long enough for a ringtone; an 8 s one keeps the section chosen.
    for (const char* seconds : {"5.04", "5.06"}) {
        import(SoundSlot::call, tone(QStringLiteral("ring%1.wav").arg(seconds), seconds));
        EXPECT_EQ(page.error(), "") << seconds;
        EXPECT_EQ(sounds.choice(SoundSlot::call), "custom");
    }
    import(SoundSlot::call, tone("ring8.wav", "8"), 1, 5);
    EXPECT_EQ(page.error(), "");
    EXPECT_EQ(sounds.importedName(SoundSlot::call), "ring8");
    QFile clip(sounds.customClipPath(SoundSlot::call));
    ASSERT_TRUE(clip.open(QIODevice::ReadOnly));
    const QByteArray bytes = clip.readAll();
    EXPECT_TRUE(parlume::clipwave::isValid(bytes));
    EXPECT_EQ(bytes.size(), parlume::clipwave::headerSize + 2 * 5 * 24'000);
    // The 3 s sound is no ringtone, but any other slot takes it, cut to its default length.
    import(SoundSlot::notification, dir.filePath(QStringLiteral("short.wav")));
    EXPECT_EQ(page.error(), "");
    EXPECT_EQ(sounds.choice(SoundSlot::notification), "custom");
}

TEST_F(SoundSettingsModelTest, TheRealViewPicksListensSetsTheVolumeAndImports)
{
    // The listen button plays on a null output of the test's own sound server.
    PrivateSoundServer server;
    ASSERT_TRUE(server.start(false));
    WarningWatch watch;
    MemoryFileChooser chooser;
    FileChooser::setShared(&chooser);
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport ZelvoChat\n"
                      "Window { id: root; required property SoundSettingsModel sounds; width: 560; height: 900\n"
                      "  color: '#ffffff'\n"
                      "  SoundSettingsView { x: 16; y: 16; width: 528; model: root.sounds } }",
                      QUrl());
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(
        component.createWithInitialProperties({{QStringLiteral("sounds"), QVariant::fromValue(&page)}})));
    ASSERT_TRUE(window) << component.errorString().toStdString();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    const auto item = [&](const QString& name) {
        const auto found = drawnNamed(*window, name);
        return found.empty() ? nullptr : found.front();
    };
    const auto press = [&](QQuickItem* target) {
        ASSERT_NE(target, nullptr);
        QTest::mouseClick(window.get(), Qt::LeftButton, {},
                          target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint());
    };

    // "Appels" first, with its four rows; "Messages" adds the reactions' section.
    EXPECT_NE(item("menu-call"), nullptr);
    EXPECT_EQ(item("menu-sent"), nullptr);
    press(shown(window.get(), QStringLiteral("Messages")));
    ASSERT_TRUE(processEventsUntil([&] { return item("menu-sent") != nullptr; }));
    EXPECT_NE(shown(window.get(), QStringLiteral("Sons par réaction")), nullptr);
    EXPECT_NE(item("menu-reactionHeart"), nullptr);
    saveWindowScreenshot(*window, QStringLiteral("sound-settings.png"));

    // "Écouter" on a row, then its sound menu: "Goutte".
    SoundSettingRowModel& sent = *page.row(SoundSlot::sent);
    EXPECT_EQ(item("play-sent")->property("text"), "Écouter");
    press(item("play-sent"));
    EXPECT_EQ(page.playingSlot(), SoundSlot::sent);
    EXPECT_EQ(item("play-sent")->property("text"), "Mettre en pause");
    // Pause holds the sound where it is; the next press goes on from there.
    press(item("play-sent"));
    EXPECT_EQ(page.playingSlot(), std::nullopt);
    EXPECT_EQ(page.activeSlot(), SoundSlot::sent);
    EXPECT_EQ(item("play-sent")->property("text"), "Écouter");
    press(item("play-sent"));
    EXPECT_EQ(page.playingSlot(), SoundSlot::sent);
    // Another row's sound takes the preview's place.
    press(item("play-notification"));
    EXPECT_EQ(page.playingSlot(), SoundSlot::notification);
    EXPECT_EQ(item("play-sent")->property("text"), "Écouter");
    press(item("play-sent"));
    QQuickItem* menu = item("menu-sent");
    EXPECT_TRUE(menu->property("model").toStringList().contains("Goutte"));
    QMetaObject::invokeMethod(menu, "activated", Q_ARG(int, int(sent.menuTitles().indexOf("Goutte"))));
    ASSERT_TRUE(processEventsUntil([&] { return sounds.choice(SoundSlot::sent) == "message-drop.wav"; }));
    EXPECT_EQ(menu->property("currentIndex").toInt(), sent.currentIndex());
    EXPECT_EQ(page.playingSlot(), std::nullopt) << "a new choice stops the old sound";

    // The volume's slider and "Enregistrer".
    press(item("volume-sent"));
    ASSERT_TRUE(processEventsUntil([&] { return item("slider-sent") != nullptr; }));
    QQuickItem* slider = item("slider-sent");
    slider->setProperty("value", 40);
    QMetaObject::invokeMethod(slider, "moved");
    EXPECT_EQ(item("volume-sent")->property("text"), "Volume · 40 %");
    ASSERT_TRUE(click(window.get(), QStringLiteral("Enregistrer")));
    ASSERT_TRUE(processEventsUntil([&] { return sounds.volume(SoundSlot::sent) == 40; }));

    // "ton propre riddim…" on the incoming call: the chooser's 8 s file becomes the ringtone.
    press(shown(window.get(), QStringLiteral("Appels")));
    ASSERT_TRUE(processEventsUntil([&] { return item("menu-call") != nullptr; }));
    chooser.answer = QList<QUrl>{QUrl::fromLocalFile(tone("riddim.wav", "8"))};
    SoundSettingRowModel& call = *page.row(SoundSlot::call);
    QMetaObject::invokeMethod(item("menu-call"), "activated", Q_ARG(int, call.importIndex()));
    ASSERT_TRUE(
        processEventsUntil([&] { return sounds.choice(SoundSlot::call) == "custom"; }, std::chrono::seconds(20)));
    EXPECT_EQ(chooser.requests.size(), 1u);
    EXPECT_TRUE(item("menu-call")->property("model").toStringList().contains("riddim"));
    FileChooser::setShared(nullptr);
}
