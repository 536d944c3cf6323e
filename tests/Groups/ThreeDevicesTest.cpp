// Three devices in one group through the loopback relay: creation, messages, a reply, a reaction
// and an edit, a member added with the history, receipts, and a member removed who then reads
// nothing new.

#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Extras/MessageExtrasClient.h"
#include "ParlumeCore/Groups/GroupClient.h"
#include "ParlumeCore/Messages/SingleEmoji.h"
#include "ParlumeCore/Relay/RelayRequestSender.h"

#include "relay/ExtrasRoutes.h"
#include "relay/GroupRoutes.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/MessagingErrorExpectations.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace parlume;
using namespace parlume::testing;

namespace {

// One device of the test: its client, and what it trusts of the group.
struct Participant {
    TestDevice device;
    QString address;
    std::vector<ConversationSettings::Contact> contacts;

    GroupClient client() const { return GroupClient(device.configuration(address)); }

    GroupDirectoryEntry::Details details() const
    {
        const auto entries = runTask(client().directory());
        EXPECT_EQ(entries.size(), 1u);
        return entries.at(0).details(device.id, device.identity, contacts);
    }

    // Everything after `after`, opened.
    std::vector<std::pair<GroupMessage, GroupPost>> read(std::int64_t after = 0) const
    {
        const auto group = details().group;
        std::vector<std::pair<GroupMessage, GroupPost>> out;
        for (const auto& message : runTask(client().thread(group.id, after, 0)).messages)
            out.emplace_back(message, message.open(group, device.id, device.identity));
        return out;
    }

    void send(const GroupPost& post, const QUuid& id) const
    {
        const auto known = details();
        runTask(client().send(post, id, known.group, known.active, device.identity));
    }
};

GroupPost text(const QString& value, std::optional<QUuid> replyTo = std::nullopt,
               std::optional<QString> replyText = std::nullopt)
{
    return GroupPost::make(value, {.replyTo = replyTo, .replyText = replyText});
}

} // namespace

