// The workspace of a lived-in account, as the composed application draws it: a dozen contacts
// and groups, one pinned, one archived, a call running, friends who wrote on the relay, and one
// conversation open. The picture is saved where ZELVO_SCREENSHOT_DIR says (the README's picture
// comes from tests/ZelvoChat/Workspace/workspace-screenshot.sh, which runs this under Xvfb), else
// in a temporary folder; the views load without a warning and draw something.

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QQuickItem>
#include <QTest>

#include "ParlumeCore/Direct/RelayClient.h"
#include "ZelvoChat/Calls/VideoCallModel.h"
#include "ZelvoChat/Workspace/DesktopWorkspaceModel.h"
#include "ZelvoChat/Workspace/SidebarConversationListModel.h"
#include "ZelvoChat/Workspace/WorkspaceModel.h"
#include "relay/LoopbackRelay.h"
#include "support/DesktopProfile.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

using namespace parlume;
using namespace parlume::testing;

namespace {

QStringList warnings;

void recordWarning(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (message.startsWith(QLatin1String("This plugin does not support"))) return;
    if (message.startsWith(QStringLiteral("QNetworkReplyImplPrivate::error: Internal problem"))) return;
    if (type != QtDebugMsg && type != QtInfoMsg) warnings.append(message);
}

zelvo::VerifiedGroup group(const QString& title, const std::vector<QUuid>& members)
{
    zelvo::VerifiedGroup group;
    group.details.group.id = QUuid::createUuid();
    group.details.group.title = title;
    group.details.active = members;
    group.accepted = true;
    return group;
}

} // namespace

TEST(WorkspaceScreenshotTest, ALivedInAccount)
{
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(recordWarning);
    {
        const TestDevice me = bob();
        struct Friend {
            TestDevice device;
            QString name;
            QString message;
        };
        const std::vector<Friend> friends{
            {alice(), "Alice Martin", "On se voit demain à 18 h devant la gare ?"},
            {carol(), "Carole Dubois", "Merci pour les photos, elles sont superbes !"},
            {odile(), "Odile Bernard", "J’ai réservé la salle pour samedi."},
            {bastien(), "Bastien Moreau", "Tu as vu le match hier soir ?"},
            {dave(), "David Lefèvre", "Parfait, à tout à l’heure."},
            {capucine(), "Capucine Laurent", {}},
            {damien(), "Damien Roux", {}},
        };
        LoopbackRelay relay;
        ManualClock clock;
        relay.addDevice(me.configuration(relay.address()));
        runTask(FriendsClient(me.configuration(relay.address())).registerPseudo(QStringLiteral("bob_b"), me.key()));
        std::vector<ConversationSettings::Contact> contacts;
        for (const Friend& f : friends) {
            relay.addDevice(f.device.configuration(relay.address()));
            relay.friends().befriend(f.device.id, me.id);
            auto contact = f.device.contact();
            contact.name = f.name;
            contacts.push_back(contact);
        }
        DesktopProfile profile(me, accountOf(me, relay.address(), contacts), clock,
                               QDateTime::fromSecsSinceEpoch(relay.now(), Qt::UTC));
        QQuickWindow& window = profile.window();
        window.resize(1020, 690);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        ASSERT_TRUE(processEventsUntil(
            [&] { return profile.directory().relayEvents().connected() && profile.inbox().state().has_value(); }));

        for (const Friend& f : friends) {
            if (f.message.isEmpty()) continue;
            runTask(RelayClient(f.device.configurationWith(me, relay.address()), clock)
                        .send(f.device.text(me, f.message), {}));
            clock.advance(std::chrono::seconds(61));
        }
        const auto& sidebar = *profile.app().workspace()->layout()->sidebar();
        ASSERT_TRUE(processEventsUntil([&] {
            return std::count_if(sidebar.rows().begin(), sidebar.rows().end(),
                                 [](const auto& row) { return !row.preview.isEmpty(); }) == 5;
        })) << "the friends' messages never reached the sidebar";

        profile.directory().setGroups({group(QStringLiteral("Famille"), {me.id, alice().id, carol().id}),
                                       group(QStringLiteral("Groupe 9 – Escalade"), {me.id, odile().id}),
                                       group(QStringLiteral("Groupe 10 – Chorale"), {me.id, dave().id}),
                                       group(QStringLiteral("Apéro du vendredi"), {me.id, bastien().id}),
                                       group(QStringLiteral("Projet Zarazeri"), {me.id, capucine().id})},
                                      true);
        profile.directory().updatePresentation(capucine().id, [](zelvo::ChatPresentation& p) { p.pinned = true; });
        profile.directory().updatePresentation(damien().id, [](zelvo::ChatPresentation& p) { p.archived = true; });
        const QUuid apero = profile.directory().groups()[3].id();
        profile.root().video().setState({.activeCallID = QUuid::createUuid(), .activeCallConversationID = apero});
        profile.root().setSelection(alice().id);
        EXPECT_EQ(sidebar.rows().front().id, apero);
        EXPECT_EQ(sidebar.archivedCount(), 1);

        drainEvents(20);
        const QImage picture = window.grabWindow();
        ASSERT_FALSE(picture.isNull());
        EXPECT_GE(picture.width(), 1020);
        QDir folder(qEnvironmentVariable("ZELVO_SCREENSHOT_DIR", QDir::temp().filePath(QStringLiteral("zelvo-shots"))));
        ASSERT_TRUE(folder.mkpath(QStringLiteral(".")));
        EXPECT_TRUE(picture.save(folder.filePath(QStringLiteral("workspace.png"))));
        profile.root().video().setState({});
    }
    drainEvents(20);
    qInstallMessageHandler(previous);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
}
