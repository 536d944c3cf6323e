// A document and a video in the transcript as the running application shows them: Bob's profile
// composed as the entry point does (DesktopServices, the application object, its QML window) on
// the loopback relay, Alice sending from her own device. Bob picks his download folder in the
// preferences' folder chooser, opens the document from its row (it is saved there first), exports
// the video through the save dialog from its context menu, enlarges it over the workspace, drags
// its slider and closes it with Escape. The pictures of the video previewing in the transcript, of
// the enlarged video and of the download preferences are saved where ZELVO_SCREENSHOT_DIR says (video-screenshot.sh runs it under Xvfb).

#include <gtest/gtest.h>

#include <QAudioDevice>
#include <QDir>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTest>

#include "ParlumeCore/Attachments/AttachmentCrypto.h"
#include "ParlumeCore/Direct/RelayClient.h"
#include "ZelvoChat/Attachments/AttachmentBubbleModel.h"
#include "ZelvoChat/Attachments/AttachmentDownloads.h"
#include "ZelvoChat/Attachments/AttachmentFileRequests.h"
#include "ZelvoChat/Attachments/AttachmentVideoModel.h"
#include "ZelvoChat/Attachments/AttachmentVideoPresenter.h"
#include "ZelvoChat/Attachments/AttachmentVideoSeekBar.h"
#include "ZelvoChat/Attachments/DefaultSaveFolders.h"
#include "ZelvoChat/DirectScreen/DirectPaneModel.h"
#include "ZelvoChat/DirectScreen/TranscriptPaneModel.h"
#include "ZelvoChat/Preferences/PreferencesModel.h"
#include "ZelvoChat/Transcript/TranscriptRowsModel.h"
#include "ZelvoChat/Workspace/DesktopWorkspaceModel.h"
#include "ZelvoChat/Workspace/ParlumeApp.h"
#include "ZelvoChat/Workspace/WorkspaceModel.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/DesktopProfile.h"
#include "support/EncodedVideo.h"
#include "support/QuickItems.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"
#include "support/WarningWatch.h"
#include "support/WebViewText.h"

using namespace parlume;
using namespace parlume::testing;

