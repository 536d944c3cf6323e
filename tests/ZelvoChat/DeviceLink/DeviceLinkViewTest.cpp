// The device-linking sheet's model in both roles, two installations on the loopback relay: the
// states of each role, joining by code, picture and link text, the six digits, expiry, approval
// and cancelling.

#include <gtest/gtest.h>

#include "ZelvoChat/DeviceLink/DeviceLinkView.h"

#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Friends/FriendInvitationLink.h"
#include "ZelvoChat/Account/LinkedAccount.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Platform/QRCode.h"
#include "relay/DeviceLinkRoutes.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/CallWindows.h"
#include "support/DirectoryStart.h"
#include "support/EncodedImage.h"
#include "support/MessagingErrorExpectations.h"
#include "support/QRPictures.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <QFile>
#include <QTemporaryDir>

using namespace parlume;
using namespace parlume::testing;
using namespace std::chrono_literals;
using zelvo::DeviceLinkView;

namespace {

// One installation and its sheet.
struct Device {
    // Must stay declared before the sheet: members are built in this order and destroyed in
    // reverse, and the sheet holds pointers to this installation's directory, clock and store.
    TestInstallation installation;
    DeviceLinkView sheet;

    // Without settings the installation has no account, which is what puts a device in the
    // position of the one to be linked.
    Device(const DeviceIdentity& identity, const std::optional<ConversationSettings>& settings)
        : installation(identity, settings), sheet({.directory = installation.directory.get(),
                                                   .clock = &installation.clock,
                                                   .settings = &installation.store})
    {}
    ManualClock& clock() { return installation.clock; }
    zelvo::ConversationDirectory& directory() { return *installation.directory; }
};

// Sets up one relay and two devices around it: `existing` holds the owner's account with one
// contact, `fresh` has no account. Each device has its own manual clock, so a sheet's timed
// requests go out when a test moves that device's clock, and the relay's time is moved separately.
class DeviceLinkViewTest : public ::testing::Test {
protected:
    // Declared before the devices, so it outlives them; their sheets talk to it until they are
    // destroyed.
    TestRelay relay;
    const TestDevice owner = alice();
    std::unique_ptr<Device> existing;
    std::unique_ptr<Device> fresh;
    QTemporaryDir folder;

    void SetUp() override
    {
        relay.addDevice(owner.configuration(relay.address()));
        existing = std::make_unique<Device>(owner.identity, accountOf(owner, relay.address(), {bob().contact()}));
        fresh = newDevice();
    }
    // Both sheets go first, then the events they left in the queue are run while the relay and the
    // folder still exist.
    void TearDown() override
    {
        existing.reset();
        fresh.reset();
        drainEvents();
    }

    // With no settings to name a relay, the address comes from the store's enrolment key. It must
    // be set before the sheet joins by code, since a code carries no address, unlike a link text.
    std::unique_ptr<Device> newDevice()
    {
        auto device = std::make_unique<Device>(DeviceIdentity(), std::nullopt);
        device->installation.store.setValue(zelvo::enrollmentRelayKey, relay.address());
        return device;
    }

    // The existing device's sheet opened with its code shown.
    QString openWithCode()
    {
        // True opens the sheet in the role of the device that already has the account. The wait
        // also ends on an error, so a refused creation shows at once instead of running into the
        // time limit.
        existing->sheet.open(true, QString());
        EXPECT_TRUE(
            processEventsUntil([&] { return existing->sheet.hasSession() || !existing->sheet.error().isEmpty(); }));
        return existing->sheet.code();
    }

    // Both loops run until `done`: the two clocks move together.
    bool untilBoth(const std::function<bool()>& done)
    {
        // Each pass moves both clocks by 100 ms before testing `done`, so a step that needs an
        // answer from the other side can complete: one device's request is followed by the other's
        // next poll. Moving one clock alone would leave the other loop asleep.
        return processEventsUntil(
            [&] {
                existing->clock().advance(100ms);
                fresh->clock().advance(100ms);
                return done();
            },
            30s);
    }

