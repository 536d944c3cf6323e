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
// Every wait is on what a page shows or on the call's state; the clock stands still while the
// server is out, so the call never gives up on a machine slower than the test expects.

#include <gtest/gtest.h>

#include <QFile>
#include <QPointer>
#include <QQuickItem>
#include <QTemporaryDir>

#include "ZelvoChat/CallSharedNotes/CallSharedNotes.h"
#include "support/MediaServerProfiles.h"
#include "support/NotesPages.h"
#include "support/WarningWatch.h"

using namespace parlume;
using namespace parlume::testing;
using namespace std::chrono_literals;

namespace {

class NotesThroughMediaServerTest : public ::testing::Test, protected MediaServerProfiles {
protected:
    NotesThroughMediaServerTest() : MediaServerProfiles(testTone(660), true) { startCarol(a, *alices); }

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
    bool shows(QQuickItem* page, const QString& text)
    {
        return until([&] { return notesShown(page) == text; });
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
               until([&] { return video(*carols).ringing(); }) &&
               click(&carols->window(), QStringLiteral("Répondre sans caméra")) &&
               until([&] { return video(*carols).mediaRoom() && !video(*carols).connecting(); });
    }
    // `profile` saves the notes into `file` from the file dialog its save button leads to.
    bool savesInto(DesktopProfile& profile, const QString& file)
    {
        return processEventsUntil([&] { return chooseInFileDialog(profile.window(), QUrl::fromLocalFile(file)); },
                                  60s) &&
               processEventsUntil([&] { return QFile::exists(file); }, 60s);
    }

    WarningWatch warningWatch;
};

} // namespace

TEST_F(NotesThroughMediaServerTest, WhatEachTypesReachesTheOthersALateJoinerGetsItAllAndWhatBobTypedCutOffReachesThem)
{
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
    ASSERT_TRUE(carolJoins()) << video(*carols).error().value_or(QString()).toStdString();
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
    ASSERT_TRUE(processEventsUntil([&] { return video(*bobs).recovering(); }, 60s));
    ASSERT_TRUE(bobsPage);
    typeInNotes(bobsPage, QStringLiteral("\nHors ligne : salle B."));
    const QString whole = QStringLiteral("Ordre du jour : le budget.\nVote jeudi.\nHors ligne : salle B.");
    ASSERT_TRUE(processEventsUntil([&] { return notesShown(bobsPage) == whole; }, 60s));

    // Back on the server, Alice's page catches up.
    ASSERT_TRUE(door->open());
    ASSERT_TRUE(until([&] {
        return video(*bobs).mediaRoom() && video(*alices).mediaRoom() && !video(*bobs).recovering() &&
               !video(*alices).recovering();
    })) << video(*bobs).error().value_or(QString()).toStdString();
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
