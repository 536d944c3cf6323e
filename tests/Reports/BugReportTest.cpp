// Problem reports: their JSON form, the receipt the client accepts, and the relay's daily limit
// and repeated ids over real HTTP.

#include <gtest/gtest.h>

#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Relay/RelayDoor.h"
#include "ParlumeCore/Relay/RelayEventStream.h"
#include "ParlumeCore/Reports/BugReport.h"
#include "relay/ReportRoutes.h"
#include "support/MessagingErrorExpectations.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}

#include <QNetworkAccessManager>

#include <nlohmann/json.hpp>

#include <memory>

using namespace parlume;
using namespace parlume::testing;
using parlume::relay::ReportRoutes;

namespace {

// Shared by every report built here. The JSON test expects the platform to read "Linux", so that
// check holds on a Linux build.
const BugReport::Client here{QStringLiteral("1.4"), QStringLiteral("88"), BugReport::platformName(),
                             QStringLiteral("Debian 12"), QStringLiteral("AMD Ryzen 7")};

// The default argument is evaluated at each call, so two calls without an id give two different
// reports. Pass an id where a test needs to know or repeat it. Image, video and diagnostics stay
// unset.
BugReport reportWith(QUuid id = QUuid::createUuid())
{
    return BugReport{id, BugReport::Category::calls, QStringLiteral("Le son coupe"), here};
}

// The values are matched to members by position, so reordering the members of Diagnostics would
// change what this says. The nullopt is the processor load, checked below as a missing cpuPercent,
// and the 8 is processorCount.
BugReport::Diagnostics quietCall()
{
    return {QStringLiteral("none"), 0, 0,     QStringLiteral("authorized"), QStringLiteral("denied"),
            std::nullopt,           8, 3600.5};
}

} // namespace

TEST(BugReport, WhatItWritesAndReads)
{
    BugReport least = reportWith();
    const nlohmann::json plain = parseJson(least.body());
    // Four keys are the smallest body: the unset image, video and diagnostics are left out instead
    // of being written as null.
    EXPECT_EQ(plain.size(), 4u) << plain.dump();
    EXPECT_EQ(plain.at("id"), uuidText(least.id).toStdString()) << "upper-case UUID text";
    EXPECT_EQ(plain.at("category"), "calls");
    EXPECT_EQ(plain.at("client").at("platform"), "Linux");
    EXPECT_EQ(least.timeout(), std::chrono::seconds(15));

    BugReport full = least;
    // The length is given because these are raw bytes, not text: 0x89 cannot start a UTF-8
    // character, so the image has to travel as base64. Six bytes are two groups of three and
    // become eight characters.
    full.image = QByteArray("\x89PNG\r\n", 6);
    // 1000 bytes leave one over after 333 groups of three, so this base64 ends in fill, and 0xff
    // bytes bring out its "/" character. The comparison of the decoded record with full covers
    // both.
    full.video = QByteArray(1000, '\xff');
    full.diagnostics = quietCall();
    EXPECT_EQ(full.timeout(), std::chrono::seconds(120));
    const nlohmann::json all = parseJson(full.body());
    EXPECT_EQ(all.at("image"), "iVBORw0K") << "standard base64 with its fill";
    EXPECT_FALSE(all.at("diagnostics").contains("cpuPercent")) << "not measured: left out";
    EXPECT_EQ(all.at("diagnostics").at("processorCount"), 8);
    // The body the client writes is the record's own JSON form, read back whole.
    EXPECT_EQ(decodeJson<BugReport>(full.body()), full);
    // With an image and nothing else added the timeout stays at 15 seconds, so the 120 seconds
    // above do not come from the image.
    BugReport onlyImage = least;
    onlyImage.image = full.image;
    EXPECT_EQ(onlyImage.timeout(), std::chrono::seconds(15));

    // The categories and their titles, in the order they are offered.
    const QList<BugReport::Category> categories = BugReport::allCategories();
    // An assertion that stops the test, because front() and back() below must not be called on an
    // empty list.
    ASSERT_EQ(categories.size(), 4);
    EXPECT_EQ(title(categories.front()), QStringLiteral("Blocage de l’app"));
    EXPECT_EQ(title(categories.back()), QStringLiteral("Autre problème"));
    // Raw values are matched letter for letter: "calls" is the written form, and "Calls" gives no
    // category.
    EXPECT_FALSE(bugReportCategoryFromRawValue(u"Calls"));
    // Starting from a valid body and changing one field ties the error to the category. An unknown
    // one is refused instead of being read as the last, general category.
    nlohmann::json unknown = parseJson(least.body());
    unknown["category"] = "crash";
    EXPECT_THROW(Codec<BugReport>::decode(unknown), DecodingError);
}