    // A link text made by another device of the account, with its six digits.
    DeviceLink textLink(const DeviceIdentity& key, const char* digits)
    {
        // The link is entered directly in the relay's accounts, without a sheet, so the test keeps
        // the secret and plays the linking device itself. The caller keeps `key` if it must later
        // seal a transfer, because the link carries its public text only.
        DeviceLink link;
        link.id = QUuid::createUuid();
        link.secret = randomRelaySecret();
        link.address = relay.address();
        link.primaryKey = key.publicKeyText();
        relay.accounts().openTextLink(link.id, link.secret.toStdString(), owner.id, link.primaryKey.toStdString(),
                                      digits);
        return link;
    }
};

// ----- The two roles from end to end -----------------------------------------------------------

TEST_F(DeviceLinkViewTest, ACodeReadFromAPictureLinksTheNewDeviceToTheAccount)
{
    DeviceLinkView& a = existing->sheet;
    DeviceLinkView& b = fresh->sheet;
    const QString code = openWithCode();
    ASSERT_FALSE(code.isEmpty());
    // Twenty characters in four groups of five, with three spaces between them: 20 + 3 = 23.
    EXPECT_EQ(code.size(), 23);
    EXPECT_EQ(a.body()->statusLine(), DeviceLinkView::waitingText);
    EXPECT_FALSE(a.body()->canConfirm());
    EXPECT_EQ(a.body()->qrPayload(), QStringLiteral("ZELVOCHAT-PAIR:") + code);
    // The modules the sheet draws read back as the code it shows.
    const int side = a.body()->qrSide();
    ASSERT_GT(side, 0);
    // The modules are stored row by row, true meaning dark. Each becomes a square of 4 by 4
    // pixels: with a side of 25, pixel x = 9, y = 5 falls in column 2 of row 1, which is index 1 *
    // 25 + 2 = 27.
    const QList<bool> modules = a.body()->qrModules();
    QImage drawn(side * 4, side * 4, QImage::Format_Grayscale8);
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x)
            drawn.scanLine(y)[x] = modules[(y / 4) * side + x / 4] ? 0 : 255;
    const QString drawnFile = folder.filePath(QStringLiteral("drawn.png"));
    ASSERT_TRUE(drawn.save(drawnFile));
    // The payload function takes off the prefix checked above, so what comes back is the bare
    // code.
    EXPECT_EQ(zelvo::readQRCode<QString>(drawnFile, &zelvo::pairingCodeFromQRPayload), code);

    // False opens the joining role, which starts with an empty entry field and no session.
    b.open(false, QString());
    EXPECT_TRUE(b.body()->showsCodeEntry());
    const QString picture = folder.filePath(QStringLiteral("code.png"));
    ASSERT_TRUE(qrPicture({a.body()->qrPayload()}).save(picture));
    // Reading the picture also joins: no joinNow call follows, yet the session exists and is
    // verified when the task ends.
    runTask(b.readQRPictureNow(picture));
    EXPECT_EQ(b.error(), QString());
    EXPECT_TRUE(b.hasSession());
    EXPECT_TRUE(b.verified()) << "a code proves both sides: no six digits";
    EXPECT_TRUE(b.input().isEmpty());
    EXPECT_TRUE(b.body()->showsWaitingForApproval());

    // The existing device sees the new one proven; its code is no longer offered to be read.
    ASSERT_TRUE(untilBoth([&] { return a.body()->canConfirm(); }));
    EXPECT_EQ(a.body()->qrSide(), 0);
    EXPECT_EQ(a.body()->statusLine(), QString());
    // Approval does not complete the link on this side. The new device must still fetch the
    // transfer, stage it and report the end, which is why both loops have to run again before
    // either sheet is completed.
    runTask(a.approve());
    EXPECT_TRUE(a.approved());
    EXPECT_EQ(a.body()->statusLine(), DeviceLinkView::finishingText);
    EXPECT_FALSE(a.body()->canConfirm());
    EXPECT_FALSE(a.body()->canCancelCode());

