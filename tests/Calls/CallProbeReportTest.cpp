// The call probe report: its JSON form and its post to the loopback relay over HTTP.

#include <gtest/gtest.h>

#include "ParlumeCore/Calls/CallProbeReport.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "relay/CallbackRoutes.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <nlohmann/json.hpp>

using namespace parlume;
using namespace parlume::testing;

namespace {

// All five fields are filled, which is why the encoded client has five keys below.
const BugReport::Client here{QStringLiteral("1.4"), QStringLiteral("88"), QStringLiteral("linux"),
                             QStringLiteral("Debian 12"), QStringLiteral("x86_64")};

} // namespace

TEST(CallProbeReport, WhatItSays)
{
    // Only the client and the outcome are given, yet four keys come out: two fields are written
    // from their defaults, while the optional ones without a value are left out and not written as
    // null.
    const nlohmann::json least =
        Codec<CallProbeReport>::encode({here, std::nullopt, CallProbeReport::Outcome::noSignal});
    EXPECT_EQ(least.size(), 4u) << least.dump();
    EXPECT_EQ(least.at("outcome"), "no_signal");
    EXPECT_EQ(least.at("client").size(), 5u);
    EXPECT_EQ(rawValue(CallProbeReport::Outcome::cameraUnavailable), QStringLiteral("camera_unavailable"));
    // Reading a raw value is exact, case included: "send_failed" is known, while "Complete" is
    // not, although "complete" is.
    EXPECT_EQ(callProbeOutcomeFromRawValue(u"send_failed"), CallProbeReport::Outcome::sendFailed);
    EXPECT_FALSE(callProbeOutcomeFromRawValue(u"Complete"));
    const nlohmann::json full = Codec<CallProbeReport>::encode(
        {here, here, CallProbeReport::Outcome::partial, true, 420, std::nullopt, 2, QStringLiteral("good")});
    // Eight values were given, one of them empty, which leaves seven keys.
    EXPECT_EQ(full.size(), 7u) << "no audio delay";
    EXPECT_EQ(full.at("videoMs"), 420);
}

TEST(CallProbeReport, ARelayAnsweringWithoutABodyTookIt)
{
    TestRelay relay;
    const TestDevice a = alice();
    relay.addDevice(a.configuration(relay.address()));
    const CallProbeReport report{here, std::nullopt, CallProbeReport::Outcome::complete, true, 120, 80, 1};
    // The task finishing without an exception is the check itself: the send must not ask the
    // answer for a body.
    runTask(report.send(a.configuration(relay.address())));
    const auto taken = relay.seeding().probeReports();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].at("outcome"), "complete");
    const auto sent = relay.requests().back();
    EXPECT_EQ(sent.path, "/v1/call-probe");
    EXPECT_EQ(sent.header("Content-Type"), "application/json");
    // A relay that refuses it makes the send fail.
    relay.failNext("POST", "/v1/call-probe", 500);
    // The same report from the same device went through just before, so the failure can only come
    // from the 500 set for this request.
    EXPECT_THROW(runTask(report.send(a.configuration(relay.address()))), MessagingError);
}
