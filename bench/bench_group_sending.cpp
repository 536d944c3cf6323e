// What writing into a group costs the user: from pressing send to the optimistic preview in the
// transcript of a group of eight (beside a keystroke in the same field, which redraws the same
// composer), and the opening and merging of 100 extras (beside opening them alone, the part no
// merge can save).

#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Extras/MessageExtrasClient.h"
#include "ParlumeCore/Groups/GroupClient.h"
#include "ZelvoChat/GroupScreen/GroupConversationViewModel.h"
#include "ZelvoChat/GroupScreen/GroupThreadState.h"
#include "ZelvoChat/Transcript/TranscriptRowsModel.h"

#include "relay/Relay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/DirectoryStart.h"
#include "support/RelayAccountSeeding.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include "BenchmarkMain.h"

#include <chrono>
#include <memory>
#include <vector>

using namespace parlume;
using namespace parlume::testing;
using zelvo::GroupConversationViewModel;

namespace {

// A member of a group of eight: Alice, then seven others.
TestDevice member(int n)
{
    // Valid for n from 0 to 7. Alice is 0 and has no entry in the tables, so they are read at n -
    // 1: member 1 takes ids[0], the key byte 0x21 and the name Léa. An n of 8 would read past
    // their end.
    if (n == 0) return alice();
    static const char16_t* const ids[] = {
        u"10000000-1d1d-4e4e-8f8f-a0a0a0a0a0a1", u"20000000-1d1d-4e4e-8f8f-a0a0a0a0a0a2",
        u"30000000-1d1d-4e4e-8f8f-a0a0a0a0a0a3", u"40000000-1d1d-4e4e-8f8f-a0a0a0a0a0a4",
        u"50000000-1d1d-4e4e-8f8f-a0a0a0a0a0a5", u"60000000-1d1d-4e4e-8f8f-a0a0a0a0a0a6",
        u"70000000-1d1d-4e4e-8f8f-a0a0a0a0a0a7"};
    static const char* const tokens[] = {
        "member1Token_111111111111111111111111111111", "member2Token_222222222222222222222222222222",
        "member3Token_333333333333333333333333333333", "member4Token_444444444444444444444444444444",
        "member5Token_555555555555555555555555555555", "member6Token_666666666666666666666666666666",
        "member7Token_777777777777777777777777777777"};
    static const char* const names[] = {"Léa", "Hugo", "Inès", "Jules", "Manon", "Nils", "Océane"};
    return parlume::testing::detail::fixedDevice(ids[n - 1], char(0x20 + n), tokens[n - 1], names[n - 1]);
}

// Alice's screen of a group of eight on the loopback relay, its first page merged.
struct GroupOfEight {
    // Declaration order matters here: members are destroyed in reverse, so the screen goes first,
    // then the installation whose directory and clock it points to, and the relay last.
    Relay relay;
    std::vector<TestDevice> members;
    std::unique_ptr<TestInstallation> alices;
    QUuid group;
    std::unique_ptr<GroupConversationViewModel> screen;

