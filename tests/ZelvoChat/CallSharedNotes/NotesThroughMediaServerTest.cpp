// The shared notes of a direct call between two running applications, each composed as the entry
// point does (DesktopServices, the application object, its QML window), through the loopback relay
// and a real media server (started around this program: ZELVO_MEDIA_SERVER), reached through a door
// the test shuts. Bob opens the notes from his call and types in their page; Alice's notes open by
// themselves with his words, sealed under the call's key on the server's data channel, and what she
// adds reaches his page. Carol, whom Alice invites from her guests panel, joins late and her notes
// open with the whole document. Bob asks to save; Alice, who called and administers the call,
// allows it for everyone from the band atop her call, Bob's file holds the notes, and Carol then
// saves without asking. Cut off from the server, Bob types on; once the call is back, Alice's and
// Carol's pages hold what he typed meanwhile.
//
// The meeting's end between two: Bob asks to save, Alice allows it, his dialog offers the notes'
// own name; Alice's hang-up asks who may find the notes, she leaves them to the conversation for a
// day and ends the meeting for both; Bob reads them from his transcript in a view that takes no
// typing. A second call, kept for Alice alone on her device, lists its notes in her conversation
// only.
//
// Every wait is on what a page shows or on the call's state; the clock stands still while the
// server is out, so the call never gives up on a machine slower than the test expects.

#include <gtest/gtest.h>

#include <QFile>
#include <QPointer>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

#include "ZelvoChat/CallSharedNotes/CallNotesRetentionSheetModel.h"
#include "ZelvoChat/CallSharedNotes/CallSharedNotes.h"
#include "ZelvoChat/Calls/VideoCallViewModel.h"
#include "ZelvoChat/Workspace/DesktopWorkspaceModel.h"
#include "ZelvoChat/Workspace/WorkspaceModel.h"
#include "support/MediaServerProfiles.h"
#include "support/NotesPages.h"
#include "support/WarningWatch.h"
#include "support/WebViewText.h"

using namespace parlume;
using namespace parlume::testing;
using namespace std::chrono_literals;

namespace {

class NotesThroughMediaServerTest : public ::testing::Test, protected MediaServerProfiles {
protected:
    NotesThroughMediaServerTest() : MediaServerProfiles(testTone(660), true) {}

    // The clock keeps the pace of real time while the story waits, generously: on a loaded machine
    // a web page takes long to start, and a clock racing ahead of the servers would end the call.
    bool until(const std::function<bool()>& condition) { return untilAtRealPace(clock, condition, 120s); }
    // The notes' page drawn in `profile`'s window, once it takes typing.
    QPointer<QQuickItem> editablePage(DesktopProfile& profile)
    {
        QQuickItem* page = nullptr;
        const bool editable = until([&] {
            page = drawnOne(profile.window(), QStringLiteral("callNotesPage"));
            return page && notesEditable(page);
        });
        return editable ? page : nullptr;
    }
    // A page can go while the story waits (a participant whose call ended): it then shows nothing.
    bool shows(const QPointer<QQuickItem>& page, const QString& text)
    {
        return until([&] { return page && notesShown(page) == text; });
    }
    // Alice invites Carol from the guests panel of her call; Carol answers without her camera.
    bool carolJoins()
    {
        const auto invite = [&]() -> QQuickItem* {
            for (QQuickItem* row : drawnNamed(alices->window(), QStringLiteral("invitableContactRow"))) {
                if (shown(row, QStringLiteral("Carol"), false))
                    return shown(row, QStringLiteral("Appeler Carol"), true);
            }
            return nullptr;
        };
        return click(&alices->window(), QStringLiteral("Gérer les participants")) &&
               until([&] { return invite() != nullptr; }) && QMetaObject::invokeMethod(invite(), "clicked") &&
               until([&] { return video(*carols).sounds().ringing(); }) &&
               click(&carols->window(), QStringLiteral("Répondre sans caméra")) &&
               until([&] { return video(*carols).context().room && !video(*carols).context().connecting; });
    }
    // `profile` saves the notes into `file` from the file dialog its save button leads to. The
    // clock goes on meanwhile: the grant that opens the dialog may wait on it to be sent again.
    bool savesInto(DesktopProfile& profile, const QString& file)
    {
        return until([&] { return chooseInFileDialog(profile.window(), QUrl::fromLocalFile(file)); }) &&
               until([&] { return QFile::exists(file); });
    }

