/*
 * Drives the sound settings page from its row models down to the stored clips, then through the
 * real QML view, against a test relay. A choice goes from a row or the clip editor to the
 * account's sound settings, which store it through the relay; the tests then read it back from
 * there. Storing is asynchronous, so they wait for a state to change or run the returned task to
 * its end before looking. The fixture finishes a first synchronisation pass before a test body
 * starts. Sounds are made with sox in the fixture's temporary folder, and some steps reuse a file
 * made earlier in the same test.
 */
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include "ParlumeCore/Account/ClipWave.h"
#include "ZelvoChat/Events/RelayEvents.h"
#include "ZelvoChat/Platform/linux/WaveSound.h"
#include "ZelvoChat/Sounds/AccountSoundSettings.h"
#include "ZelvoChat/Sounds/SoundSettingsModel.h"
#include "ZelvoChat/Stickers/OptionalArtwork.h"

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
// The program's tests share one sound server of their own, there before any of them plays.
class SoundSettingsModelTest : public SoundServerSuite, public AccountDevices {
protected:
    SoundSettingsModelTest()
    {
        // The order matters: a pass is awaited, the run is cancelled, then the task is driven to
        // its end. No synchronisation is left running when the test body begins.
        auto task = sounds.synchronize(first, identity, events, stop.token());
        // An ASSERT returns from its function and cannot be used in a constructor, so a pass that
        // never comes is reported here and the test still goes on.
        EXPECT_TRUE(processEventsUntil([&] { return sounds.passes() > 0; }));
        stop.cancel();
        runTask(std::move(task));
        // The client stays after the run ends: the page stores through it.
    }

    // Makes a 660 Hz sine, mono at 44.1 kHz unless the format says otherwise. The file stays in
    // the temporary folder under its name, so a later step can find it there without making it
    // again.
    QString tone(const QString& name, const QString& seconds, const QStringList& format = {"-r", "44100", "-c", "1"})
    {
        return soxSound(QDir(dir.path()), name, format, seconds + QStringLiteral(" sine 660"));
    }

    // The file picked for the slot; when the editor opens, [start, start + length) is kept.
    void import(SoundSlot slot, const QString& path, std::optional<double> start = {},
                std::optional<double> length = {})
    {
        // The slot is set first because importClip() receives only the path. When no editor opens,
        // as for a refused file, the helper returns and leaves the reason in page.error().
        page.requestImport(slot);
        runTask(page.importClip(path));
        SoundClipEditorModel* editor = page.editor();
        if (!editor) return;
        // Start goes before length, because moving the start can shorten the length: on an 8 s
        // file a start of 1 leaves 7, and 5 still fits.
        if (start) editor->setStart(*start);
        if (length) editor->setLength(*length);
        runTask(editor->useNow());
    }

    // The lists hold plain QObject pointers and the cast is unchecked, so this works only for
    // lists of row models.
    static QStringList keys(const QList<QObject*>& rows)
    {
        QStringList out;
        for (QObject* row : rows)
            out << static_cast<SoundSettingRowModel*>(row)->key();
        return out;
    }

    // Declared first, so destroyed last: the store and the sounds keep their files in it. The page
    // comes last because it points at the sounds, and so goes before them.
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
    // Reactions come in a list of their own, not among the rows. Together the lists hold 4 + 8 + 6
    // + 1 rows and 7 reactions, the 26 slots of the table, so a new slot needs a place here too.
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
    // The callback offers neither silence nor an import; -1 is the import index of a row without
    // that entry.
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
    // Stops the test on -1, which the casts below would turn into a huge index.
    ASSERT_GE(call.currentIndex(), 0);
    EXPECT_EQ(entries[std::size_t(call.currentIndex())].title, "Ascendante");
    EXPECT_FALSE(entries[std::size_t(call.currentIndex())].enabled);

    // Picking "Goutte" for the sent message stores it through the relay.
    SoundSettingRowModel& sent = *page.row(SoundSlot::sent);
    // choose() takes a position in the menu, not an identifier.
    sent.choose(int(ids(sent).indexOf("message-drop.wav")));
    // Relies on choose() setting saving() before it returns; set later, it would let this wait end
    // before anything was stored.
    ASSERT_TRUE(processEventsUntil([&] { return !sent.saving(); }));
    EXPECT_EQ(sounds.choice(SoundSlot::sent), "message-drop.wav");
    EXPECT_EQ(sent.menuTitles()[sent.currentIndex()], "Goutte");
    EXPECT_EQ(sent.error(), "");