    // The order of the steps counts: every device is seeded at the relay before Alice creates the
    // group, the seven others then accept their invitations, and she refreshes after that, so the
    // entry handed to the screen is read after their answers.
    GroupOfEight()
    {
        std::vector<ConversationSettings::Contact> contacts;
        for (int n = 0; n < 8; ++n) {
            members.push_back(member(n));
            RelayAccountSeeding(relay).addDevice(members.back().configuration(relay.address()));
            // Alice is left out of her own contacts; the same seven are the ones she invites.
            if (n > 0) contacts.push_back(members.back().contact());
        }
        alices =
            std::make_unique<TestInstallation>(members[0].identity, accountOf(members[0], relay.address(), contacts));
        group =
            runTask((*alices)->groupCommands().createGroup(QUuid::createUuid(), QStringLiteral("Les huit"), contacts));
        for (int n = 1; n < 8; ++n)
            runTask(
                GroupClient(members[std::size_t(n)].configuration(relay.address())).respondToInvitation(group, true));
        runTask((*alices)->groupSync().refreshGroups());
        zelvo::VerifiedGroup entry;
        for (const auto& g : (*alices)->context().groups())
            if (g.id() == group) entry = g;
        // The environment takes raw pointers into the installation, which must therefore outlive
        // the screen.
        screen = std::make_unique<GroupConversationViewModel>(
            entry,
            GroupConversationViewModel::Environment{.directory = alices->directory.get(), .clock = &alices->clock});
        screen->start();
        // start() only begins the loading. Events are run here until the first page has arrived,
        // which keeps that work out of the timed loops.
        processEventsUntil([&] { return screen->state().receivedThread; });
    }
};

void BM_KeystrokeInGroupComposer(benchmark::State& state)
{
    // Built before the loop, so the relay, the eight devices and the first page are not timed.
    GroupOfEight f;
    // The number makes each text differ from the one before, so every setText is a real change of
    // the draft.
    int n = 0;
    for (auto _ : state)
        f.screen->composerArea()->draft().setText(QStringLiteral("On se retrouve samedi à 10 h %1").arg(++n));
}

void BM_SendToPreviewGroupOfEight(benchmark::State& state)
{
    GroupOfEight f;
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A text of its own for each round: in round 2 the check below looks for a row ending in
        // 2, and the row left by round 1 cannot pass for it.
        const QString text = QStringLiteral("On se retrouve samedi à 10 h %1").arg(++n);
        f.screen->composerArea()->draft().setText(text);
        state.ResumeTiming();
        // The send runs up to the relay's request; the preview is the last row by then (the
        // screen shows the newest rows only, so their count stops growing).
        parlume::detach(f.screen->groupSender().send());
        // No events are processed between the send and this read, so the row must have been added
        // by the part of send() that runs at once.
        const auto& rows = f.screen->rows()->rows();
        if (rows.empty() || rows.back().text != text) {
            state.SkipWithError("no preview");
            break;
        }
        // The rest of the send is waited for off the clock; the next round then starts with a
        // composer that is no longer sending.
        state.PauseTiming();
        processEventsUntil([&] { return !f.screen->composerArea()->state().sending; });
        state.ResumeTiming();
    }
}

// 100 reactions sealed by Léa for Alice's device, on as many messages.
struct HundredExtras {
    TestDevice me = member(0);
    TestDevice author = member(1);
    GroupChat group;
    std::vector<MessageExtra> extras;

    HundredExtras()
    {
        group.id = QUuid::createUuid();
        group.owner = author.id;
        group.title = QStringLiteral("Les huit");
        // Léa first, Alice second: packets[1] below is Alice's because of this order.
        group.members = {{author.id, author.name, author.key()}, {me.id, me.name, me.key()}};
        // No relay runs for this fixture; the client is used for sealing alone.
        const MessageExtrasClient client(author.configuration(QStringLiteral("http://127.0.0.1:1")), group.id);
        for (int n = 1; n <= 100; ++n) {
            const QUuid message = QUuid::createUuid();
            const auto command = client.seal(n % 2 ? QStringLiteral("👍") : QStringLiteral("❤️"),
                                             MessageExtra::Kind::reaction, message, group.members, author.identity);
            extras.push_back({.sequence = n,
                              .message = message,
                              .kind = MessageExtra::Kind::reaction,
                              .packet = command.packets[1]});
        }
    }

    // One entry per extra, in the order of extras, since applyExtras receives the two lists side
    // by side.
    std::vector<std::optional<QString>> open() const
    {
        std::vector<std::optional<QString>> texts;
        texts.reserve(extras.size());
        for (const MessageExtra& extra : extras)
            texts.push_back(openGroupExtra(extra, group, me.id, me.identity));
        return texts;
    }
};

HundredExtras& hundredExtras()
{
    // Sealed once, on first use, and shared by both benchmarks, which fetch it before their loops
    // so that sealing is never timed.
    static HundredExtras shared;
    return shared;
}

void BM_OpenExtras100(benchmark::State& state)
{
    const HundredExtras& f = hundredExtras();
    for (auto _ : state)
        benchmark::DoNotOptimize(f.open());
}

void BM_OpenAndMergeExtras100(benchmark::State& state)
{
    const HundredExtras& f = hundredExtras();
    for (auto _ : state) {
        // A new state each round; a kept one would already hold the hundred reactions from the
        // second round on. Opening is timed here too, so the merge costs the difference from
        // BM_OpenExtras100.
        zelvo::GroupThreadState thread;
        thread.applyExtras(f.extras, f.open());
        benchmark::DoNotOptimize(thread.decorations);
    }
}

} // namespace

BENCHMARK(BM_KeystrokeInGroupComposer)->Unit(benchmark::kMillisecond);
// The count is fixed because each round leaves one more message in the group and waits off the
// clock, time the library would not count when choosing a number of iterations itself.
BENCHMARK(BM_SendToPreviewGroupOfEight)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_OpenExtras100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenAndMergeExtras100)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return runBenchmarks<QGuiApplication>(argc, argv);
}