    ASSERT_TRUE(untilBoth([&] { return a.completed() && b.completed(); })) << b.error().toStdString();
    EXPECT_TRUE(b.staged());
    ASSERT_TRUE(fresh->directory().context().settings());
    // The linked device acts under the same device id and identity key as the owner, but with a
    // token of its own, so the two installations remain distinct to the relay. The contact shows
    // that the account's data came across with the transfer.
    EXPECT_EQ(fresh->directory().context().settings()->device, owner.id);
    EXPECT_NE(fresh->directory().context().settings()->token, owner.token);
    ASSERT_EQ(fresh->directory().context().settings()->contacts.size(), 1u);
    EXPECT_EQ(fresh->directory().context().settings()->contacts.front().id, bob().id);
    EXPECT_EQ(fresh->directory().context().identity()->publicKeyText(), owner.key());
    EXPECT_FALSE(b.body()->showsProfilePresent()) << "the linked label, not the profile line";
}

TEST_F(DeviceLinkViewTest, ACodeLeftToExpireEndsBothSheets)
{
    const QString code = openWithCode();
    fresh->sheet.open(false, QString());
    // The code is shown in capitals but accepted in lower case.
    fresh->sheet.setInput(code.toLower());
    runTask(fresh->sheet.joinNow());
    ASSERT_TRUE(fresh->sheet.hasSession());
    // This moves the relay's time only. The sheets learn of the expiry from the answer to their
    // next request, so both device clocks must then advance for the two sessions to end.
    relay.advanceNow(DeviceLinkRoutes::lifetimeSeconds);
    ASSERT_TRUE(untilBoth([&] { return !existing->sheet.hasSession() && !fresh->sheet.hasSession(); }));
    for (DeviceLinkView* sheet : {&existing->sheet, &fresh->sheet}) {
        EXPECT_EQ(sheet->error(), DeviceLinkView::expiredText);
        EXPECT_FALSE(sheet->verified());
        EXPECT_TRUE(sheet->code().isEmpty());
    }
    // Each role returns to its own starting point: one can create another code, the other can type
    // one.
    EXPECT_TRUE(existing->sheet.body()->showsNewCodeButton());
    EXPECT_TRUE(fresh->sheet.body()->showsCodeEntry());

    // A new code is a new link, a new code and a new key.
    runTask(existing->sheet.createPairing());
    EXPECT_NE(existing->sheet.code(), code);
    EXPECT_EQ(existing->sheet.error(), QString());
}

