/*
 * Runs two media probes, Alice's and Bob's, against each other inside one process and checks what
 * they send, show and file. Data packets cross directly from one fake room to the other, while
 * sound and pictures move only when a test hands them over, so the test decides what is received
 * and when. Time comes from one manual clock shared by both probes. The usual order is to build
 * the pair, attach it, start a test from Alice, play the media's part and advance the clock, then
 * read the display, the filed reports and the watchers left in the rooms.
 */
#include "ZelvoChat/Calls/CallMediaProbe.h"

#include <gtest/gtest.h>

#include <QCoroTask>

#include <map>
#include <optional>
#include <vector>

#include "ZelvoChat/Calls/MediaRoomClient.h"
#include "support/TaskRunner.h"

using namespace parlume::testing;
using namespace std::chrono_literals;
using parlume::CallProbeReport;
using zelvo::CallMediaProbe;
using zelvo::MediaParticipant;
using zelvo::MediaRoom;
using zelvo::MediaTrackPublication;
using Kind = CallMediaProbe::PacketKind;

namespace {

// A connected room of two devices in this process: what one publishes reaches the other from
// its identity; the camera override, the mixed samples and the watchers are kept for the test to
// play the media's part.
class PairedRoom : public MediaRoom {
public:
    explicit PairedRoom(QString identity) { local_.identity = std::move(identity); }

    // Not owned: the pair holds both rooms and links them to each other. While it is null the room
    // lists no remote participant, and publishing still succeeds but reaches nobody.
    PairedRoom* peer = nullptr;
    bool camera = true;
    bool microphone = true;
    // What this room reports about the other side, independent of the peer's own `camera` and
    // `microphone`. Setting `camera` to false in Bob's room leaves his video unmuted in Alice's
    // list, whereas `peerMicrophone` set to false in Alice's room is seen by her at once.
    bool peerCamera = true;
    bool peerMicrophone = true;
    bool failSending = false;
    bool open = true;
    bool seals = true;
    // Payloads in the order they left. A send refused through `failSending` is not recorded.
    std::vector<QByteArray> sent;
    // Null while the camera shows its own picture. `override` is a keyword only in certain
    // positions, so it can name a field.
    std::shared_ptr<zelvo::CameraPictureOverride> override;
    std::vector<std::vector<float>> mixed;
    std::vector<std::shared_ptr<zelvo::ReceivedMediaWatcher>> watchers;

    bool connected() const override { return open; }
    bool sealsData() const override { return seals; }
    const MediaParticipant& localParticipant() const override
    {
        // Rebuilt on every call so that a flag changed after attaching shows at the next read,
        // which is why `local_` is mutable. The returned reference is to that same object, so a
        // later call rewrites what an earlier caller still holds.
        local_.publications = {{.kind = MediaTrackPublication::Kind::audio, .muted = !microphone},
                               {.kind = MediaTrackPublication::Kind::video, .muted = !camera}};
        return local_;
    }
    std::vector<MediaParticipant> remoteParticipants() const override
    {
        // The identity comes from the peer, the muted states from this room's own flags.
        if (!peer) return {};
        return {
            {.identity = peer->local_.identity,
             .publications = {
                 {.kind = MediaTrackPublication::Kind::audio, .track = QStringLiteral("a"), .muted = !peerMicrophone},
                 {.kind = MediaTrackPublication::Kind::video, .track = QStringLiteral("v"), .muted = !peerCamera}}}};
    }
    std::optional<zelvo::CameraCaptureOptions> cameraCapture() const override
    {
        return camera ? std::optional(zelvo::CameraCaptureOptions{}) : std::nullopt;
    }
    QCoro::Task<void> leave() override { co_return; }
    bool publishData(const QString& topic, QByteArrayView payload) override
    {
        if (failSending) return false;
        // Recorded before delivery: the receiver may answer from within the signal and cause
        // another send here, and `sent` must still read in sending order.
        sent.push_back(payload.toByteArray());
        // Delivery happens inside this call, with this room's identity as the sender. A listen and
        // its answer are therefore both in the `sent` lists when the start returns, without
        // draining events.
        if (peer) Q_EMIT peer->dataReceived(*local_.identity, topic, payload.toByteArray());
        return true;
    }
    void setCameraOverride(std::shared_ptr<zelvo::CameraPictureOverride> card) override { override = std::move(card); }
    void mixIntoMicrophone(std::vector<float> samples) override { mixed.push_back(std::move(samples)); }
    void watchReceived(const QString&, std::shared_ptr<zelvo::ReceivedMediaWatcher> watcher) override
    {
        watchers.push_back(std::move(watcher));
    }
    void stopWatching(const QString&, const zelvo::ReceivedMediaWatcher* watcher) override
    {
        // Matches by address, so other watchers stay, and a watcher already gone is no error.
        std::erase_if(watchers, [&](const auto& kept) { return kept.get() == watcher; });
    }