namespace {

// Returns null while no such item is drawn, so callers poll it inside `until` instead of expecting
// the view to be there at once. With several matches the first one wins.
QQuickItem* drawn(QQuickWindow& window, const QString& name)
{
    const std::vector<QQuickItem*> found = drawnNamed(window, name);
    return found.empty() ? nullptr : found.front();
}

// Mouse events sent to the window take scene coordinates, hence the mapping. The point is right
// only for the current layout, so it is computed at the moment of each click.
QPoint centreOf(QQuickItem* item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

// The dialogs of that name among the window's objects, QML dialogs being no items.
void dialogsUnder(QQuickItem* item, const QString& name, QList<QObject*>& found)
{
    // `children()` are the QObject children, where a dialog declared in an item is found;
    // `childItems()` below are the visual ones, which the walk follows. The `contains` check keeps
    // an object from being listed twice.
    for (QObject* object : item->children())
        if (object->objectName() == name && !found.contains(object)) found.append(object);
    for (QQuickItem* child : item->childItems())
        dialogsUnder(child, name, found);
}

QList<QObject*> dialogs(QQuickWindow& window, const QString& name)
{
    QList<QObject*> found;
    dialogsUnder(window.contentItem(), name, found);
    return found;
}

// Finds a dialog whether it is open or not, so a test can take hold of it first and then wait for
// its `visible` to turn true.
QObject* dialog(QQuickWindow& window, const QString& name)
{
    const QList<QObject*> found = dialogs(window, name);
    return found.isEmpty() ? nullptr : found.front();
}

// The one of them the window shows now.
QObject* shownDialog(QQuickWindow& window, const QString& name)
{
    // Several dialogs may share the name, with at most one of them open. An object lacking the
    // property yields an invalid QVariant, which reads as false.
    for (QObject* candidate : dialogs(window, name))
        if (candidate->property("visible").toBool()) return candidate;
    return nullptr;
}

// `bobs` is declared last and so destroyed first, while the relay, the clock and the folder it
// works with still exist. It is null until `startBob` has run.
class VideoAndDocumentWindowTest : public ::testing::Test {
protected:
    // Both devices are enrolled before any test body starts, so Alice can send while Bob's
    // application is not running yet.
    VideoAndDocumentWindowTest() { enrolAsFriends(relay, relay.address(), a, b); }

    // Seals the bytes, uploads the body and then sends the message that refers to it, both under
    // one id. That id is returned because the tests use it to find the bubble's model through
    // `AttachmentBubbleStore::key`.
    QUuid aliceSends(const QByteArray& bytes, const QString& name, MessageFile::Kind kind,
                     std::optional<std::int64_t> durationMS = std::nullopt, bool meetingNotes = false)
    {
        const RelayClient alices(a.configurationWith(b, relay.address()), clock);
        auto file =
            sealed(bytes, name, kind, false, std::nullopt, std::nullopt, std::nullopt, durationMS, meetingNotes);
        const QUuid id = QUuid::createUuid();
        // The upload goes first, so the body is already on the relay when the message naming it
        // arrives.
        runTask(alices.uploadAttachmentData(file.body, id));
        runTask(alices.send(MessageEnvelope::fromAttachmentContent(MessageContent::make({}, {.file = file.file}), a.id,
                                                                   a.identity, b.id, b.key(), id)));
        // Moves the relay's time on, so a second message is not sent at the same time as the
        // first.
        relay.advanceNow(1);
        return id;
    }

    // Bob's application on the relay, its window shown; what it opens or shows in a folder is
    // noted in `opened` ("open …", "show …") rather than handed to another program.
    bool startBob(QStringList& opened)
    {
        // Bob's profile starts at the relay's current time, so a test has to call `setNow` before
        // `startBob`. Alice is his only contact, which is why `openContact(0)` opens her
        // conversation.
        bobs = std::make_unique<DesktopProfile>(b, accountOf(b, relay.address(), {a.contact()}), clock,
                                                QDateTime::fromSecsSinceEpoch(relay.now(), Qt::UTC));
        // Returning true reports the file as opened, while the path is merely noted. The prefix
        // keeps apart a file opened and one revealed in its folder.
        bobs->downloads().setOpener([&opened](const QString& path, bool reveal) {
            opened.append((reveal ? QStringLiteral("show ") : QStringLiteral("open ")) + path);
            return true;
        });
        // The connection comes before the window is shown; a timeout here returns false and stops
        // the test at its `ASSERT_TRUE`.
        if (!processEventsUntil([&] { return bobs->directory().context().relayEvents().connected(); })) return false;
        QQuickWindow& window = bobs->window();
        window.resize(980, 720);
        window.show();
        // Clicks and pictures need an exposed window, so the tests go on only after this.
        return QTest::qWaitForWindowExposed(&window);
    }

    // Each round grabs the window before testing the condition. The grab renders a frame, so items
    // that come to be drawn during layout or painting turn up even if nothing else asked for a
    // repaint. `startBob` must have run, as `bobs` is used at once.
    bool until(const std::function<bool()>& condition)
    {
        return processEventsUntil(
            [&] {
                (void)bobs->window().grabWindow();
                return condition();
            },
            std::chrono::seconds(30));
    }

    // The devices come before the relay and the profile, and the constructor's body runs once all
    // members exist, so enrolment can use them.
    const TestDevice a = alice();
    const TestDevice b = parlume::testing::bob();
    TestRelay relay;
    ManualClock clock;
    // Holds the made video, the chosen folder and the exported copies, and is deleted with the
    // fixture.
    QTemporaryDir folder;
    std::unique_ptr<DesktopProfile> bobs;
};

} // namespace

// The stages run in one window and build on each other: the folder picked in the preferences
// decides where the document lands, and the box used for the export is clicked again to enlarge
// the video. That is why most steps are asserted.
TEST_F(VideoAndDocumentWindowTest, ADocumentOpensAVideoExportsEnlargesSeeksAndCloses)
{
    // The sound outputs are listed once a process, before the watch: a machine without a sound
    // server says so then, which is no fault of the views.
    (void)QMediaDevices::audioOutputs();
    WarningWatch watch;
    // 40 frames at 10 per second make a clip of 4 s, matching the 4000 ms announced when Alice
    // sends it. A change to either number must be carried over to the other and to the seek check
    // near the end.
    const QByteArray video =
        encodedVideo(folder.filePath(QStringLiteral("made.webm")),
                     QStringLiteral("videotestsrc num-buffers=40 ! video/x-raw,width=320,"
                                    "height=180,framerate=10/1 ! videoconvert ! vp8enc ! webmmux"));
    ASSERT_FALSE(video.isEmpty());
    relay.setNow(QDateTime(QDate(2026, 6, 13), QTime(10, 5), Qt::UTC).toSecsSinceEpoch());
    aliceSends("Ordre du jour", QStringLiteral("programme.txt"), MessageFile::Kind::document);
    const QUuid clip = aliceSends(video, QStringLiteral("balade.webm"), MessageFile::Kind::video, 4000);

    QStringList opened;
    ASSERT_TRUE(startBob(opened));
    QQuickWindow& window = bobs->window();
    // Without the variable the pictures go to a folder under the system's temporary directory.
    // `mkpath(".")` creates that folder itself and also succeeds if it exists.
    QDir shots(qEnvironmentVariable("ZELVO_SCREENSHOT_DIR", QDir::temp().filePath(QStringLiteral("zelvo-shots"))));
    ASSERT_TRUE(shots.mkpath(QStringLiteral(".")));

    // The preferences: "Choisir…" shows the folder chooser, which picks Bob's folder.
    const QString chosen = folder.filePath(QStringLiteral("Mes pièces"));
    ASSERT_TRUE(QDir().mkpath(chosen));
    bobs->app().openPreferences();
    QQuickItem* conversations = nullptr;
    // The lambda assigns the pointer and tests it in one go, so once the wait succeeds the item is
    // at hand. The same form is used for the other items below.
    ASSERT_TRUE(
        until([&] { return (conversations = drawn(window, QStringLiteral("preferencesCategory-4"))) != nullptr; }));
    // Emits the button's signal directly, with no pointer event, so the entry's position does not
    // matter.
    QMetaObject::invokeMethod(conversations, "clicked");
    QQuickItem* choose = nullptr;
    ASSERT_TRUE(until([&] { return (choose = drawn(window, QStringLiteral("attachmentFolderButton"))) != nullptr; }));
    EXPECT_EQ(choose->property("text").toString(), QStringLiteral("Changer…")) << "the Downloads folder is the default";
    QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, centreOf(choose));
    // The chooser exists as an object before it opens, so it is looked up without waiting; only
    // its becoming visible is waited for.
    QObject* chooser = dialog(window, QStringLiteral("attachmentFolderDialog"));
    ASSERT_TRUE(chooser);
    ASSERT_TRUE(until([&] { return chooser->property("visible").toBool(); }));
    EXPECT_EQ(chooser->property("currentFolder").toUrl(), zelvo::chooserFolder(zelvo::downloadsFolder()))
        << "the folder chooser opened in the program's working folder";
    // The folder is set before "accepted" is emitted, since the signal carries no path and whoever
    // handles it has to read the property.
    chooser->setProperty("selectedFolder", QUrl::fromLocalFile(chosen));
    QMetaObject::invokeMethod(chooser, "accepted");
    // The label is looked up again in every round and tested for null, as it may not be drawn yet
    // or may be replaced while the preferences update.
    ASSERT_TRUE(until([&] {
        QQuickItem* name = drawn(window, QStringLiteral("attachmentFolderName"));
        return name && name->property("text").toString() == QStringLiteral("Mes pièces");
    }));
    EXPECT_TRUE(window.grabWindow().save(shots.filePath(QStringLiteral("download-preferences.png"))));
    // Leaves the preferences so that the conversation opened next is what the window draws.
    bobs->app().workspace()->layout()->preferences()->goBack();