TEST_F(DeviceLinkViewTest, ALinkTextAsksForItsSixDigitsThenGoesOn)
{
    // Kept in a variable because its private half seals the transfer at the end of the test.
    const DeviceIdentity otherKey;
    const DeviceLink link = textLink(otherKey, "042917");
    DeviceLinkView& b = fresh->sheet;
    b.open(false, link.url().toString(QUrl::FullyEncoded));
    EXPECT_EQ(b.input(), link.url().toString(QUrl::FullyEncoded)) << "filled, nothing sent";
    // Claiming opens a session, but unlike a pairing code a link text does not prove the two sides
    // to each other: the sheet stops at the six digits before it waits for approval.
    runTask(b.joinNow());
    ASSERT_TRUE(b.hasSession());
    EXPECT_TRUE(b.body()->showsSixDigits());
    EXPECT_FALSE(b.input().isEmpty());

    struct Row {
        QString typed;
        bool accepted;
    };
    // Too short, too long, a letter, then six full-width digits, which Unicode counts as digits
    // but the sheet refuses: only ASCII digits pass. The code is handled as text, so its leading
    // zero is kept.
    for (const Row& row :
         {Row{QStringLiteral("04291"), false}, Row{QStringLiteral("0429170"), false},
          Row{QStringLiteral("04291a"), false}, Row{QStringLiteral("\uFF10\uFF14\uFF12\uFF19\uFF11\uFF17"), false},
          Row{QStringLiteral("042917"), true}}) {
        b.setEnteredCode(row.typed);
        EXPECT_EQ(b.body()->canSubmitCode(), row.accepted) << row.typed.toStdString();
    }
    // verifyCodeNow is called directly, past the button that canSubmitCode governs, so the length
    // check must also stand in the method itself. The records are cleared first, so that the claim
    // made earlier is not counted.
    b.setEnteredCode(QStringLiteral("12345"));
    relay.clearRecords();
    runTask(b.verifyCodeNow());
    EXPECT_TRUE(relay.requests().empty()) << "five digits never reach the relay";

    // A wrong code empties the field but keeps the session, so the person can type again without
    // pasting the link a second time.
    b.setEnteredCode(QStringLiteral("000000"));
    runTask(b.verifyCodeNow());
    EXPECT_EQ(b.error(), DeviceLinkView::wrongCodeText);
    EXPECT_TRUE(b.enteredCode().isEmpty());
    EXPECT_TRUE(b.hasSession());

    // An answer that does not accept the code says so too, rather than only emptying the field.
    relay.tamperNextAnswer("/v1/device-links", [](nlohmann::json& answer) { answer["verified"] = false; },
                           {{"action", "verify"}});
    // These digits are the right ones; the edited `verified` field alone makes the sheet refuse
    // them. It goes by what the answer says, not by the fact that the request succeeded.
    b.setEnteredCode(QStringLiteral("042917"));
    runTask(b.verifyCodeNow());
    EXPECT_EQ(b.error(), DeviceLinkView::wrongCodeText);
    EXPECT_FALSE(b.verified());

    b.setEnteredCode(QStringLiteral("042917"));
    runTask(b.verifyCodeNow());
    EXPECT_EQ(b.error(), QString());
    EXPECT_TRUE(b.verified());
    EXPECT_TRUE(b.body()->showsWaitingForApproval());

    // The device that made the link approves; the new one receives, installs and finishes.
    const auto watched = runTask(link.send(DeviceLink::Action::watch, owner.configuration(relay.address())));
    // The watch gives the linking device the key the new one claimed with. Without it the transfer
    // could not be sealed for that device.
    ASSERT_TRUE(watched.key);
    EXPECT_EQ(watched.verified, true);
    // The packet is sealed from the linking device's key to the key just watched. Its content
    // comes from the existing installation, the one that has an account to hand over.
    const QString packet =
        link.sealTransfer(existing->directory().linking().accountTransferData(), otherKey, *watched.key);
    runTask(link.send(DeviceLink::Action::approve, owner.configuration(relay.address()),
                      {.key = watched.key, .packet = packet}));
    // Only the new device's clock needs to move: the other side was played by the requests above,
    // so no second loop takes part.
    ASSERT_TRUE(untilOnClock(fresh->clock(), [&] { return b.completed(); })) << b.error().toStdString();
    EXPECT_TRUE(relay.accounts().linkFinished(link.id));
}

TEST_F(DeviceLinkViewTest, TheSixDigitsOfAnExpiredLinkReturnToTheCodeEntry)
{
    // A temporary identity is enough here, since no transfer is sealed with it.
    const DeviceLink link = textLink(DeviceIdentity(), "042917");
    DeviceLinkView& b = fresh->sheet;
    b.open(false, link.url().toString(QUrl::FullyEncoded));
    runTask(b.joinNow());
    ASSERT_TRUE(b.body()->showsSixDigits());
    // The link is expired after the claim and without moving any clock, so the sheet still shows
    // the digits and learns of the end when it submits them. The text differs from that of an
    // expired pairing code, and the old link is removed from the field.
    relay.accounts().expireLink(link.id);
    b.setEnteredCode(QStringLiteral("042917"));
    runTask(b.verifyCodeNow());
    EXPECT_EQ(b.error(), DeviceLinkView::linkExpiredText);
    EXPECT_FALSE(b.hasSession());
    EXPECT_TRUE(b.input().isEmpty());
    EXPECT_TRUE(b.body()->showsCodeEntry());
}

// ----- Joining: what is refused before and by the relay -----------------------------------------