    // The import entry asks for a file and stores nothing.
    sent.choose(sent.importIndex());
    // importing() remembers which slot the next file is for. The earlier choice stays in force
    // until a clip is stored.
    EXPECT_EQ(page.importing(), SoundSlot::sent);
    EXPECT_EQ(sounds.choice(SoundSlot::sent), "message-drop.wav");
}

TEST_F(SoundSettingsModelTest, TheVolumeIsStoredOnlyWhenSaved)
{
    SoundSettingRowModel& sent = *page.row(SoundSlot::sent);
    EXPECT_FALSE(sent.canSaveVolume());
    // Changes only the row's pending value: the row says 40 while the settings still say 100,
    // until saveVolume().
    sent.moveVolume(40);
    EXPECT_EQ(sent.volume(), 40);
    EXPECT_EQ(sent.volumeText(), "Volume · 40 %");
    EXPECT_TRUE(sent.canSaveVolume());
    EXPECT_EQ(sounds.volume(SoundSlot::sent), 100);
    sent.moveVolume(100);
    EXPECT_FALSE(sent.canSaveVolume()) << "back at the stored value";
    // canPlay() goes by the pending volume: the stored one is still 100 here.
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
    // saving() ends on a failure as well as on success, so the same wait serves both. The error
    // then tells them apart.
    ASSERT_TRUE(processEventsUntil([&] { return !sent.saving(); }));
    EXPECT_EQ(sent.error(), "Impossible de synchroniser ce réglage. Réessaie.");
    EXPECT_EQ(sent.volume(), 10) << "the pending value stays";
    EXPECT_FALSE(sent.canPlay()) << "a silent slot";
}