    // What this device receives from its peer: `samples` in 10 ms buffers, and a picture.
    void hear(const std::vector<float>& samples) const
    {
        // 480 samples at 48000 Hz make 10 ms. A tail shorter than that is not played: 1000 samples
        // give two buffers and leave 40 out.
        for (std::size_t at = 0; at + 480 <= samples.size(); at += 480) {
            // Iterates over a copy, because a watcher may be removed while it is being called,
            // which would invalidate the loop over `watchers`. The copied pointers also keep it
            // alive until its call returns.
            for (const auto& watcher : std::vector(watchers))
                watcher->hearSound(samples.data() + at, 480, 48000);
        }
    }
    void see(const std::vector<unsigned char>& luma, int width, int height) const
    {
        // Copied for the same reason as in `hear`. Rows are packed, so the stride equals the
        // width.
        for (const auto& watcher : std::vector(watchers))
            watcher->seePicture(luma.data(), width, height, width, 1);
    }

private:
    mutable MediaParticipant local_;
};

// The camera's next picture as the peer's override leaves it: a grey I420 picture drawn over.
std::optional<std::vector<unsigned char>> cameraPicture(PairedRoom& room, int width, int height)
{
    std::vector<unsigned char> luma(std::size_t(width * height), 120);
    // Both chroma planes share one buffer, each a quarter of the luma size. For 640 by 360 the
    // luma takes 230400 bytes and the chroma 115200, with red starting at 57600. Width and height
    // must be even for these halves and quarters to fit.
    std::vector<unsigned char> chroma(std::size_t(width * height / 2), 60);
    // No override means no card to see, which callers take as nothing to deliver.
    if (!room.override) return std::nullopt;
    room.override->draw({.luma = luma.data(),
                         .blue = chroma.data(),
                         .red = chroma.data() + width * height / 4,
                         .lumaStride = width,
                         .blueStride = width / 2,
                         .redStride = width / 2,
                         .width = width,
                         .height = height});
    // Only the luma goes back, since that is the plane `seePicture` passes to the watchers; the
    // chroma exists to give the override a complete picture to draw on.
    return luma;
}

// Both ends of a call with everything a test inspects. The clock is declared before the probes
// built from it, so it is constructed first and destroyed after them. The filing callbacks keep
// the address of this object, so it must stay where it was built.
struct Pair {
    parlume::ManualClock clock;
    std::shared_ptr<PairedRoom> aliceRoom = std::make_shared<PairedRoom>(QStringLiteral("alice"));
    std::shared_ptr<PairedRoom> bobRoom = std::make_shared<PairedRoom>(QStringLiteral("bob"));
    CallMediaProbe alice{clock};
    CallMediaProbe bob{clock};
    // Reports of both probes land in this one list, so a size of 1 after Alice's test also shows
    // that Bob filed nothing.
    std::vector<CallProbeReport> filed;