TEST_F(DeviceLinkViewTest, AJoinRefusesWhatCannotBeALinkOrACode)
{
    DeviceLinkView& b = fresh->sheet;
    const QString link = textLink(DeviceIdentity(), "042917").url().toString(QUrl::FullyEncoded);
    const QString invalidInvitation = MessagingError(MessagingError::Case::invalidInvitation).description();
    struct Row {
        const char* name;
        QString input;
        QString error;
    };
    // The first two inputs fail as codes, one for having 5 + 5 + 5 + 4 = 19 characters instead of
    // 20. The third is well formed, so it takes the relay's answer to refuse it, and the text
    // speaks of expiry.
    const std::vector<Row> rows = {
        {"19 characters", QStringLiteral("01234 56789 ABCDE FGHJ"), invalidInvitation},
        {"a capital-letter scheme reads as a code", QStringLiteral("P") + link.mid(1), invalidInvitation},
        {"a code no device created", QStringLiteral("01234 56789 ABCDE FGHJK"), DeviceLinkView::joinExpiredText},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        b.open(false, QString());
        b.setInput(row.input);
        runTask(b.joinNow());
        EXPECT_EQ(b.error(), row.error);
        // Whatever the reason, a refused join leaves no session behind and is no longer working,
        // so the next entry can be tried.
        EXPECT_FALSE(b.hasSession());
        EXPECT_FALSE(b.working());
    }
}

TEST_F(DeviceLinkViewTest, AJoinTrustsNoAnswerItCannotCheck)
{
    DeviceLinkView& b = fresh->sheet;
    const QString notARelay = QStringLiteral("Cette adresse ne répond pas comme un relais ZelvoChat.");
    // A link whose maker does not ask for six digits is from an older version.
    const QString link = textLink(DeviceIdentity(), "042917").url().toString(QUrl::FullyEncoded);
    // Without `requiresCode` in the answer to the claim, the sheet would have no six digits to ask
    // for, so it gives the link up instead of going on unproven.
    b.open(false, link);
    relay.tamperNextAnswer("/v1/device-links", [](nlohmann::json& answer) { answer.erase("requiresCode"); },
                           {{"action", "claim"}});
    runTask(b.joinNow());
    EXPECT_EQ(b.error(), DeviceLinkView::olderLinkText);
    EXPECT_TRUE(b.body()->showsCodeEntry());

    // An existing device's answer whose proof was made with another code.
    const QString code = openWithCode();
    b.open(false, QString());
    b.setInput(code);
    // Its first watch may reach the relay after the claim: the edit is the claim's.
    relay.tamperNextAnswer(
        "/v1/device-links",
        [](nlohmann::json& answer) {
            // The proof is well formed but comes from another random code. The new device checks
            // it against the code it was given, and a mismatch ends the join with the same text as
            // an address that is no relay.
            answer["proof"] = DevicePairingCode::random().authenticationProof(QStringLiteral("k"), true).toStdString();
        },
        {{"action", "claim-pair"}});
    runTask(b.joinNow());
    EXPECT_EQ(b.error(), notARelay);
    EXPECT_FALSE(b.hasSession());

    // A link whose relay does not answer its health probe as a relay: no claim is sent.
    const QString other = textLink(DeviceIdentity(), "042917").url().toString(QUrl::FullyEncoded);
    b.open(false, other);
    // The probe fails once, with 503. Records are cleared before the join, so the zero hits below
    // cover this attempt alone and not the claims of the two earlier ones.
    relay.failNext("GET", "/healthz", 503);
    relay.clearRecords();
    runTask(b.joinNow());
    EXPECT_FALSE(b.hasSession());
    EXPECT_FALSE(b.error().isEmpty());
    EXPECT_EQ(relay.hits("POST", "/v1/device-links"), 0u);
}

