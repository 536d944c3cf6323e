// The permissions checklist: each row's badge and request follow what the desktop tells of the
// permission, a request asks the desktop once and reads the state again, and « Terminer » ends it.

#include "ZelvoChat/Onboarding/ApplicationPermissionsView.h"

#include <QSignalSpy>

#include "support/MemoryNotificationCenter.h"
#include "support/TaskRunner.h"

#include <gtest/gtest.h>

namespace {

using namespace parlume::testing;
using zelvo::ApplicationPermissionsView;
using zelvo::NotificationAuthorization;

const QString checkInSettings = QStringLiteral("Accès à vérifier dans les réglages système");

TEST(ApplicationPermissionsViewTest, TheRowsFollowTheDesktop)
{
    struct Row {
        const char* name;
        std::optional<NotificationAuthorization> authorization; // none: no notification centre
        QString badge;
        bool granted;
        bool requestable;
    };
    const Row rows[] = {
        {"authorized", NotificationAuthorization::authorized, QStringLiteral("Accès autorisé"), true, false},
        {"denied", NotificationAuthorization::denied, QStringLiteral("Accès désactivé"), false, false},
        {"never asked", NotificationAuthorization::notDetermined, QString(), false, true},
        {"no centre", std::nullopt, checkInSettings, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        MemoryNotificationCenter center;
        if (row.authorization) center.setAuthorization(*row.authorization);
        ApplicationPermissionsView view(row.authorization ? &center : nullptr);
        // Before the desktop answers, the notifications row has no state at all.
        EXPECT_TRUE(view.rows().front().badge.isEmpty());
        EXPECT_FALSE(view.rows().front().requestable);
        view.refresh();
        ASSERT_TRUE(processEventsUntil([&] { return view.rows().front().badge == row.badge; }));
        const auto shown = view.rows();
        ASSERT_EQ(shown.size(), 3);
        EXPECT_EQ(shown[0].title, QStringLiteral("Recevoir les notifications"));
        EXPECT_EQ(shown[0].granted, row.granted);
        EXPECT_EQ(shown[0].requestable, row.requestable);
        // The desktop tells nothing of the microphone and the camera: the user checks them there.
        EXPECT_EQ(shown[1].title, QStringLiteral("Utiliser le micro"));
        EXPECT_EQ(shown[2].title, QStringLiteral("Activer la vidéo en appel"));
        for (const int index : {1, 2}) {
            EXPECT_EQ(shown[index].badge, checkInSettings);
            EXPECT_FALSE(shown[index].requestable);
        }
    }
}

TEST(ApplicationPermissionsViewTest, ARequestAsksOnceAndReadsTheAnswer)
{
    MemoryNotificationCenter center;
    center.setAuthorization(NotificationAuthorization::notDetermined);
    ApplicationPermissionsView view(&center);
    view.refresh();
    ASSERT_TRUE(processEventsUntil([&] { return view.rows().front().requestable; }));
    // Rows the desktop cannot ask about ask nothing.
    view.request(1);
    view.request(7);
    view.request(-1);
    EXPECT_FALSE(view.requesting());
    // A second press while the first runs, or once it has answered, asks nothing more.
    view.request(0);
    view.request(0);
    ASSERT_TRUE(processEventsUntil([&] { return view.rows().front().granted; }));
    EXPECT_FALSE(view.requesting());
    EXPECT_EQ(center.authorizationRequests, 1);
    EXPECT_FALSE(view.rows().front().requestable);

    QSignalSpy finished(&view, &ApplicationPermissionsView::finished);
    view.finish();
    EXPECT_EQ(finished.size(), 1);
}

} // namespace