    // Alice's « Raccrocher » asks who may find the notes; she answers `retention` (for `lifetime`
    // where one is asked) and ends the meeting. True once the call has ended on both sides.
    bool endsTheMeeting(const QString& retention, const std::optional<QString>& lifetime)
    {
        QQuickWindow& window = alices->window();
        if (!click(&window, QStringLiteral("Raccrocher")) ||
            !until([&] { return clickable(&window, QStringLiteral("Terminer la réunion")) != nullptr; }))
            return false;
        EXPECT_TRUE(shown(&window, QStringLiteral("Qui peut retrouver les notes ?")));
        EXPECT_TRUE(video(*alices).context().activeCallID()) << "the call goes on while the question is open";
        if (!chooseInBox(window, QStringLiteral("notesRetention"), retention)) return false;
        if (lifetime && !(until([&] { return drawnOne(window, QStringLiteral("notesLifetime")) != nullptr; }) &&
                          chooseInBox(window, QStringLiteral("notesLifetime"), *lifetime)))
            return false;
        return click(&window, QStringLiteral("Terminer la réunion")) && until([&] {
                   return !video(*alices).context().activeCallID() && !video(*bobs).context().activeCallID();
               });
    }
    // The private notes' links the conversation shown in `profile`'s window lists.
    QStringList privateNotesLinks(DesktopProfile& profile)
    {
        QStringList out;
        for (QQuickItem* column : drawnNamed(profile.window(), QStringLiteral("meetingNotesLinks"))) {
            std::vector<QQuickItem*> links;
            drawnNamed(column, QStringLiteral("meetingNotesLink"), links);
            for (const QQuickItem* link : links)
                out << link->property("text").toString();
        }
        return out;
    }

    WarningWatch warningWatch;
};

} // namespace