// What the client makes of each receipt a relay could answer.
TEST(BugReport, TheClientAcceptsOnlyItsOwnReceipt)
{
    TestRelay relay;
    const TestDevice a = alice();
    relay.addDevice(a.configuration(relay.address()));
    // One id serves all the cases, since the answers below are built around it before any report
    // is sent.
    const QUuid id = QUuid::createUuid();
    const std::string mine = uuidText(id).toStdString();
    const std::string other = uuidText(QUuid::createUuid()).toStdString();
    // The outcomes separate two kinds of failure: invalidResponse is a receipt that can be read
    // but does not confirm this report, undecodable is one that lacks the expected shape.
    struct Case {
        const char* name;
        std::string answer;
        enum {
            accepted,
            invalidResponse,
            undecodable
        } outcome;
    };
    // The id is compared as a UUID, so its letter case does not matter, while the status must be
    // exactly "received". A field the client does not know, such as queued, does no harm.
    const Case cases[] = {
        {"its id, received", R"({"id":")" + mine + R"(","status":"received","queued":3})", Case::accepted},
        {"lower-case id",
         R"({"id":")" + QString::fromStdString(mine).toLower().toStdString() + R"(","status":"received"})",
         Case::accepted},
        {"status in other letters", R"({"id":")" + mine + R"(","status":"Received"})", Case::invalidResponse},
        {"another status", R"({"id":")" + mine + R"(","status":"queued"})", Case::invalidResponse},
        {"another report's id", R"({"id":")" + other + R"(","status":"received"})", Case::invalidResponse},
        {"no status", R"({"id":")" + mine + R"("})", Case::undecodable},
        {"not an object", R"(["received"])", Case::undecodable},
    };
    std::string answer;
    // The handler holds a reference to answer, so it is registered once and each turn of the loop
    // sets the text before sending.
    relay.on("POST", "/v1/bug-reports", [&answer](const HttpRequest& request, HttpResponse& response) {
        TestRelay::respondJson(200, answer)(request, response);
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answer = c.answer;
        const auto sending = [&] { runTask(reportWith(id).submit(a.configuration(relay.address()))); };
        switch (c.outcome) {
        case Case::accepted:
            EXPECT_NO_THROW(sending());
            break;
        case Case::invalidResponse:
            expectMessagingError(MessagingError::Case::invalidResponse, sending);
            break;
        case Case::undecodable:
            EXPECT_THROW(sending(), DecodingError);
            break;
        }
    }
    EXPECT_EQ(relay.requests().back().header("Authorization"),
              "Bearer " + a.configuration(relay.address()).token.toStdString());
}

TEST(BugReport, TheRelayTakesFiveADayAndCountsARepeatedIdOnce)
{
    TestRelay relay;
    const TestDevice a = alice();
    const TestDevice b = bob();
    relay.addDevice(a.configuration(relay.address()));
    relay.addDevice(b.configuration(relay.address()));
    const RelayConfiguration alices = a.configuration(relay.address());

    BugReport first = reportWith();
    // 3 MiB is 3,145,728 bytes, a multiple of three, so its base64 is exactly 4/3 as long:
    // 4,194,304 characters, or 4 MiB. The relay's record holds that length under "video", which is
    // compared further down.
    first.video = QByteArray(3 * 1024 * 1024, 'v');
    runTask(first.submit(alices));
    // A repeat of a report whose receipt was lost: the same receipt, counted once.
    runTask(first.submit(alices));
    // One report counted above and four here make five. Had the repeat been counted too, the last
    // of these would be the sixth and would throw.
    for (int i = 0; i < 4; ++i)
        runTask(reportWith().submit(alices));
    // Kept in a variable because the same report is sent again a day later: being refused today
    // must not use up its id.
    const BugReport sixth = reportWith();
    expectRelayStatus(429, [&] { runTask(sixth.submit(alices)); });
    // The limit is the account's: another account files its own.
    EXPECT_NO_THROW(runTask(reportWith().submit(b.configuration(relay.address()))));
    // Nor may another account take over a report's id.
    expectRelayStatus(409, [&] { runTask(first.submit(b.configuration(relay.address()))); });

    const auto filed = relay.reports().reports();
    // Five from the first account and one from the second. Neither the 429 nor the 409 left a
    // record behind.
    EXPECT_EQ(filed.size(), 6u);
    EXPECT_EQ(filed.at(first.id).record.at("video"), 4 * 1024 * 1024) << "the video's base64 arrived whole";

    // The next day on the relay's clock, the account files again.
    relay.advanceNow(86400);
    EXPECT_NO_THROW(runTask(sixth.submit(alices)));
}

// A build the operator publishes reaches the streams open now and those that open later.
TEST(PublishedBuild, EveryStreamHearsItOpenNowOrLater)
{
    TestRelay relay;
    const TestDevice a = alice();
    const TestDevice b = bob();
    relay.addDevice(a.configuration(relay.address()));
    relay.addDevice(b.configuration(relay.address()));
    // The fields of the event in the order the stream gives them: its name, the build number as
    // text, then the version. They must match the call to announceBuild below.
    const QStringList published{QStringLiteral("software-update"), QStringLiteral("413"), QStringLiteral("1.5.0")};
    // Both streams use this session by reference. It is declared before them so that it is
    // destroyed after them.
    std::unique_ptr<QNetworkAccessManager> session(RelayEventStream::makeSession(nullptr));
    const RelayDoor early(a.configuration(relay.address()));
    RelayEventStream open(*session, early, {});
    // Reading "ready" first shows that the stream is open before the build is announced. Without
    // this wait the announcement could come first, and the test would cover the late stream twice.
    ASSERT_EQ(runTask(open.nextLine()), QStringList{QStringLiteral("ready")});
    relay.reports().announceBuild(413, "1.5.0");
    EXPECT_EQ(runTask(open.nextLine()), published);
    const RelayDoor late(b.configuration(relay.address()));
    RelayEventStream later(*session, late, {});
    EXPECT_EQ(runTask(later.nextLine()), QStringList{QStringLiteral("ready")});
    // This stream opened after the announcement, so the relay must have kept the build. It is
    // delivered after "ready", not in its place.
    EXPECT_EQ(runTask(later.nextLine()), published);
}