    bobs->app().directPane()->openContact(0);
    // Two rows, the document and the video. This is a count in the model, so no frame has to be
    // rendered for it and `processEventsUntil` is enough.
    ASSERT_TRUE(processEventsUntil([&] { return bobs->app().directPane()->content()->rows()->rowCount() == 2; }));

    // The document row: saved into the folder, then opened.
    QQuickItem* row = nullptr;
    ASSERT_TRUE(until([&] { return (row = drawn(window, QStringLiteral("attachmentDocument"))) != nullptr; }));
    QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, centreOf(row));
    const QString document = QDir(chosen).filePath(QStringLiteral("programme.txt"));
    // The noted path lies in the folder picked above, so this one check covers both the saving
    // place and the opening. On a timeout the message lists what was opened instead.
    ASSERT_TRUE(until([&] { return opened.contains(QStringLiteral("open ") + document); }))
        << opened.join('|').toStdString();

    // The video's context menu exports it through the save dialog.
    QQuickItem* box = nullptr;
    ASSERT_TRUE(until([&] { return (box = drawn(window, QStringLiteral("attachmentVideoExpand"))) != nullptr; }));
    ASSERT_TRUE(until([&] { return drawn(window, QStringLiteral("attachmentVideoPreview")) != nullptr; }))
        << "the short video previews in its box";
    // The drawn preview and the model's state are waited for separately; the picture is taken only
    // once both hold.
    ASSERT_TRUE(until([&] {
        return bobs->app()
            .directPane()
            ->content()
            ->attachments()
            ->find(zelvo::AttachmentBubbleStore::key(clip))
            ->video()
            ->previewing();
    }));
    EXPECT_TRUE(window.grabWindow().save(shots.filePath(QStringLiteral("inline-video.png"))));
    QTest::mouseClick(&window, Qt::RightButton, Qt::NoModifier, centreOf(box));
    QQuickItem* exportItem = nullptr;
    ASSERT_TRUE(
        until([&] { return (exportItem = drawn(window, QStringLiteral("attachmentVideoExport"))) != nullptr; }));
    EXPECT_EQ(exportItem->property("text").toString(), QStringLiteral("Télécharger la vidéo…"));
    QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, centreOf(exportItem));
    // Declared outside the lambda so that the failure message can tell how many dialogs existed
    // when none was visible.
    QList<QObject*> saveDialogs;
    QObject* save = nullptr;
    ASSERT_TRUE(until([&] {
        saveDialogs = dialogs(window, QStringLiteral("attachmentExportDialog"));
        for (QObject* candidate : saveDialogs)
            if (candidate->property("visible").toBool()) save = candidate;
        return save != nullptr;
    })) << "dialogs "
        << saveDialogs.size() << " exporting "
        << bobs->app()
               .directPane()
               ->content()
               ->attachments()
               ->find(zelvo::AttachmentBubbleStore::key(clip))
               ->files()
               ->exporting();
    const QString exported = folder.filePath(QStringLiteral("balade.webm"));
    // The user's answer, as the dialog gives it: the place picked, then "accepted".
    save->setProperty("selectedFile", QUrl::fromLocalFile(exported));
    QMetaObject::invokeMethod(save, "accepted");
    // Fetched for the failure message, where the error text tells a failed export from a slow one.
    zelvo::AttachmentFileRequests* clipFiles =
        bobs->app().directPane()->content()->attachments()->find(zelvo::AttachmentBubbleStore::key(clip))->files();
    // A missing file has size 0 and the video was asserted non-empty, so this cannot pass before
    // the export has written all its bytes.
    ASSERT_TRUE(until([&] { return QFileInfo(exported).size() == video.size(); }))
        << clipFiles->error().toStdString() << " " << save->property("selectedFile").toUrl().toString().toStdString();

    // Enlarged: the controls show; the slider seeks where the drag ends; Escape closes.
    QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, centreOf(box));
    // The presenter is one shared object and not part of Bob's profile. It is checked right after
    // the click without a wait, so handling the click must itself start the presentation.
    zelvo::AttachmentVideoPresenter& presenter = zelvo::AttachmentVideoPresenter::shared();
    ASSERT_TRUE(presenter.presenting());
    EXPECT_EQ(presenter.presented()->id(), clip);
    QQuickItem* slider = nullptr;
    // The slider alone is not enough: a place on it becomes a time only once the duration is
    // known.
    ASSERT_TRUE(until([&] {
        slider = drawn(window, QStringLiteral("expandedVideoSlider"));
        return slider && presenter.presented()->durationValid();
    }));
    // Paused, the video cannot reach the position checked below by simply playing on; only the
    // seek can take it there.
    presenter.presented()->pause();
    // The drag starts 8 pixels from the slider's left edge and ends at three quarters of its
    // width, both at mid-height.
    const QPointF start = slider->mapToScene(QPointF(8, slider->height() / 2));
    const QPointF end = slider->mapToScene(QPointF(slider->width() * 0.75, slider->height() / 2));
    QTest::mousePress(&window, Qt::LeftButton, Qt::NoModifier, start.toPoint());
    // Eight equal moves, the fourth halfway and the eighth exactly on `end`, give the slider a
    // real drag in place of a single leap.
    for (int step = 1; step <= 8; ++step)
        QTest::mouseMove(&window, (start + (end - start) * step / 8).toPoint());
    // Read while the button is still down: `dragging` has to hold from the moves until the
    // release, and be false straight after it.
    EXPECT_TRUE(presenter.presented()->seekBar()->dragging());
    QTest::mouseRelease(&window, Qt::LeftButton, Qt::NoModifier, end.toPoint());
    EXPECT_FALSE(presenter.presented()->seekBar()->dragging());
    // Three quarters of 4 s is about 3000 ms. The limit of 1500 leaves room for the handle's
    // margins and an inexact seek, yet lies well past the start. The seek is asynchronous, hence
    // the wait.
    EXPECT_TRUE(until([&] { return presenter.presented()->player()->position() > 1500; }))
        << presenter.presented()->player()->position();
    EXPECT_TRUE(window.grabWindow().save(shots.filePath(QStringLiteral("expanded-video.png"))));
    QTest::keyClick(&window, Qt::Key_Escape);
    // The presenter's state and the drawn overlay are waited for apart, as the item may still be
    // on screen after the state has changed.
    EXPECT_TRUE(until([&] { return !presenter.presenting(); }));
    EXPECT_TRUE(until([&] { return drawn(window, QStringLiteral("expandedVideo")) == nullptr; }));
}