TEST_F(NotesThroughMediaServerTest, WhatEachTypesReachesTheOthersALateJoinerGetsItAllAndWhatBobTypedCutOffReachesThem)
{
    startCarol(a, *alices);
    ASSERT_TRUE(callAndAnswer(QStringLiteral("Répondre sans caméra")));
    ASSERT_TRUE(processEventsUntil([&] { return carriesTone(received(*bobs, a), 440, 660); }, 60s))
        << "Bob hears Alice's tone";
    zelvo::CallSharedNotes& alicesNotes = video(*alices).notes();
    zelvo::CallSharedNotes& bobsNotes = video(*bobs).notes();
    ASSERT_TRUE(until([&] { return alicesNotes.available() && bobsNotes.available(); }))
        << "the server's room seals its data";

    QQuickItem* toggle = nullptr;
    ASSERT_TRUE(until([&] { return (toggle = drawnOne(bobs->window(), QStringLiteral("callNotesToggle"))); }));
    EXPECT_EQ(toggle->property("text").toString(), QStringLiteral("Ouvrir les notes partagées"));
    ASSERT_TRUE(QMetaObject::invokeMethod(toggle, "clicked"));
    const QPointer<QQuickItem> bobsPage = editablePage(*bobs);
    ASSERT_TRUE(bobsPage);
    EXPECT_FALSE(alicesNotes.open());
    typeInNotes(bobsPage, QStringLiteral("Ordre du jour : le budget."));

    // Alice's notes open by themselves with what Bob wrote, and her words reach his page.
    const QPointer<QQuickItem> alicesPage = editablePage(*alices);
    ASSERT_TRUE(alicesPage) << "open " << alicesNotes.open() << ", page made " << (alicesNotes.editor() != nullptr)
                            << ", drawn " << (drawnOne(alices->window(), QStringLiteral("callNotesPage")) != nullptr)
                            << ", error " << alicesNotes.error().toStdString() << ", editable "
                            << notesEditable(namedItem(alices->window(), "callNotesPage")) << ", text "
                            << notesShown(namedItem(alices->window(), "callNotesPage")).value_or("?").toStdString()
                            << ", Bob's " << notesShown(bobsPage).value_or("?").toStdString();
    ASSERT_TRUE(shows(alicesPage, QStringLiteral("Ordre du jour : le budget.")));
    EXPECT_TRUE(alicesNotes.open());
    typeInNotes(alicesPage, QStringLiteral("\nVote jeudi."));
    ASSERT_TRUE(shows(bobsPage, QStringLiteral("Ordre du jour : le budget.\nVote jeudi.")));

    // Carol joins late: her notes open by themselves with all that was written before her.
    ASSERT_TRUE(carolJoins()) << video(*carols).context().error.value_or(QString()).toStdString();
    zelvo::CallSharedNotes& carolsNotes = video(*carols).notes();
    const QPointer<QQuickItem> carolsPage = editablePage(*carols);
    ASSERT_TRUE(carolsPage) << "open " << carolsNotes.open() << ", error " << carolsNotes.error().toStdString();
    ASSERT_TRUE(shows(carolsPage, QStringLiteral("Ordre du jour : le budget.\nVote jeudi.")))
        << notesShown(carolsPage).value_or(QString()).toStdString();

    // Bob asks to save. The band along the top of Alice's call (she called: she administers it)
    // shows his request; her « Autoriser pour tous » lets him save into the file he chooses. No
    // clock moves meanwhile: a request waits a minute for its answer.
    QQuickItem* save = drawnOne(bobs->window(), QStringLiteral("callNotesSave"));
    ASSERT_TRUE(save);
    EXPECT_EQ(save->property("text").toString(), QStringLiteral("Enregistrer les notes"));
    ASSERT_TRUE(QMetaObject::invokeMethod(save, "clicked"));
    EXPECT_EQ(drawnTexts(bobs->window(), QStringLiteral("callNotesSaveStatus")),
              QStringList{QStringLiteral("Autorisation demandée à l’administrateur…")});
    ASSERT_TRUE(
        processEventsUntil([&] { return drawnOne(alices->window(), QStringLiteral("notesSaveApproval")); }, 60s));
    EXPECT_EQ(drawnTexts(alices->window(), QStringLiteral("notesSaveApprovalText")),
              QStringList{QStringLiteral("Bob souhaite enregistrer les notes")});
    EXPECT_FALSE(drawnOne(bobs->window(), QStringLiteral("notesSaveApproval"))) << "only the administrator answers";
    ASSERT_TRUE(click(&alices->window(), QStringLiteral("Autoriser pour tous")));
    const QTemporaryDir saved;
    const QString file = saved.filePath(QStringLiteral("notes.html"));
    ASSERT_TRUE(savesInto(*bobs, file)) << bobsNotes.saveStatus().toStdString() << " / "
                                        << alicesNotes.saveStatus().toStdString();
    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written.readAll().contains("Vote jeudi.")) << "the exported page, whole";
    EXPECT_FALSE(drawnOne(alices->window(), QStringLiteral("notesSaveApproval")));

    // Allowed for everyone, Carol saves without asking: her save leads straight to the file.
    ASSERT_TRUE(until([&] { return carolsNotes.maySave(); })) << carolsNotes.saveStatus().toStdString();
    QQuickItem* carolsSave = drawnOne(carols->window(), QStringLiteral("callNotesSave"));
    ASSERT_TRUE(carolsSave && QMetaObject::invokeMethod(carolsSave, "clicked"));
    EXPECT_NE(carolsNotes.saveStatus(), QStringLiteral("Autorisation demandée à l’administrateur…"));
    const QString carolsFile = saved.filePath(QStringLiteral("notes-carol.html"));
    ASSERT_TRUE(savesInto(*carols, carolsFile)) << carolsNotes.saveStatus().toStdString();
    QFile carolsWritten(carolsFile);
    ASSERT_TRUE(carolsWritten.open(QIODevice::ReadOnly));
    EXPECT_TRUE(carolsWritten.readAll().contains("Vote jeudi."));
    EXPECT_FALSE(drawnOne(alices->window(), QStringLiteral("notesSaveApproval"))) << "nobody asked Alice";

    // The way to the server is cut; Bob types on, his page keeping his words.
    door->shut();
    ASSERT_TRUE(processEventsUntil([&] { return video(*bobs).context().recovering; }, 60s));
    ASSERT_TRUE(bobsPage);
    typeInNotes(bobsPage, QStringLiteral("\nHors ligne : salle B."));
    const QString whole = QStringLiteral("Ordre du jour : le budget.\nVote jeudi.\nHors ligne : salle B.");
    ASSERT_TRUE(processEventsUntil([&] { return notesShown(bobsPage) == whole; }, 60s));

    // Back on the server, Alice's page catches up.
    ASSERT_TRUE(door->open());
    ASSERT_TRUE(until([&] {
        const std::initializer_list<DesktopProfile*> everyone{bobs.get(), alices.get(), carols.get()};
        return std::ranges::all_of(everyone, [&](DesktopProfile* profile) {
            return video(*profile).context().room && !video(*profile).context().recovering;
        });
    })) << video(*bobs).context().error.value_or(QString()).toStdString()
        << " / " << video(*carols).context().error.value_or(QString()).toStdString() << ", Carol recovering "
        << video(*carols).context().recovering;
    ASSERT_TRUE(alicesPage);
    EXPECT_TRUE(shows(alicesPage, whole)) << notesShown(alicesPage).value_or(QString()).toStdString();
    EXPECT_TRUE(shows(bobsPage, whole));
    ASSERT_TRUE(carolsPage);
    EXPECT_TRUE(shows(carolsPage, whole)) << notesShown(carolsPage).value_or(QString()).toStdString();
    EXPECT_EQ(alicesNotes.error(), QString());
    EXPECT_EQ(carolsNotes.error(), QString());
    EXPECT_EQ(bobsNotes.error(), QString());
    ASSERT_TRUE(click(&alices->window(), QStringLiteral("Raccrocher")));
}

