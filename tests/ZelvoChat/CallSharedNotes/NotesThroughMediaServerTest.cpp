// The shared notes of a direct call between two running applications, each composed as the entry
// point does (DesktopServices, the application object, its QML window), through the loopback relay
// and a real media server (started around this program: ZELVO_MEDIA_SERVER). Alice opens the notes
// from her call and types in their page; Bob's notes open by themselves with her words, sealed
// under the call's key on the server's data channel, and what he adds reaches her page.

#include <gtest/gtest.h>

#include <QQuickItem>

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
    bool until(const std::function<bool()>& condition) { return untilOnClock(clock, condition); }
    // The notes' page drawn in `profile`'s window, once ready for typing.
    QQuickItem* readyPage(DesktopProfile& profile)
    {
        QQuickItem* page = nullptr;
        const bool ready = until([&] {
            page = drawnOne(profile.window(), QStringLiteral("callNotesPage"));
            return page && video(profile).notes().pageReady();
        });
        return ready ? page : nullptr;
    }
    bool shows(QQuickItem* page, const QString& text)
    {
        return until([&] { return notesShown(page) == text; });
    }

    WarningWatch warningWatch;
};

} // namespace

TEST_F(NotesThroughMediaServerTest, WhatAliceTypesReachesBobsPageAndHisWordsReachHers)
{
    ASSERT_TRUE(callAndAnswer(QStringLiteral("Répondre sans caméra")));
    zelvo::CallSharedNotes& alicesNotes = video(*alices).notes();
    zelvo::CallSharedNotes& bobsNotes = video(*bobs).notes();
    ASSERT_TRUE(until([&] { return alicesNotes.available() && bobsNotes.available(); }))
        << "the server's room seals its data";

    QQuickItem* toggle = nullptr;
    ASSERT_TRUE(until([&] { return (toggle = drawnOne(alices->window(), QStringLiteral("callNotesToggle"))); }));
    EXPECT_EQ(toggle->property("text").toString(), QStringLiteral("Ouvrir les notes partagées"));
    ASSERT_TRUE(QMetaObject::invokeMethod(toggle, "clicked"));
    QQuickItem* alicesPage = readyPage(*alices);
    ASSERT_TRUE(alicesPage);
    EXPECT_FALSE(bobsNotes.open());
    typeInNotes(alicesPage, QStringLiteral("Ordre du jour : le budget."));

    // Bob's notes open by themselves with what Alice wrote.
    QQuickItem* bobsPage = readyPage(*bobs);
    ASSERT_TRUE(bobsPage);
    EXPECT_TRUE(shows(bobsPage, QStringLiteral("Ordre du jour : le budget.")));
    EXPECT_TRUE(bobsNotes.open());
    typeInNotes(bobsPage, QStringLiteral("\nVote jeudi."));
    EXPECT_TRUE(shows(alicesPage, QStringLiteral("Ordre du jour : le budget.\nVote jeudi.")));
    EXPECT_EQ(alicesNotes.error(), QString());
    EXPECT_EQ(bobsNotes.error(), QString());
}