// Bob never picked a folder, and the Downloads folder his desktop names was never made (a fresh
// account): the document's row saves it there, making the folder, and opens it. « Enregistrer
// sous… » in the document's menu then shows the save dialog, which writes it where he says.
TEST_F(VideoAndDocumentWindowTest, ADocumentOpensFromTheDefaultFolderAndSavesWhereTheDialogSays)
{
    relay.setNow(QDateTime(QDate(2026, 6, 13), QTime(10, 5), Qt::UTC).toSecsSinceEpoch());
    const QUuid id = aliceSends("Ordre du jour", QStringLiteral("programme.txt"), MessageFile::Kind::document);
    QStringList opened;
    ASSERT_TRUE(startBob(opened));
    QQuickWindow& window = bobs->window();
    // The folder is optional, so it is checked before being dereferenced on the next line.
    ASSERT_TRUE(zelvo::downloadsFolder());
    const QString downloads = *zelvo::downloadsFolder();
    // A precondition of the whole test, which itself makes this folder by saving into it. A second
    // run in the same home stops here, so each run needs a fresh one.
    ASSERT_FALSE(QFileInfo::exists(downloads)) << "the test's home folder already has its Downloads folder";
    EXPECT_EQ(bobs->downloads().folderName(), QStringLiteral("Téléchargements"));
    bobs->app().directPane()->openContact(0);
    ASSERT_TRUE(processEventsUntil([&] { return bobs->app().directPane()->content()->rows()->rowCount() == 1; }));
    zelvo::AttachmentFileRequests* files =
        bobs->app().directPane()->content()->attachments()->find(zelvo::AttachmentBubbleStore::key(id))->files();

    QQuickItem* row = nullptr;
    ASSERT_TRUE(until([&] { return (row = drawn(window, QStringLiteral("attachmentDocument"))) != nullptr; }));
    QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, centreOf(row));
    const QString document = QDir(downloads).filePath(QStringLiteral("programme.txt"));
    // Ends on success or on an error, so a failed save is reported at once with its text and not
    // after the full 30 s. The next check tells the two apart.
    ASSERT_TRUE(
        until([&] { return opened.contains(QStringLiteral("open ") + document) || !files->error().isEmpty(); }));
    EXPECT_EQ(files->error(), QString());
    // Compares the whole list: the document was opened exactly once and nothing was revealed in a
    // folder.
    EXPECT_EQ(opened, QStringList{QStringLiteral("open ") + document});
    EXPECT_FALSE(files->choosingFolder()) << "a folder was asked for";

    QTest::mouseClick(&window, Qt::RightButton, Qt::NoModifier, centreOf(row));
    QQuickItem* saveAs = nullptr;
    // Menu entries share one object name, so the right one is picked by its label; a change of
    // wording breaks this lookup.
    ASSERT_TRUE(until([&] {
        for (QQuickItem* entry : drawnNamed(window, QStringLiteral("menuEntry")))
            if (entry->property("text").toString() == QStringLiteral("Enregistrer sous…")) saveAs = entry;
        return saveAs != nullptr;
    }));
    QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, centreOf(saveAs));
    QObject* save = nullptr;
    // The name alone could match a dialog that is not open, so the visible one is asked for.
    ASSERT_TRUE(until([&] {
        return (save = shownDialog(window, QStringLiteral("attachmentExportDialog"))) != nullptr;
    })) << "« Enregistrer sous… » showed no save dialog";
    // The proposal is the path saved a moment ago. The test then answers with another folder and
    // name, so the copy checked below cannot be that first file.
    EXPECT_EQ(save->property("selectedFile").toUrl(), QUrl::fromLocalFile(document))
        << "the dialog proposes the file's name in the Downloads folder";
    const QString exported = folder.filePath(QStringLiteral("ordre du jour.txt"));
    save->setProperty("selectedFile", QUrl::fromLocalFile(exported));
    QMetaObject::invokeMethod(save, "accepted");
    // 13 is the length in bytes of "Ordre du jour". Waiting for the full size keeps the read below
    // from meeting a half-written file.
    ASSERT_TRUE(until([&] { return QFileInfo(exported).size() == 13; })) << files->error().toStdString();
    QFile copy(exported);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), QByteArray("Ordre du jour"));
}

