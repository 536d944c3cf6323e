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
    zelvo::OtherDeviceCallRowModel other(video, *directory, [this] { return date; });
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
        {"offered, a renamed contact",
         {.activeCallID = call, .activeCallConversationID = carol().id, .offeredOnOtherDevice = true},
         false,
         true,
         "Caro"},
        {"offered, a group's call",
         {.activeCallID = call, .activeCallConversationID = groupID, .offeredOnOtherDevice = true},
         false,
         true,
         "Chorale"},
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

TEST_F(CallRowsTest, ARowOfACallOnAnotherDeviceOpensItsChoicesAndAnEmptyCustomTitleNamesNothing)
{
    zelvo::OtherDeviceCallRowModel other(video, *directory, [this] { return date; });
    const QUuid call = QUuid::createUuid();
    directory->updatePresentation(bob().id, [](zelvo::ChatPresentation& p) { p.customTitle = QString(); });
    video.setState({.activeCallID = call, .activeCallConversationID = bob().id, .offeredOnOtherDevice = true});
    EXPECT_EQ(other.title(), QStringLiteral("Bob")) << "an empty custom title gives the contact's name";
    EXPECT_FALSE(other.showsDuration()) << "no start known: only the place shows";
    EXPECT_EQ(other.placeLabel(), QStringLiteral("Sur un autre appareil"));

    other.toggle();
    EXPECT_TRUE(other.showing());
    other.toggle();
    EXPECT_FALSE(other.showing()) << "a click on the row while open closes it";
    other.toggle();
    video.setState(
        {.activeCallID = call, .activeCallConversationID = bob().id, .offeredOnOtherDevice = true, .working = true});
    EXPECT_FALSE(other.joinEnabled());
    other.join(false, false);
    EXPECT_TRUE(other.showing()) << "inert while the call model works";
    video.setState({.activeCallID = call, .activeCallConversationID = bob().id, .offeredOnOtherDevice = true});
    EXPECT_TRUE(other.joinEnabled());
    other.join(false, false);
    EXPECT_FALSE(other.showing()) << "a choice closes the popover first";

    video.setState({});
    EXPECT_FALSE(other.shown());
    EXPECT_FALSE(other.showing());
}

TEST(OtherDeviceCallRow, TheRunningTimeReadsInMinutesAndSecondsThenHours)
{
    struct Case {
        qint64 seconds;
        const char* text;
    };
    const Case cases[] = {
        {-5, "0:00"},  {0, "0:00"},     {7, "0:07"},       {59, "0:59"},      {60, "1:00"},
        {247, "4:07"}, {3599, "59:59"}, {3600, "1:00:00"}, {3723, "1:02:03"}, {36000 + 61, "10:01:01"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zelvo::OtherDeviceCallRowModel::durationText(c.seconds), QString::fromUtf8(c.text)) << c.seconds;
}