TEST_F(SoundSettingsModelTest, ImportsAreCheckedThenStoredAsTheSlotsClip)
{
    // An audio extension over plain text: the refusal has to come from the content, not from the
    // name.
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
    // All the files are made here, before the loop, and short.wav is used again at the end of the
    // test. The three-channel file is a real wave, refused like an unreadable one. 4.99 s is not
    // rounded up to 5.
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
        // A refused file leaves the slot on its default, so nothing was stored on the way to the
        // error.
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
    // The name kept is that of the file, without its extension.
    EXPECT_EQ(sounds.importedName(SoundSlot::call), "ring8");
    QFile clip(sounds.customClipPath(SoundSlot::call));
    ASSERT_TRUE(clip.open(QIODevice::ReadOnly));
    const QByteArray bytes = clip.readAll();
    EXPECT_TRUE(parlume::clipwave::isValid(bytes));
    // The stored clip is converted, not copied: the source is at 44,100 samples a second, the clip
    // at 24,000 of two bytes each. Five seconds make 2 × 5 × 24,000 = 240,000 bytes after the
    // header, where the whole 8 s would make 384,000.
    EXPECT_EQ(bytes.size(), parlume::clipwave::headerSize + 2 * 5 * 24'000);
    // The 3 s sound is no ringtone, but any other slot takes it, cut to its default length.
    import(SoundSlot::notification, dir.filePath(QStringLiteral("short.wav")));
    EXPECT_EQ(page.error(), "");
    EXPECT_EQ(sounds.choice(SoundSlot::notification), "custom");
}

TEST_F(SoundSettingsModelTest, TheClipEditorBoundsTheExcerptListensAndKeepsTheCopyUntilItGoes)
{
    // The sliders and their bounds, by slot and clip length.
    struct Case {
        const char* what;
        SoundSlot slot;
        QString seconds;
        bool sliders;
        double length;
        double startMaximum;
        double lengthMaximum;
    };
    // The start may go as far as leaves the shortest clip: 5 s for a ringtone, so 5.06 - 5 = 0.06,
    // and 0.1 s elsewhere, so 60 - 0.1 = 59.9. The length is bounded by the file or by 29 s,
    // whichever is less. The sliders are hidden when the start has next to no room: 0.04 s shows
    // none, 0.06 s does.
    const Case cases[] = {
        {"a ringtone just long enough: no slider, the whole clip", SoundSlot::call, "5.04", false, 5.04, 0.04, 5.04},
        {"a ringtone a little longer", SoundSlot::call, "5.06", true, 5.06, 0.06, 5.06},
        {"a long wait, cut to 24 s and never past 29", SoundSlot::waiting, "60", true, 24, 59.9, 29},
        {"a tenth of a second for a message", SoundSlot::notification, "0.1", false, 0.1, 0, 0.1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        page.requestImport(c.slot);
        runTask(page.importClip(tone(QStringLiteral("clip%1.wav").arg(c.seconds), c.seconds)));
        SoundClipEditorModel* editor = page.editor();
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->title(), title(c.slot));
        EXPECT_EQ(editor->showsSliders(), c.sliders);
        EXPECT_NEAR(editor->length(), c.length, 1e-3);
        EXPECT_NEAR(editor->startMaximum(), c.startMaximum, 1e-3);
        EXPECT_NEAR(editor->lengthMaximum(), c.lengthMaximum, 1e-3);
        EXPECT_EQ(editor->start(), 0);
        // A successful store closes the editor, so the pointer is not used past this line and each
        // turn fetches a new one.
        runTask(editor->useNow());
        EXPECT_EQ(page.editor(), nullptr) << "stored, the sheet closes";
        QFile stored(sounds.customClipPath(c.slot));
        ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
        // 48,000 bytes make one second, at 24,000 samples of two bytes: the 5.04 s clip has
        // 241,920 bytes after its header.
        EXPECT_NEAR(double(stored.size() - parlume::clipwave::headerSize) / 48'000, c.length, 1e-3);
    }

    // Moving the start shortens the length to what is left; moving it back does not lengthen it.
    page.requestImport(SoundSlot::waiting);
    // The 60 s file made by the third case above.
    runTask(page.importClip(dir.filePath(QStringLiteral("clip60.wav"))));
    SoundClipEditorModel* editor = page.editor();
    ASSERT_NE(editor, nullptr);
    // Kept aside because the path is needed after the editor has gone, to see that the copy went
    // with it.
    const QString copy = editor->clip().file;
    EXPECT_NE(copy, dir.filePath(QStringLiteral("clip60.wav"))) << "the editor works on a copy";
    EXPECT_TRUE(QFile::exists(copy));
    // The length opens at 24, and a start at 50 leaves 60 - 50 = 10. Back at 2.5 there are 57.5 s
    // left, yet the length stays 10.
    editor->setStart(50);
    EXPECT_EQ(editor->length(), 10);
    editor->setStart(2.5);
    EXPECT_EQ(editor->length(), 10);
    // One decimal and a French comma, even for a whole number of seconds.
    EXPECT_EQ(editor->startText(), "2,5 s");
    EXPECT_EQ(editor->lengthText(), "10,0 s");

    // "Écouter l’extrait" plays exactly the excerpt; moving a slider stops it.
    editor->setLength(1.5);
    editor->listen();
    // listen() makes the excerpt first, so the playback appears only after events have been
    // processed.
    ASSERT_TRUE(processEventsUntil([&] { return page.previewPlayback() != nullptr; }));
    // 1.5 s at 24,000 samples a second is 36,000 samples of two bytes: the excerpt is heard at the
    // rate of the stored clip.
    EXPECT_EQ(page.previewPlayback()->sound().samples.size(), 2 * 36'000);
    EXPECT_EQ(page.playingSlot(), std::nullopt) << "an excerpt belongs to no row";
    editor->setLength(2);
    EXPECT_EQ(page.previewPlayback(), nullptr);
    // A stop while the excerpt is still being made wins over it.
    auto excerpt = page.playExcerpt(copy, 0, 0.5);
    page.stopPreview();
    runTask(std::move(excerpt));
    EXPECT_EQ(page.previewPlayback(), nullptr);

    // A failed store keeps the sheet and says so; the next "Utiliser" clears it first.
    relay.failNext("PUT", "/v1/sound-settings", 503);
    runTask(editor->useNow());
    // The same editor, with the start and length last set, so the user can try again without
    // choosing the excerpt anew.
    EXPECT_EQ(page.editor(), editor);
    EXPECT_EQ(editor->error(), "Impossible d’enregistrer ou de synchroniser l’extrait. Réessaie.");
    EXPECT_EQ(editor->start(), 2.5);
    EXPECT_EQ(editor->length(), 2);

    // "Annuler": the sheet goes, and the temporary copy with it.
    editor->cancel();
    EXPECT_EQ(page.editor(), nullptr);
    EXPECT_FALSE(QFile::exists(copy));
    EXPECT_EQ(sounds.importedName(SoundSlot::waiting), "clip60") << "the earlier clip stays";
}

TEST_F(SoundSettingsModelTest, ACatalogueSoundIsMarkedThenFetchedWhenPickedAndByTheOtherDevice)
{
    // A relay serving one ringtone of the catalogue by digest, and each device's artwork folder.
    QTemporaryDir served;
    // The folder has to be in the options when the relay is built, so a lambda fills them on the
    // spot. The folder is declared before the relay and outlives it.
    TestRelay artworkRelay([&] {
        TestRelay::Options options;
        options.artworkFolder = served.path().toStdString();
        return options;
    }());
    QFile made(tone("orage.wav", "6"));
    ASSERT_TRUE(made.open(QIODevice::ReadOnly));
    const QByteArray bytes = made.readAll();
    // Digest, size and extension describe the file, and storedName() gives the name it is served
    // under. The bytes written below must be the very ones hashed here, or the fetched file would
    // not match.
    const OptionalArtwork::Asset asset{
        QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()), bytes.size(),
        QStringLiteral("wav")};
    {
        // The block closes the file, so all its bytes are on disk before the relay has to serve
        // it.
        QFile file(served.filePath(*asset.storedName()));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // One call stands for one device: a download folder of its own, with the same relay and the
    // same catalogue of one sound.
    const auto artworkIn = [&](const QString& folder) {
        return std::make_unique<OptionalArtwork>(OptionalArtwork::Setup{
            .directory = dir.filePath(folder),
            .relay = QUrl(artworkRelay.address()),
            .catalog = std::nullopt,
            .media = OptionalArtwork::MobileCatalog{{}, {{QStringLiteral("call-orage.wav"), asset}}}});
    };
    std::unique_ptr<OptionalArtwork> artwork = artworkIn(QStringLiteral("artwork-a"));
    // The hooks are shared by the whole program. They capture the pointer by reference, so once
    // artwork is replaced below they answer for the other device without being set again.
    SoundPreset::setDownloads({
        .offers = [&](const QString& name) { return artwork->offersSound(name); },
        .downloaded = [&](const QString& name) { return artwork->downloadedSoundFile(name); },
        .fetch = [&](QString name) { return artwork->soundFile(std::move(name)); },
    });
    // Runs on an early return too, and before artwork is destroyed, since it is declared after it.
    // Hooks left in place would refer to locals that are gone.
    const auto unhook = qScopeGuard([] { SoundPreset::setDownloads({}); });

    // Marked in the menu until its file is here; picked, it is fetched, checked and played.
    SoundSettingRowModel& call = *page.row(SoundSlot::call);
    const int orage = int(call.menuTitles().indexOf(QStringLiteral("Orage")));
    ASSERT_GE(orage, 0);
    // menuDownloads() runs parallel to menuTitles(), so one index serves both. Position 0 is the
    // default sound, which needs no download.
    EXPECT_TRUE(call.menuDownloads()[orage]);
    EXPECT_FALSE(call.menuDownloads()[0]);
    call.choose(orage);
    // saving() covers the download as well as the store, hence the longer limit.
    ASSERT_TRUE(processEventsUntil([&] { return !call.saving(); }, std::chrono::seconds(20)));
    EXPECT_EQ(call.error(), "");
    EXPECT_EQ(sounds.choice(SoundSlot::call), "call-orage.wav");
    EXPECT_FALSE(call.menuDownloads()[orage]);
    const auto player = sounds.makePlayer(SoundSlot::call);
    ASSERT_TRUE(player);
    // 4 × 6 × 44,100 = 1,058,400 bytes: a catalogue sound keeps its own rate and width, unlike an
    // imported clip, which is converted.
    EXPECT_EQ(player->sound().samples.size(), 4 * 6 * 44'100) << "six seconds of the served file, 32-bit";

    // The other device of the account fetches the same file into its own folder as it applies it.
    artwork = artworkIn(QStringLiteral("artwork-a2"));
    ASSERT_EQ(artwork->downloadedSoundFile(QStringLiteral("call-orage.wav")), std::nullopt);
    parlume::SettingsStore otherStore{dir.filePath(QStringLiteral("other.json"))};
    AccountSoundSettings other{otherStore, dir.filePath(QStringLiteral("other-sounds"))};
    RelayEvents otherEvents;
    parlume::CancellationSource otherStop;
    // Nothing is picked on this device: the choice reaches it through the relay, under the same
    // identity. The pass ends as in the fixture: awaited, cancelled, then run to its end.
    auto pass = other.synchronize(second, identity, otherEvents, otherStop.token());
    ASSERT_TRUE(processEventsUntil([&] { return other.passes() > 0; }, std::chrono::seconds(20)));
    otherStop.cancel();
    runTask(std::move(pass));
    EXPECT_EQ(other.choice(SoundSlot::call), "call-orage.wav");
    EXPECT_NE(artwork->downloadedSoundFile(QStringLiteral("call-orage.wav")), std::nullopt);
}

TEST_F(SoundSettingsModelTest, TheRealViewPicksListensSetsTheVolumeAndImports)
{
    // The listen button plays on a null output of the test's own sound server.
    ASSERT_TRUE(soundStarted);
    WarningWatch watch;
    MemoryFileChooser chooser;
    // File requests now go to this chooser, which hands back what `answer` holds, so no dialog
    // opens.
    FileChooser::setShared(&chooser);
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport ZelvoChat\n"
                      "Window { id: root; required property SoundSettingsModel sounds; width: 560; height: 900\n"
                      "  color: '#ffffff'\n"
                      "  SoundSettingsView { x: 16; y: 16; width: 528; model: root.sounds } }",
                      QUrl());
    // The QML marks `sounds` as required, so it has to be given at creation; setting it afterwards
    // would be too late. The window is declared after the engine and the component, and is
    // destroyed before them.
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(
        component.createWithInitialProperties({{QStringLiteral("sounds"), QVariant::fromValue(&page)}})));
    ASSERT_TRUE(window) << component.errorString().toStdString();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // Looks the item up afresh on each call and gives null when nothing of that name is drawn.
    // Rows come and go with the category, so a pointer is not kept across a change of category.
    const auto item = [&](const QString& name) {
        const auto found = drawnNamed(*window, name);
        return found.empty() ? nullptr : found.front();
    };
    // Clicks the centre of the item, in window coordinates. The ASSERT leaves only this lambda, so
    // after a missing item the test itself goes on.
    const auto press = [&](QQuickItem* target) {
        ASSERT_NE(target, nullptr);
        QTest::mouseClick(window.get(), Qt::LeftButton, {},
                          target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint());
    };

    // "Appels" first, with its four rows. "Écouter" on a row plays its sound; pause holds it where
    // it is and the next press goes on from there. The ringback and the ring last seconds, long
    // enough to be paused before their end however loaded the machine.
    EXPECT_NE(item("menu-call"), nullptr);
    EXPECT_EQ(item("menu-sent"), nullptr);
    EXPECT_EQ(item("play-waiting")->property("text"), "Écouter");
    press(item("play-waiting"));
    EXPECT_EQ(page.playingSlot(), SoundSlot::waiting);
    EXPECT_EQ(item("play-waiting")->property("text"), "Mettre en pause");
    press(item("play-waiting"));
    // Two states are told apart: activeSlot() is the row that holds the preview, playingSlot() is
    // set only while it sounds. Paused, the first still says waiting and the second is empty;
    // after the end both are empty.
    EXPECT_EQ(page.playingSlot(), std::nullopt);
    EXPECT_EQ(page.activeSlot(), SoundSlot::waiting);
    EXPECT_EQ(item("play-waiting")->property("text"), "Écouter");
    press(item("play-waiting"));
    EXPECT_EQ(page.playingSlot(), SoundSlot::waiting);
    // Another row's sound takes the preview's place; played to its end, it leaves its row idle.
    press(item("play-call"));
    EXPECT_EQ(page.playingSlot(), SoundSlot::call);
    EXPECT_EQ(item("play-waiting")->property("text"), "Écouter");
    // The ring plays out in real time on the test's sound server. Waiting on activeSlot() rather
    // than playingSlot() tells the end from a pause.
    ASSERT_TRUE(processEventsUntil([&] { return page.activeSlot() == std::nullopt; }));
    EXPECT_EQ(item("play-call")->property("text"), "Écouter");

    // "Messages" adds the reactions' section.
    press(shown(window.get(), QStringLiteral("Messages")));
    ASSERT_TRUE(processEventsUntil([&] { return item("menu-sent") != nullptr; }));
    EXPECT_NE(shown(window.get(), QStringLiteral("Sons par réaction")), nullptr);
    EXPECT_NE(item("menu-reactionHeart"), nullptr);
    saveWindowScreenshot(*window, QStringLiteral("sound-settings.png"));

    // A row's sound menu: "Goutte".
    SoundSettingRowModel& sent = *page.row(SoundSlot::sent);
    // Starts a preview so that the new choice below has something to stop.
    press(item("play-sent"));
    QQuickItem* menu = item("menu-sent");
    EXPECT_TRUE(menu->property("model").toStringList().contains("Goutte"));
    // Emits the signal a pick would send, without opening the popup. That does not move the menu's
    // index, so the index check below shows that the menu follows the model.
    QMetaObject::invokeMethod(menu, "activated", Q_ARG(int, int(sent.menuTitles().indexOf("Goutte"))));
    ASSERT_TRUE(processEventsUntil([&] { return sounds.choice(SoundSlot::sent) == "message-drop.wav"; }));
    EXPECT_EQ(menu->property("currentIndex").toInt(), sent.currentIndex());
    EXPECT_EQ(page.playingSlot(), std::nullopt) << "a new choice stops the old sound";

    // The volume's slider and "Enregistrer".
    press(item("volume-sent"));
    ASSERT_TRUE(processEventsUntil([&] { return item("slider-sent") != nullptr; }));
    QQuickItem* slider = item("slider-sent");
    // Setting the value from code is not a user's move, so the signal is sent by hand. The value
    // goes first, so that it is in place when the handler runs.
    slider->setProperty("value", 40);
    QMetaObject::invokeMethod(slider, "moved");
    EXPECT_EQ(item("volume-sent")->property("text"), "Volume · 40 %");
    ASSERT_TRUE(click(window.get(), QStringLiteral("Enregistrer")));
    ASSERT_TRUE(processEventsUntil([&] { return sounds.volume(SoundSlot::sent) == 40; }));

    // "ton propre riddim…" on the incoming call: the chooser's 8 s file becomes the ringtone.
    press(shown(window.get(), QStringLiteral("Appels")));
    ASSERT_TRUE(processEventsUntil([&] { return item("menu-call") != nullptr; }));
    // Set before the menu entry is activated, because the chooser answers from it when asked.
    chooser.answer = QList<QUrl>{QUrl::fromLocalFile(tone("riddim.wav", "8"))};
    SoundSettingRowModel& call = *page.row(SoundSlot::call);
    QMetaObject::invokeMethod(item("menu-call"), "activated", Q_ARG(int, call.importIndex()));
    // The editor opens over the page: the excerpt from 1 s for 5 s, then "Utiliser".
    ASSERT_TRUE(processEventsUntil([&] { return item("clipStart") != nullptr; }, std::chrono::seconds(20)));
    EXPECT_EQ(chooser.requests.size(), 1u);
    EXPECT_NE(shown(window.get(), QStringLiteral("riddim")), nullptr);
    EXPECT_EQ(sounds.choice(SoundSlot::call), defaultChoice(SoundSlot::call)) << "nothing stored before « Utiliser »";
    // Start before length again: from 1 s, 7 of the 8 s are left and 5 fit. Each slider needs both
    // its value and the signal, as for the volume.
    for (const auto& [name, value] : {std::pair{"clipStart", 1.0}, std::pair{"clipLength", 5.0}}) {
        QQuickItem* slider = item(QString::fromLatin1(name));
        ASSERT_NE(slider, nullptr) << name;
        slider->setProperty("value", value);
        QMetaObject::invokeMethod(slider, "moved");
    }
    // The texts come back from the editor, so they show that both moves reached it and not just
    // the sliders.
    EXPECT_NE(shown(window.get(), QStringLiteral("1,0 s")), nullptr);
    EXPECT_NE(shown(window.get(), QStringLiteral("5,0 s")), nullptr);
    saveWindowScreenshot(*window, QStringLiteral("sound-clip-editor.png"));
    ASSERT_TRUE(click(window.get(), QStringLiteral("Utiliser")));
    ASSERT_TRUE(
        processEventsUntil([&] { return sounds.choice(SoundSlot::call) == "custom"; }, std::chrono::seconds(20)));
    EXPECT_TRUE(processEventsUntil([&] { return item("clipStart") == nullptr; })) << "the sheet closes once stored";
    // 240,000 bytes after the header: the 5 s excerpt, not the whole 8 s file.
    EXPECT_EQ(QFileInfo(sounds.customClipPath(SoundSlot::call)).size(), parlume::clipwave::headerSize + 2 * 5 * 24'000);
    // The imported clip takes its place in the menu under the file's name, without the extension.
    EXPECT_TRUE(item("menu-call")->property("model").toStringList().contains("riddim"));
    // The shared pointer belongs to the program, while the chooser ends with this test.
    FileChooser::setShared(nullptr);
}