TEST_F(VideoAndDocumentWindowTest, ACallsNotesShowAsALinkThatOpensThemReadOnlyInASheet)
{
    WarningWatch watch;
    relay.setNow(QDateTime(QDate(2026, 6, 13), QTime(10, 5), Qt::UTC).toSecsSinceEpoch());
    // The kind is still `document`; the final true, which marks meeting notes, is what sets this
    // message apart from the ones in the other tests. The duration is passed empty just to reach
    // that argument.
    aliceSends("<h1>Réunion budget</h1><p>Décidé : 3 embauches.</p><script>alert(1)</script>",
               QStringLiteral("Notes de la réunion.html"), MessageFile::Kind::document, std::nullopt, true);
    QStringList opened;
    ASSERT_TRUE(startBob(opened));
    QQuickWindow& window = bobs->window();
    bobs->app().directPane()->openContact(0);
    ASSERT_TRUE(processEventsUntil([&] { return bobs->app().directPane()->content()->rows()->rowCount() == 1; }));

    QQuickItem* link = nullptr;
    ASSERT_TRUE(until([&] { return (link = drawn(window, QStringLiteral("meetingNotesLink"))) != nullptr; }));
    // Checked once the link is drawn, so the row is known to be on screen and the missing document
    // item is not merely late.
    EXPECT_EQ(drawn(window, QStringLiteral("attachmentDocument")), nullptr) << "the notes are no document row";
    EXPECT_EQ(link->property("text").toString(), QStringLiteral("Ouvrir les notes de la réunion"));
    QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, centreOf(link));
    // The sheet shows the document, rendered, read-only.
    QQuickItem* view = nullptr;
    // The view is looked up afresh in each round and counts as ready when progress is 100 and
    // loading is over, so the text search that follows runs on a finished page.
    ASSERT_TRUE(until([&] {
        view = drawn(window, QStringLiteral("meetingNotesView"));
        return view && view->property("loadProgress").toInt() == 100 && !view->property("loading").toBool();
    }));
    EXPECT_EQ(webViewMatches(view, QStringLiteral("3 embauches")), 1);
    // `opened` is filled by the opener set in `startBob`, so an empty list means that neither an
    // open nor a show was asked for.
    EXPECT_TRUE(opened.isEmpty()) << "the notes were handed to another program";
    QDir shots(qEnvironmentVariable("ZELVO_SCREENSHOT_DIR", QDir::temp().filePath(QStringLiteral("zelvo-shots"))));
    ASSERT_TRUE(shots.mkpath(QStringLiteral(".")));
    EXPECT_TRUE(window.grabWindow().save(shots.filePath(QStringLiteral("meeting-notes.png"))));
    // « Fermer » closes them.
    QQuickItem* close = drawn(window, QStringLiteral("meetingNotesClose"));
    ASSERT_TRUE(close);
    // The view has to disappear from the window, not just receive the signal, so the end of the
    // drawing is waited for.
    QMetaObject::invokeMethod(close, "clicked");
    EXPECT_TRUE(until([&] { return drawn(window, QStringLiteral("meetingNotesView")) == nullptr; }));
}