TEST_F(NotesThroughMediaServerTest,
       TheNotesSavedWithLeaveAndKeptForTheConversationOpenReadOnlyAndAPrivateCopyStaysWithAlice)
{
    ASSERT_TRUE(callAndAnswer(QStringLiteral("Répondre sans caméra")));
    ASSERT_TRUE(processEventsUntil([&] { return carriesTone(received(*bobs, a), 440, 660); }, 60s))
        << "Bob hears Alice's tone";
    zelvo::CallSharedNotes& alicesNotes = video(*alices).notes();
    zelvo::CallSharedNotes& bobsNotes = video(*bobs).notes();
    ASSERT_TRUE(until([&] { return alicesNotes.available() && bobsNotes.available(); }));
    ASSERT_TRUE(until([&] { return clickable(&bobs->window(), QStringLiteral("Ouvrir les notes partagées")); }));
    ASSERT_TRUE(click(&bobs->window(), QStringLiteral("Ouvrir les notes partagées")));
    const QPointer<QQuickItem> bobsPage = editablePage(*bobs);
    ASSERT_TRUE(bobsPage);
    const QString written = QStringLiteral("Relevé : la toiture en mars.");
    typeInNotes(bobsPage, written);
    ASSERT_TRUE(until([&] { return notesText(alicesNotes) == written; })) << "Alice's notes hold Bob's words";

    // Bob asks; Alice's band names him and she allows it for everyone; his dialog offers the
    // notes' own name and the file he picks holds the exported page.
    ASSERT_TRUE(click(&bobs->window(), QStringLiteral("Enregistrer les notes")));
    EXPECT_EQ(drawnTexts(bobs->window(), QStringLiteral("callNotesSaveStatus")),
              QStringList{QStringLiteral("Autorisation demandée à l’administrateur…")});
    // The clock keeps the pace of real time meanwhile: a grant whose first send did not leave is
    // sent again after a pause on it (a request waits a minute of it for its answer).
    ASSERT_TRUE(until([&] { return drawnOne(alices->window(), QStringLiteral("notesSaveApproval")); }))
        << bobsNotes.saveStatus().toStdString();
    EXPECT_EQ(drawnTexts(alices->window(), QStringLiteral("notesSaveApprovalText")),
              QStringList{QStringLiteral("Bob souhaite enregistrer les notes")});
    ASSERT_TRUE(click(&alices->window(), QStringLiteral("Autoriser pour tous")));
    QObject* dialog = nullptr;
    ASSERT_TRUE(until([&] { return (dialog = shownFileDialog(bobs->window())); }))
        << "Bob: " << bobsNotes.saveStatus().toStdString() << ", may save " << bobsNotes.maySave()
        << "; Alice: " << alicesNotes.saveStatus().toStdString();
    EXPECT_EQ(dialog->property("selectedFile").toUrl().fileName(), QStringLiteral("Notes de la visio.html"));
    const QTemporaryDir saved;
    const QString file = saved.filePath(QStringLiteral("notes.html"));
    ASSERT_TRUE(savesInto(*bobs, file)) << bobsNotes.saveStatus().toStdString();
    QFile exported(file);
    ASSERT_TRUE(exported.open(QIODevice::ReadOnly));
    const QByteArray html = exported.readAll();
    EXPECT_TRUE(html.contains(written.toUtf8())) << html.left(400).toStdString();
    EXPECT_TRUE(html.contains("</")) << "the page's markup, not its text alone";

    // Alice leaves the notes to the conversation for a day: the call ends for both, and Bob's
    // transcript opens them in a view that shows the text and takes no typing.
    ASSERT_TRUE(endsTheMeeting(QStringLiteral("Membres de la conversation"), QStringLiteral("1 jour")))
        << alices->app().workspace()->layout()->call()->notesEnd()->error().toStdString();
    bobs->root().setSelection(a.id);
    QQuickItem* link = nullptr;
    ASSERT_TRUE(until([&] {
        link = shown(&bobs->window(), QStringLiteral("Ouvrir les notes de la réunion"), true);
        return link != nullptr;
    }));
    ASSERT_TRUE(QMetaObject::invokeMethod(link, "clicked"));
    QQuickItem* view = nullptr;
    ASSERT_TRUE(until([&] {
        view = drawnOne(bobs->window(), QStringLiteral("meetingNotesView"));
        return view && view->property("loadProgress").toInt() == 100 && !view->property("loading").toBool();
    }));
    EXPECT_EQ(webViewMatches(view, written), 1);
    // Two windows share the desktop: Bob's comes to the front before his click puts the keys there.
    ASSERT_TRUE(until([&] {
        if (view->hasActiveFocus()) return true;
        bobs->window().requestActivate();
        clickCentre(bobs->window(), view);
        return view->hasActiveFocus();
    })) << "the keys go to the document";
    type(&bobs->window(), "zqzq");
    drainEvents(20);
    EXPECT_EQ(webViewMatches(view, QStringLiteral("zqzq")), 0) << "the document takes no typing";
    EXPECT_TRUE(privateNotesLinks(*alices).isEmpty());

    // A second call, its notes kept by Alice on this device: listed in her conversation, not Bob's.
    QTest::keyClick(&bobs->window(), Qt::Key_Escape);
    ASSERT_TRUE(callAndAnswer(QStringLiteral("Répondre sans caméra")));
    ASSERT_TRUE(until([&] { return alicesNotes.available(); }));
    ASSERT_TRUE(until([&] { return clickable(&alices->window(), QStringLiteral("Ouvrir les notes partagées")); }));
    ASSERT_TRUE(click(&alices->window(), QStringLiteral("Ouvrir les notes partagées")));
    const QPointer<QQuickItem> alicesPage = editablePage(*alices);
    ASSERT_TRUE(alicesPage);
    typeInNotes(alicesPage, QStringLiteral("Devis reçu."));
    ASSERT_TRUE(until([&] { return notesText(alicesNotes) == QStringLiteral("Devis reçu."); }));
    ASSERT_TRUE(endsTheMeeting(QStringLiteral("Moi sur cet appareil"), std::nullopt));
    EXPECT_TRUE(until([&] {
        return privateNotesLinks(*alices) == QStringList{QStringLiteral("Notes de la réunion · privées")};
    })) << privateNotesLinks(*alices).join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(privateNotesLinks(*bobs).isEmpty());
}
