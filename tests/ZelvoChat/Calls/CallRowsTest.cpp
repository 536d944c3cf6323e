// The two call rows over a real directory: which call each shows, under which title, and that
// their actions run only for the call they show.

#include "ZelvoChat/Calls/CallCommunicationBarModel.h"
#include "ZelvoChat/Calls/CallConversationTitle.h"
#include "ZelvoChat/Calls/OtherDeviceCallRowModel.h"
#include "ZelvoChat/Calls/VideoCallModel.h"

#include <QSignalSpy>

#include "../Workspace/ConversationListFixture.h"
#include "support/QtPrinters.h"

using namespace parlume;
using namespace parlume::testing;

namespace {

class CallRowsTest : public ConversationListFixture {
protected:
    void SetUp() override
    {
        auto settings = ConversationSettings::fromConfiguration(owner.configuration(QStringLiteral("https://r.fr")));
        settings.contacts = {bob().contact(), carol().contact()};
        startDirectory(settings);
        zelvo::VerifiedGroup group;
        group.details.group.id = groupID;
        group.details.group.title = QStringLiteral("Chorale");
        group.accepted = true;
        directory->setGroups({group}, true);
        directory->updatePresentation(carol().id,
                                      [](zelvo::ChatPresentation& p) { p.customTitle = QStringLiteral("Caro"); });
    }

    const QUuid groupID = QUuid::createUuid();
};

} // namespace

TEST_F(CallRowsTest, WhichCallEachRowShowsAndUnderWhichTitle)
{
    int returns = 0;
    zelvo::CallCommunicationBarModel bar(video, *directory, [&] { ++returns; });
    zelvo::OtherDeviceCallRowModel other(video, *directory);
    const QUuid call = QUuid::createUuid();
    struct Case {
        const char* name;
        zelvo::VideoCallModel::State state;
        bool bar;
        bool other;
        QString title;
    };
    const std::vector<Case> cases{
        {"no call", {}, false, false, {}},
        {"a contact's call here", {.activeCallID = call, .activeCallConversationID = bob().id}, true, false, "Bob"},
        {"a renamed contact", {.activeCallID = call, .activeCallConversationID = carol().id}, true, false, "Caro"},
        {"a group's call", {.activeCallID = call, .activeCallConversationID = groupID}, true, false, "Chorale"},
        {"an unknown conversation",
         {.activeCallID = call, .activeCallConversationID = QUuid::createUuid()},
         true,
         false,
         {}},
        {"offered on another device",
         {.activeCallID = call, .activeCallConversationID = bob().id, .offeredOnOtherDevice = true},
         false,
         true,
         "Bob"},
        {"a group ring alone", {.groupRing = call}, false, false, {}},
    };
    for (const Case& c : cases) {
        video.setState(c.state);
        EXPECT_EQ(bar.shown(), c.bar) << c.name;
        EXPECT_EQ(other.shown(), c.other) << c.name;
        EXPECT_EQ(c.bar ? bar.title() : other.title(), c.title) << c.name;

        const int before = returns;
        bar.returnToChat();
        EXPECT_EQ(returns - before, c.bar ? 1 : 0) << c.name;
    }

    // A rename shows at once.
    video.setState({.activeCallID = call, .activeCallConversationID = bob().id});
    QSignalSpy changes(&bar, &zelvo::CallCommunicationBarModel::changed);
    directory->updatePresentation(bob().id,
                                  [](zelvo::ChatPresentation& p) { p.customTitle = QStringLiteral("Bobby"); });
    EXPECT_GE(changes.count(), 1);
    EXPECT_EQ(bar.title(), QStringLiteral("Bobby"));
}
