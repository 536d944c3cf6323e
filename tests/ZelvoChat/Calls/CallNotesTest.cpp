// The call's shared notes as the call model sets them up: Alice calls Bob on the loopback relay,
// their rooms meet in this process and carry their data packets. Alice administers the call: Bob
// asks her to save, she lets everyone, the relay records it; the end of the call resets the notes.

#include <gtest/gtest.h>

#include "support/CallPeople.h"

using namespace parlume;
using namespace parlume::testing;

namespace {

int allowNotesExportsBy(const TestRelay& relay, const TestDevice& device)
{
    int count = 0;
    for (const auto& request : relay.requests()) {
        if (request.method == "POST" && request.path == "/v1/call-guests" &&
            request.header("Authorization") == "Bearer " + device.token.toStdString() &&
            nlohmann::json::parse(request.body).value("action", "") == "allow-notes-export")
            ++count;
    }
    return count;
}

} // namespace

TEST(CallNotes, BobAsksAliceToSaveSheLetsEveryoneAndTheEndOfTheCallResetsTheNotes)
{
    CallPeople people;
    people.place();
    people.join();
    zelvo::CallSharedNotes& alices = people.a.model.notes();
    zelvo::CallSharedNotes& bobs = people.b.model.notes();
    ASSERT_TRUE(processEventsUntil([&] { return alices.available() && bobs.available(); }));
    EXPECT_TRUE(alices.connected());

    bobs.requestSave();
    EXPECT_EQ(bobs.saveStatus(), QStringLiteral("Autorisation demandée à l’administrateur…"));
    ASSERT_TRUE(processEventsUntil([&] { return alices.saveRequests().size() == 1; }));
    alices.allowFirstRequestForEveryone();
    ASSERT_TRUE(processEventsUntil([&] { return bobs.maySave(); }));
    EXPECT_EQ(allowNotesExportsBy(people.relay, alice()), 1) << "the grant is recorded at the relay";
    EXPECT_TRUE(alices.saveRequests().empty());
    // Bob has no editor open: the save he asked for tells him to open the notes first.
    EXPECT_EQ(bobs.saveStatus(), QStringLiteral("Ouvre les notes avant de les enregistrer."));

    runTask(people.a.model.session().endCall());
    EXPECT_FALSE(alices.available());
    EXPECT_FALSE(alices.maySave());
}