    Pair()
    {
        // Raw pointers both ways: shared ones would form a cycle and the two rooms would never be
        // freed.
        aliceRoom->peer = bobRoom.get();
        bobRoom->peer = aliceRoom.get();
        for (CallMediaProbe* probe : {&alice, &bob}) {
            probe->setFiling([this](CallProbeReport report, parlume::RelayConfiguration) -> QCoro::Task<void> {
                filed.push_back(std::move(report));
                co_return;
            });
        }
    }
    // Kept out of the constructor so that a test can set room flags or the departure sound before
    // the probes meet their rooms.
    void attach()
    {
        const parlume::RelayConfiguration relay{};
        alice.attach(aliceRoom, relay);
        bob.attach(bobRoom, relay);
    }
    // Lets the queued hand-overs of the media threads run.
    static void settle() { drainEvents(); }
    // Moves the clock; the waits that end run.
    void advance(parlume::ContinuousClock::Duration by)
    {
        clock.advance(by);
        drainEvents();
    }
    // Bob's camera and microphone as Alice receives them after Bob answered.
    void bobAnswers()
    {
        // Work queued by what Bob heard or received has to run first, as it may be what puts his
        // card up. The picture is then settled before the beep is played, so Alice handles them in
        // that order. All the sound Bob's room ever mixed is replayed, since `mixed` is not
        // cleared between calls.
        settle();
        if (const auto picture = cameraPicture(*bobRoom, 640, 360)) aliceRoom->see(*picture, 640, 360);
        settle();
        for (const std::vector<float>& samples : bobRoom->mixed)
            aliceRoom->hear(samples);
        settle();
    }
    std::vector<Kind> kindsSent(const PairedRoom& room) const
    {
        std::vector<Kind> kinds;
        // Dereferences without a check, so every recorded payload must be a readable packet.
        for (const QByteArray& bytes : room.sent)
            kinds.push_back(CallMediaProbe::readPacket(bytes)->kind);
        return kinds;
    }
};

} // namespace