TEST_F(DeviceLinkViewTest, ATransferThatCannotOpenEndsTheLinkWithItsText)
{
    const QString code = openWithCode();
    DeviceLinkView& b = fresh->sheet;
    b.open(false, QString());
    b.setInput(code);
    runTask(b.joinNow());
    ASSERT_TRUE(b.hasSession());
    // The relay hands a packet sealed for someone else: asking again would never open it. The
    // existing device's first watch may reach the relay only now: the edit is the new device's.
    relay.tamperNextAnswer("/v1/device-links",
                           [&](nlohmann::json& answer) {
                               // The text is valid base64, so it decodes, and it is the opening of
                               // the packet that fails. No one approves in this test, so the edit
                               // supplies both the packet and the owner that goes with it.
                               answer["packet"] = encodeBase64(QByteArray(64, 'x')).toStdString();
                               answer["owner"] = uuidText(owner.id).toStdString();
                           },
                           {{"action", "receive"}});
    ASSERT_TRUE(untilOnClock(fresh->clock(), [&] { return !b.hasSession(); }));
    EXPECT_FALSE(b.error().isEmpty());
    // A failed opening must not pass for an expiry, and nothing of the transfer may remain:
    // neither staged nor installed as settings.
    EXPECT_NE(b.error(), DeviceLinkView::expiredText);
    EXPECT_FALSE(b.staged());
    EXPECT_FALSE(fresh->directory().context().settings());
}

TEST_F(DeviceLinkViewTest, TheLoopBacksOffWhileTheRelayFails)
{
    const QString code = openWithCode();
    ASSERT_FALSE(code.isEmpty());
    // From now on every answer is unreadable: a failure that may pass, asked again and again.
    relay.on("POST", "/v1/device-links", TestRelay::respond(200, "[]"));
    // Waits for the first failure, then clears the records, so the first request counted is the
    // one sent 3 s later.
    ASSERT_TRUE(untilOnClock(existing->clock(), [&] { return !existing->sheet.error().isEmpty(); }));
    relay.clearRecords();
    std::vector<ManualClock::Instant> asked;
    ManualClock& clock = existing->clock();
    ASSERT_TRUE(processEventsUntil(
        [&] {
            // New requests are noted before the clock moves again, so each gets the time at which
            // it was sent. Deadlines more than 31 s ahead are left alone; that is just above the
            // longest pause of 30 s.
            while (asked.size() < relay.hits("POST", "/v1/device-links"))
                asked.push_back(clock.now());
            // The clock moves only to the loop's next wake-up, so each ask lands on its deadline.
            if (const auto next = clock.nextDeadline(); next && *next - clock.now() <= 31s) clock.advanceTo(*next);
            return asked.size() >= 6;
        },
        30s));
    // 3 s after the first failure, then 6, 12, 24, then 30 at most between two asks.
    const std::vector<std::chrono::seconds> pauses{6s, 12s, 24s, 30s, 30s};
    for (std::size_t i = 1; i < asked.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(asked[i] - asked[i - 1], pauses[i - 1]);
    }
    EXPECT_TRUE(existing->sheet.hasSession()) << "a failure that may pass keeps the link";
}

TEST_F(DeviceLinkViewTest, AProfileAlreadyHereOffersNothingToJoin)
{
    DeviceLinkView& sheet = existing->sheet;
    // The link is passed in as if it had been opened from outside; having an account outweighs it.
    sheet.open(false, QStringLiteral("parlume://associer?x=1"));
    EXPECT_TRUE(sheet.body()->showsProfilePresent());
    EXPECT_FALSE(sheet.body()->showsCodeEntry());
    relay.clearRecords();
    // Both ways in are tried, the Return key's and the task called directly, since each must stop
    // before sending a request.
    sheet.submitInput();
    runTask(sheet.joinNow());
    EXPECT_TRUE(relay.requests().empty());
    EXPECT_EQ(sheet.error(), QString()) << "Return does nothing and shows nothing";
}

TEST_F(DeviceLinkViewTest, AnEmptyEnrolmentRelayClaimsTheCodeOnTheRelayTheRunWasGiven)
{
    fresh->installation.store.setValue(zelvo::enrollmentRelayKey, QString());
    const QString address = fresh->sheet.joinRelay();
    EXPECT_FALSE(address.isEmpty());
    EXPECT_TRUE(fresh->sheet.joinRelayLine().contains(address));
    // The address is read from the store when asked for: this change shows without opening the
    // sheet again, and a stored address takes the place of the default.
    fresh->installation.store.setValue(zelvo::enrollmentRelayKey, relay.address());
    EXPECT_EQ(fresh->sheet.joinRelay(), relay.address());
}