TEST(ThreeDevices, AGroupFromCreationToARemovedMember)
{
    TestRelay relay;
    const TestDevice o = odile();
    const TestDevice b = bastien();
    const TestDevice c = capucine();
    for (const auto& device : {o, b, c})
        relay.addDevice(device.configuration(relay.address()));
    const Participant odile{o, relay.address(), {b.contact(), c.contact()}};
    const Participant bastien{b, relay.address(), {o.contact(), c.contact()}};
    const Participant capucine{c, relay.address(), {o.contact(), b.contact()}};
    const QUuid groupId = QUuid::createUuid();

    // Odile creates the group with Bastien, who accepts once its entry opens.
    runTask(odile.client().create(
        GroupChat::make(groupId, o.id, QStringLiteral("  Sortie du samedi "), {o.member(), b.member()}), o.identity));
    EXPECT_EQ(bastien.details().group.title, QStringLiteral("Sortie du samedi"));
    runTask(bastien.client().respondToInvitation(groupId, true));

    // A message, and Bastien's answer to it.
    const QUuid hello = QUuid::createUuid();
    odile.send(text(QStringLiteral("On part à 9 h ?")), hello);
    const auto firstRead = bastien.read();
    ASSERT_EQ(firstRead.size(), 1u);
    EXPECT_EQ(firstRead[0].first.author(), o.id);
    const QUuid answer = QUuid::createUuid();
    bastien.send(text(QStringLiteral("Plutôt 10 h"), hello, firstRead[0].second.text), answer);
    const auto both = odile.read();
    ASSERT_EQ(both.size(), 2u); // the sender reads its own message back
    EXPECT_EQ(both[1].second.replyTo, hello);
    EXPECT_EQ(both[1].second.replyExcerpt, QStringLiteral("On part à 9 h ?"));

    // Bastien reacts to Odile's message and corrects his own answer.
    const MessageExtrasClient extras(b.configuration(relay.address()), groupId);
    const auto members = bastien.details().group.members;
    runTask(extras.send(QStringLiteral("👍"), MessageExtra::Kind::reaction, hello, members, b.identity));
    runTask(extras.send(QStringLiteral("Plutôt 10 h 30"), MessageExtra::Kind::edit, answer, members, b.identity));
    const auto page = runTask(odile.client().thread(groupId, 0, 0, {.extras = 0}));
    ASSERT_TRUE(page.extras.has_value());
    ASSERT_EQ(page.extras->size(), 2u);
    const auto group = odile.details().group;
    EXPECT_EQ(page.extras->at(0).message, hello);
    EXPECT_EQ(openGroupExtra(page.extras->at(0), group, o.id, o.identity),
              SingleEmoji::withDarkSkinTone(QStringLiteral("👍")));
    EXPECT_EQ(openGroupExtra(page.extras->at(1), group, o.id, o.identity), QStringLiteral("Plutôt 10 h 30"));

    // Capucine joins with the history: she reads what was said before, under its authors' names.
    runTask(odile.client().addMember(c.member(), odile.details(), o.identity, {.shareHistory = true}));
    runTask(capucine.client().respondToInvitation(groupId, true));
    const auto history = capucine.read();
    ASSERT_EQ(history.size(), 2u);
    EXPECT_TRUE(history[0].first.isFromHistory());
    EXPECT_EQ(history[0].first.author(), o.id);
    EXPECT_EQ(history[0].second.text, QStringLiteral("On part à 9 h ?"));
    EXPECT_EQ(history[0].second.sharedAuthor, QStringLiteral("Odile"));
    EXPECT_EQ(history[1].first.author(), b.id);
    EXPECT_EQ(history[1].second.text, QStringLiteral("Plutôt 10 h 30"));
    EXPECT_EQ(history[1].second.sharedAuthor, QStringLiteral("Bastien"));
    EXPECT_EQ(history[1].second.replyTo, hello);

    // Receipts: Capucine received both and read Odile's; Odile sees hers, Bastien his.
    const std::int64_t helloSequence = history[0].first.sequence;
    const std::int64_t answerSequence = history[1].first.sequence;
    runTask(capucine.client().sendReceipts({helloSequence, answerSequence}, groupId, false));
    runTask(capucine.client().sendReceipts({helloSequence}, groupId, true));
    const auto receipts = runTask(odile.client().receipts(groupId, 0));
    ASSERT_EQ(receipts.size(), 2u);
    EXPECT_EQ(receipts[0].sequence, helloSequence);
    EXPECT_EQ(receipts[0].received, true);
    EXPECT_EQ(receipts[1].read, true);
    EXPECT_TRUE(runTask(odile.client().receipts(groupId, receipts.back().serial)).empty());
    EXPECT_EQ(runTask(bastien.client().receipts(groupId, 0)).size(), 1u);
    const auto withPreview = runTask(odile.client().thread(groupId, 0, 0, {.receipts = 0, .previewReceipt = true}));
    EXPECT_EQ(withPreview.previewReceipt, (PreviewReceipt{helloSequence, PreviewReceipt::Status::read}));
    EXPECT_EQ(withPreview.receipts->size(), 2u);
    // A device acknowledges only what it received.
    expectRelayStatus(403, [&] { runTask(bastien.client().sendReceipts({helloSequence + 100}, groupId, true)); });

    // Bastien is taken out: the next message is sealed for the others only, and he reads nothing.
    runTask(odile.client().remove(groupId, b.id));
    const QUuid after = QUuid::createUuid();
    odile.send(text(QStringLiteral("Sans Bastien")), after);
    auto recipients = relay.seeding().recipientsOf(groupId, after);
    std::sort(recipients.begin(), recipients.end());
    auto expected = std::vector<QUuid>{o.id, c.id};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(recipients, expected);
    expectRelayStatus(403, [&] { runTask(bastien.client().thread(groupId, answerSequence, 0)); });
    EXPECT_TRUE(runTask(bastien.client().directory()).empty());
    const auto latest = capucine.read(answerSequence);
    ASSERT_EQ(latest.size(), 1u);
    EXPECT_EQ(latest[0].second.text, QStringLiteral("Sans Bastien"));
    // His older messages still open for the others: former members stay in the group they trust.
    EXPECT_EQ(capucine.read().size(), 3u);

    // Extras and call keys go to the participants the relay names, the active members: none to him.
    const auto current = odile.details();
    const MessageExtrasClient odileExtras(o.configuration(relay.address()), groupId);
    std::vector<GroupChat::Member> participants;
    for (const QUuid& id : runTask(odileExtras.recipients(after)))
        participants.push_back(*current.group.findMember(id));
    runTask(odileExtras.send(QStringLiteral("🎉"), MessageExtra::Kind::reaction, after, participants, o.identity));
    runTask(odile.client().startCall(current.group, runTask(odile.client().thread(groupId, 0, 0)).members, o.identity,
                                     false));
    const auto requests = relay.requests();
    const auto callStart = std::find_if(requests.rbegin(), requests.rend(), [](const auto& r) {
        return r.method == "POST" && r.body.find("\"call-start\"") != std::string::npos;
    });
    ASSERT_NE(callStart, requests.rend());
    std::vector<QUuid> sealedFor;
    for (const Json& packets :
         {relay.seeding().extrasPosted().back().command.at("packets"), Json::parse(callStart->body).at("packets")}) {
        for (const auto& packet : packets)
            sealedFor.push_back(*parseUuidStrict(packet.at("recipient").get<std::string>()));
    }
    std::sort(sealedFor.begin(), sealedFor.end());
    auto twice = std::vector<QUuid>{o.id, o.id, c.id, c.id};
    std::sort(twice.begin(), twice.end());
    EXPECT_EQ(sealedFor, twice);
}