TEST(CallMediaProbe, PacketsOutOfFormAreDropped)
{
    const QUuid id = QUuid::createUuid();
    const QByteArray request = CallMediaProbe::packet(Kind::request, id);
    // One byte for the kind and 16 for the identifier. The request's first byte is pinned to 1
    // because both devices must agree on it, whatever their builds.
    ASSERT_EQ(request.size(), 17);
    EXPECT_EQ(request[0], 1);
    const parlume::BugReport::Client client{.version = QStringLiteral("2.1"),
                                            .build = QStringLiteral("7"),
                                            .platform = QStringLiteral("Linux"),
                                            .system = QStringLiteral("12.0.0"),
                                            .hardware = QStringLiteral("cpu")};
    const QByteArray listening = CallMediaProbe::packet(Kind::listening, id, client);
    struct Case {
        const char* name;
        QByteArray bytes;
        std::optional<CallMediaProbe::Packet> read;
    };
    // Length and first byte decide whether a packet is read at all, while a bad description only
    // loses the description. Cutting `listening` to 17 bytes keeps kind and identifier, so the
    // size limit can be probed exactly: 17 + 495 = 512 is still read, with no client, and 17 + 496
    // = 513 is dropped. The request and the listen tolerate no extra byte.
    const std::vector<Case> cases = {
        {"a request", request, CallMediaProbe::Packet{Kind::request, id, std::nullopt}},
        {"16 bytes", request.left(16), std::nullopt},
        {"a request of 18 bytes", request + 'x', std::nullopt},
        {"a listen of 18 bytes", CallMediaProbe::packet(Kind::listen, id) + 'x', std::nullopt},
        {"first byte 0", QByteArray(1, 0) + request.mid(1), std::nullopt},
        {"first byte 5", QByteArray(1, 5) + request.mid(1), std::nullopt},
        {"listening with its description", listening, CallMediaProbe::Packet{Kind::listening, id, client}},
        {"listening whose description does not read", listening.left(17) + "{nope",
         CallMediaProbe::Packet{Kind::listening, id, std::nullopt}},
        {"listening of 513 bytes", listening.left(17) + QByteArray(496, ' '), std::nullopt},
        {"listening of 512 bytes", listening.left(17) + QByteArray(495, ' '),
         CallMediaProbe::Packet{Kind::listening, id, std::nullopt}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CallMediaProbe::readPacket(c.bytes), c.read) << c.name;
}

TEST(CallMediaProbe, PopoverLinesReadTheOutcome)
{
    using Display = CallMediaProbe::Display;
    // Video comes first and audio second, the reverse of the order in which the expected lines are
    // written.
    const auto results = [](std::optional<int> video, std::optional<int> audio, bool muted, bool roundTrip) {
        return Display{.kind = Display::Kind::results,
                       .videoMs = video,
                       .audioMs = audio,
                       .microphoneMuted = muted,
                       .roundTrip = roundTrip};
    };
    struct Case {
        std::optional<Display> display;
        CallMediaProbe::Lines lines;
    };
    const QString roundTripFoot = QStringLiteral("Mesuré depuis le bip de départ");
    const QString commandFoot = QStringLiteral("Test compatible · départ par la commande");
    // The sync line compares the two delays: 310 against 240 puts the audio 70 ms ahead, 200
    // against 224 still counts as synchronised at 24 ms, and 200 against 225 tips to the video at
    // 25 ms. It is absent when one delay is missing. For the same missing audio, the muted flag
    // chooses between an unavailable microphone and a beep that was not received.
    const std::vector<Case> cases = {
        {std::nullopt, {}},
        {Display{.kind = Display::Kind::waiting}, {.waiting = true}},
        {Display::unavailable(QStringLiteral("Aucun signal de test reçu.")),
         {.message = QStringLiteral("Aucun signal de test reçu.")}},
        {results(310, 240, false, true),
         {.audio = QStringLiteral("Aller-retour audio · 240 ms"),
          .image = QStringLiteral("Retour de l’image · 310 ms"),
          .sync = QStringLiteral("Audio en avance de 70 ms"),
          .foot = roundTripFoot}},
        {results(200, 224, false, true),
         {.audio = QStringLiteral("Aller-retour audio · 224 ms"),
          .image = QStringLiteral("Retour de l’image · 200 ms"),
          .sync = QStringLiteral("Audio et vidéo synchronisés"),
          .foot = roundTripFoot}},
        {results(200, 225, false, true),
         {.audio = QStringLiteral("Aller-retour audio · 225 ms"),
          .image = QStringLiteral("Retour de l’image · 200 ms"),
          .sync = QStringLiteral("Vidéo en avance de 25 ms"),
          .foot = roundTripFoot}},
        {results(150, std::nullopt, true, false),
         {.audio = QStringLiteral("Retour du bip · micro indisponible"),
          .image = QStringLiteral("Retour de l’image · 150 ms"),
          .foot = commandFoot}},
        {results(std::nullopt, 180, false, false),
         {.audio = QStringLiteral("Retour du bip · 180 ms"),
          .image = QStringLiteral("Retour de l’image · image non reçue"),
          .foot = commandFoot}},
        {results(150, std::nullopt, false, false),
         {.audio = QStringLiteral("Retour du bip · bip non reçu"),
          .image = QStringLiteral("Retour de l’image · 150 ms"),
          .foot = commandFoot}},
    };
    // The label is the audio line, which is empty for the first three cases; the printed values
    // tell those apart.
    for (const Case& c : cases)
        EXPECT_EQ(CallMediaProbe::lines(c.display), c.lines) << c.lines.audio.toStdString();
}

// Alice tests Bob in round trip: she asks him to listen, he says he does, her departure beep goes
// into her microphone, he hears it and answers with his card and his beep, which she sees and
// hears; the outcome shows, is filed once, and Bob's camera comes back after 0.65 s.
TEST(CallMediaProbe, RoundTripMeasuresTheCardAndTheBeep)
{
    Pair pair;
    std::vector<bool> played;
    // Keeps just whether samples came: true for a sound to play, false for the empty call that
    // stops it.
    pair.alice.setDepartureSound([&](std::optional<std::vector<float>> samples) { played.push_back(bool(samples)); });
    pair.attach();
    ASSERT_EQ(pair.alice.testable(), QStringList{QStringLiteral("bob")});
    // The whole exchange up to the departure beep runs inside this call, because the rooms deliver
    // packets directly. The checks below therefore need no settling.
    pair.alice.start(QStringLiteral("bob"));
    EXPECT_EQ(pair.kindsSent(*pair.aliceRoom), std::vector{Kind::listen});
    EXPECT_EQ(pair.kindsSent(*pair.bobRoom), std::vector{Kind::listening});
    ASSERT_EQ(pair.aliceRoom->mixed.size(), 1U) << "the departure beep goes out in the microphone";
    EXPECT_EQ(played, std::vector{true}) << "and plays here";
    EXPECT_TRUE(pair.alice.waiting());
    EXPECT_FALSE(pair.bob.showingCard());

    pair.advance(100ms);
    // Bob is given the very samples Alice mixed into her microphone, so his detection is tried on
    // the real beep. Until then he listens without showing a card.
    pair.bobRoom->hear(pair.aliceRoom->mixed.front());
    Pair::settle();
    ASSERT_TRUE(pair.bob.showingCard());
    pair.advance(150ms);
    pair.bobAnswers();

    ASSERT_TRUE(pair.alice.display());
    EXPECT_EQ(pair.alice.display()->kind, CallMediaProbe::Display::Kind::results);
    EXPECT_TRUE(pair.alice.display()->roundTrip);
    // The clock moved 100 ms and then 150 ms since the start, so a measure from the departure is
    // about 250; 240 leaves 10 ms of margin. A missing measure becomes -1 and fails.
    EXPECT_GE(pair.alice.display()->videoMs.value_or(-1), 240);
    EXPECT_GE(pair.alice.display()->audioMs.value_or(-1), 240);
    EXPECT_TRUE(pair.alice.audioLine().startsWith(QStringLiteral("Aller-retour audio · ")));
    EXPECT_TRUE(pair.alice.imageLine().startsWith(QStringLiteral("Retour de l’image · ")));
    // Once both answers are in, Alice must stop watching Bob's media, or later sound and pictures
    // would still reach the finished test.
    EXPECT_TRUE(pair.aliceRoom->watchers.empty());
    ASSERT_EQ(pair.filed.size(), 1U);
    EXPECT_EQ(pair.filed[0].outcome, CallProbeReport::Outcome::complete);
    EXPECT_TRUE(pair.filed[0].roundTrip);
    EXPECT_EQ(pair.filed[0].receiver->platform, QStringLiteral("Linux"));
    EXPECT_EQ(pair.filed[0].remoteParticipants, 1);

    // Bob's card and Alice's results have separate lifetimes: the card ends first and gives the
    // camera back by clearing the override, while the results stay until `shownFor` has passed.
    pair.advance(CallMediaProbe::cardShown);
    EXPECT_FALSE(pair.bob.showingCard());
    EXPECT_EQ(pair.bobRoom->override, nullptr);
    pair.advance(CallMediaProbe::shownFor);
    EXPECT_FALSE(pair.alice.display());
    pair.alice.detach();
    EXPECT_EQ(played, (std::vector{true, false})) << "the departure beep stops with the room";
}

// The ways a test ends without a measurement, and the peer's half answers.
TEST(CallMediaProbe, OutcomesWithoutAFullAnswer)
{
    using Outcome = CallProbeReport::Outcome;
    struct Case {
        const char* name;
        // Runs after attaching and before the start, so a case can change the room flags or detach
        // a probe that is already attached.
        std::function<void(Pair&)> arrange;
        // After the start: what the peer does, then how long passes.
        std::function<void(Pair&)> after;
        QString message;
        // Empty would mean that no report is expected; the cases below all name one.
        std::optional<Outcome> outcome;
    };
    const std::vector<Case> cases = {
        {"the peer never answers: the request after 1.4 s, nothing after 4 s more",
         [](Pair& pair) { pair.bob.detach(); },
         [](Pair& pair) {
             // With Bob detached no listening comes back, so after this wait Alice falls back from
             // the listen to a plain request. The outcome is filed only after the second wait.
             pair.advance(1400ms);
             EXPECT_EQ(pair.kindsSent(*pair.aliceRoom), (std::vector{Kind::listen, Kind::request}));
             pair.advance(CallMediaProbe::finishAfter);
         },
         QStringLiteral("Aucun signal de test reçu."), Outcome::noSignal},
        {"the peer's camera is off", [](Pair& pair) { pair.bobRoom->camera = false; },
         [](Pair& pair) { pair.advance(1400ms); }, QStringLiteral("La caméra du correspondant est indisponible."),
         Outcome::cameraUnavailable},
        {"the request cannot leave",
         [](Pair& pair) {
             // The failure has to show without any time passing: the step after the start does
             // nothing, so message and report must already be there.
             pair.aliceRoom->microphone = false;
             pair.aliceRoom->failSending = true;
         },
         [](Pair&) {}, QStringLiteral("Le test n’a pas pu être envoyé."), Outcome::sendFailed},
        {"the peer's microphone is off: by command, done once the card is seen",
         [](Pair& pair) { pair.aliceRoom->peerMicrophone = false; },
         [](Pair& pair) {
             // A muted peer cannot send a beep back, so no listen is sent and the test starts with
             // the request itself. The card alone then ends it, which is filed as partial.
             EXPECT_EQ(pair.kindsSent(*pair.aliceRoom), std::vector{Kind::request});
             pair.bobAnswers();
             EXPECT_EQ(pair.alice.audioLine(), QStringLiteral("Retour du bip · micro indisponible"));
             EXPECT_EQ(pair.alice.footLine(), QStringLiteral("Test compatible · départ par la commande"));
         },
         QString(), Outcome::partial},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh pair for each case, so neither the filed reports nor the spacing between starts
        // carries over.
        Pair pair;
        pair.attach();
        c.arrange(pair);
        pair.alice.start(QStringLiteral("bob"));
        c.after(pair);
        EXPECT_EQ(pair.alice.message(), c.message);
        // Stops here on a mismatch, since the next line reads the first report.
        ASSERT_EQ(pair.filed.size(), c.outcome ? 1U : 0U);
        if (c.outcome) EXPECT_EQ(pair.filed[0].outcome, *c.outcome);
        EXPECT_TRUE(pair.aliceRoom->watchers.empty());
    }
}

TEST(CallMediaProbe, StartsAreSpacedAndOneAtATime)
{
    Pair pair;
    pair.attach();
    pair.alice.start(QStringLiteral("bob"));
    // Ignored without a trace, unlike the start further down, which is refused with a message.
    pair.alice.start(QStringLiteral("bob"));
    EXPECT_EQ(pair.kindsSent(*pair.aliceRoom), std::vector{Kind::listen}) << "a second start while one runs";
    // Nobody plays Alice's beep to Bob or his answer to her, so the running test can only end by
    // its own time limits, filing one report.
    pair.advance(CallMediaProbe::finishAfter + 2s);
    ASSERT_EQ(pair.filed.size(), 1U);
    pair.alice.start(QStringLiteral("bob"));
    EXPECT_EQ(pair.alice.message(), QStringLiteral("Réessaie dans quelques secondes."));
    // The refusal still names its target, so the message can be shown for the participant that was
    // picked.
    EXPECT_EQ(pair.alice.target(), QStringLiteral("bob"));
    // Clears the refusal and also carries the clock past the spacing, so the next start is
    // accepted.
    pair.advance(CallMediaProbe::shownFor);
    EXPECT_FALSE(pair.alice.display());
    pair.alice.start(QStringLiteral("bob"));
    EXPECT_TRUE(pair.alice.waiting());
}

// Bob's side: a request for the test he listens to is answered at once, even within the spacing;
// a second listen is ignored; once the spacing passed without it being forced, a request is not
// answered within 8 s of the listening.
TEST(CallMediaProbe, AnsweringAPeersTest)
{
    Pair pair;
    pair.attach();
    const QUuid id = QUuid::createUuid();
    // Emitted straight on Bob's room, so the test picks the identifiers and Alice's probe has no
    // test of its own running.
    Q_EMIT pair.bobRoom->dataReceived(QStringLiteral("alice"), CallMediaProbe::topic,
                                      CallMediaProbe::packet(Kind::listen, id));
    EXPECT_EQ(pair.kindsSent(*pair.bobRoom), std::vector{Kind::listening});
    EXPECT_EQ(pair.bobRoom->watchers.size(), 1U);
    Q_EMIT pair.bobRoom->dataReceived(QStringLiteral("alice"), CallMediaProbe::topic,
                                      CallMediaProbe::packet(Kind::listen, QUuid::createUuid()));
    EXPECT_EQ(pair.bobRoom->watchers.size(), 1U) << "a second listen while listening";
    // Carries the identifier Bob is listening for, and the clock has not moved since that listen.
    // The match is what lets it through despite the spacing.
    Q_EMIT pair.bobRoom->dataReceived(QStringLiteral("alice"), CallMediaProbe::topic,
                                      CallMediaProbe::packet(Kind::request, id));
    EXPECT_TRUE(pair.bob.showingCard()) << "the forced answer";
    EXPECT_TRUE(pair.bobRoom->watchers.empty());
    pair.advance(CallMediaProbe::cardShown);
    EXPECT_FALSE(pair.bob.showingCard());

    // Gets clear of the first answer, so that the second listen is judged on its own.
    pair.advance(CallMediaProbe::spacing);
    const QUuid later = QUuid::createUuid();
    Q_EMIT pair.bobRoom->dataReceived(QStringLiteral("alice"), CallMediaProbe::topic,
                                      CallMediaProbe::packet(Kind::listen, later));
    pair.advance(CallMediaProbe::listeningGivesUp);
    EXPECT_TRUE(pair.bobRoom->watchers.empty()) << "listening gave up";
    // Same identifier as the listen, but the listening has already ended, so the request is no
    // longer forced and the spacing applies to it.
    Q_EMIT pair.bobRoom->dataReceived(QStringLiteral("alice"), CallMediaProbe::topic,
                                      CallMediaProbe::packet(Kind::request, later));
    EXPECT_FALSE(pair.bob.showingCard()) << "within 8 s of the listening, unforced";
    Q_EMIT pair.bobRoom->dataReceived(QStringLiteral("mallory"), CallMediaProbe::topic,
                                      CallMediaProbe::packet(Kind::request, later));
    // The first request from this sender could have been refused by the spacing alone. After
    // waiting it out, the second can only be refused because the room's participants list does not
    // hold that identity.
    pair.advance(CallMediaProbe::spacing);
    Q_EMIT pair.bobRoom->dataReceived(QStringLiteral("mallory"), CallMediaProbe::topic,
                                      CallMediaProbe::packet(Kind::request, later));
    EXPECT_FALSE(pair.bob.showingCard()) << "from no participant of the room";
}

// A room whose data do not travel sealed under the call's key offers no test and answers none: its
// packets could come from anyone on their way.
TEST(CallMediaProbe, ARoomWithoutSealedDataNeitherTestsNorAnswers)
{
    Pair pair;
    // Set before attaching, so the probes never see these rooms as sealed.
    pair.aliceRoom->seals = false;
    pair.bobRoom->seals = false;
    pair.attach();
    EXPECT_TRUE(pair.alice.testable().isEmpty());
    pair.alice.start(QStringLiteral("bob"));
    EXPECT_FALSE(pair.alice.waiting());
    EXPECT_TRUE(pair.aliceRoom->sent.empty());
    const QUuid id = QUuid::createUuid();
    // Well-formed packets from a real participant, so the missing seal is the one thing left to
    // explain why Bob stays silent.
    for (const Kind kind : {Kind::listen, Kind::request})
        Q_EMIT pair.bobRoom->dataReceived(QStringLiteral("alice"), CallMediaProbe::topic,
                                          CallMediaProbe::packet(kind, id));
    // Drains before checking that nothing happened; otherwise work still queued could pass
    // unnoticed.
    Pair::settle();
    EXPECT_FALSE(pair.bob.showingCard());
    EXPECT_TRUE(pair.bobRoom->watchers.empty());
    EXPECT_TRUE(pair.bobRoom->sent.empty());
}

// Detaching mid-test takes the watches, the card and the popover's content away and files
// nothing.
TEST(CallMediaProbe, DetachingStopsEverything)
{
    Pair pair;
    pair.attach();
    pair.alice.start(QStringLiteral("bob"));
    // Only Bob is given sound, so he shows his card while Alice is still waiting: both probes are
    // detached in the middle of something.
    pair.bobRoom->hear(pair.aliceRoom->mixed.front());
    Pair::settle();
    ASSERT_TRUE(pair.bob.showingCard());
    pair.alice.detach();
    pair.bob.detach();
    EXPECT_FALSE(pair.alice.display());
    EXPECT_TRUE(pair.aliceRoom->watchers.empty());
    // Checked with neither events drained nor time advanced, so the camera must be given back
    // within the detach itself.
    EXPECT_EQ(pair.bobRoom->override, nullptr);
    // Lets waits that were pending at the detach come due, to show that none of them files a
    // report afterwards.
    pair.advance(CallMediaProbe::shownFor);
    EXPECT_TRUE(pair.filed.empty());
    EXPECT_TRUE(pair.alice.testable().isEmpty());
}