TEST_F(DeviceLinkViewTest, APictureWithoutAPairingCodeSaysSo)
{
    DeviceLinkView& b = fresh->sheet;
    b.open(false, QString());
    // The file closes when the lambda returns, so its bytes are written out before the sheet reads
    // the path.
    const auto write = [&](const QByteArray& bytes, const char* name) {
        const QString path = folder.filePath(QString::fromLatin1(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    };
    const QString invitation = folder.filePath(QStringLiteral("invitation.png"));
    ASSERT_TRUE(qrPicture({QStringLiteral("parlume://invitation?x=1")}).save(invitation));
    // Three different failures give one text: bytes that are no image, a PNG announcing 30,000 by
    // 30,000 pixels, and a readable QR code whose payload is an invitation rather than a pairing
    // code.
    for (const QString& path :
         {write("pas une image", "note.png"), write(pngAnnouncing(30000, 30000), "vast.png"), invitation}) {
        SCOPED_TRACE(path.toStdString());
        runTask(b.readQRPictureNow(path));
        EXPECT_EQ(b.error(), DeviceLinkView::noPairingQRText);
        EXPECT_FALSE(b.working());
    }
}

// ----- The existing device ---------------------------------------------------------------------

TEST_F(DeviceLinkViewTest, TheExistingDeviceConfirmsOnlyAProvenDeviceAndCanWithdrawItsCode)
{
    DeviceLinkView& a = existing->sheet;
    const QString code = openWithCode();
    // A device that claims with a proof of another code is never proven.
    const auto pairing = DevicePairingCode::fromText(code);
    const DeviceIdentity impostor;
    // The link is derived from the real code, so the relay accepts the claim and passes it on. The
    // wrong proof is left for the existing device to detect.
    const DeviceLink claimed = DeviceLink::fromPairing(pairing, relay.address(), impostor.publicKeyText());
    runTask(claimed.send(DeviceLink::Action::claimPair, claimed.makeRelayConfiguration(),
                         {.key = impostor.publicKeyText(),
                          .proof = DevicePairingCode::random().authenticationProof(impostor.publicKeyText(), false)}));
    // The key must have arrived before the refusals below mean anything: until then the sheet
    // would be unverified simply because nobody had claimed. Five more seconds let later polls run
    // too.
    ASSERT_TRUE(untilOnClock(existing->clock(), [&] { return a.peerKey().has_value(); }));
    existing->clock().advance(5s);
    drainEvents();
    EXPECT_FALSE(a.verified());
    EXPECT_FALSE(a.body()->canConfirm());
    relay.clearRecords();
    // Called directly, past the disabled button: approve itself must refuse to hand over the
    // account.
    runTask(a.approve());
    EXPECT_TRUE(relay.requests().empty()) << "no approval of an unproven device";
    EXPECT_GT(a.body()->qrSide(), 0) << "an unproven device still needs the code";

    bool dismissed = false;
    QObject::connect(&a, &DeviceLinkView::dismissRequested, [&] { dismissed = true; });
    runTask(a.cancel());
    EXPECT_TRUE(dismissed);
    // Cancelling also withdraws the link on the relay: a device that still holds the code gets
    // 410, gone, when it asks for the transfer.
    expectRelayStatus(410,
                      [&] { runTask(claimed.send(DeviceLink::Action::receive, claimed.makeRelayConfiguration())); });
}

TEST_F(DeviceLinkViewTest, WithoutAnAccountTheExistingRoleShowsNothing)
{
    fresh->sheet.open(true, QString());
    // Lets anything the opening may have queued run first, so that the absence of a session and of
    // an error is not just a matter of looking too early.
    drainEvents();
    EXPECT_FALSE(fresh->sheet.hasSession());
    EXPECT_EQ(fresh->sheet.error(), QString());
    EXPECT_FALSE(fresh->sheet.body()->showsNewCodeButton());
    EXPECT_FALSE(fresh->sheet.working());
}

} // namespace
