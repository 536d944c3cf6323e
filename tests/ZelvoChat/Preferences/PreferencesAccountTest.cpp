// The preferences' account and relay entries without a window: the relay address sheet's table of
// typed addresses, the web-vault lookup of the account pane (never over plain http, a stale answer
// dropped, a failure leaving the entry out, the loopback development override), the queue that
// applies the latest camera choice once the running switch ends, « Micro utilisé » naming the
// microphone the call engine was put on, the names of the account's devices and the addresses
// typed for the account's network restriction.

#include <gtest/gtest.h>

#include <QMutex>
#include <QMutexLocker>
#include <QTemporaryDir>

#include <stdexcept>

#include "ParlumeCore/Async/Completion.h"
#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Devices/AccountDevicesClient.h"
#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Account/LinkedAccount.h"
#include "ZelvoChat/Preferences/AccountDevicesSettings.h"
#include "ZelvoChat/Preferences/AccountNetworkAccessSettings.h"
#include "ZelvoChat/Preferences/AccountPanePreferences.h"
#include "ZelvoChat/Preferences/CallDevicePreferences.h"
#include "ZelvoChat/Preferences/EnrollmentRelaySheet.h"
#include "ZelvoChat/Preferences/LatestChoiceQueue.h"

#include "support/TaskRunner.h"

using namespace zelvo;
using parlume::CancellationSource;
using parlume::Completion;
using parlume::ManualClock;
using parlume::RelayConfiguration;
using parlume::SettingsStore;
using parlume::testing::processEventsUntil;
using parlume::testing::runTask;

namespace {

// The store takes its path from the folder, so the folder must be declared first; it is also
// destroyed last, once the store is done with its file.
struct TestStore {
    QTemporaryDir folder;
    SettingsStore store{folder.filePath(QStringLiteral("settings.json"))};
};

// The one reason expected for any refused address, both from the function and on the sheet.
const QString refusal = QStringLiteral("Entre une adresse HTTPS valide ou l’adresse locale http://127.0.0.1:8765.");

// Fills in the address alone and leaves the other settings at their defaults.
RelayConfiguration relayAt(const QString& address)
{
    RelayConfiguration configuration;
    configuration.address = address;
    return configuration;
}

} // namespace

TEST(EnrollmentRelaySheetTest, TypedAddressesAreStoredNormalisedOrRefusedWithTheRelayRule)
{
    // An empty stored text and no stored text mean different things: the first is accepted and
    // stands for the default relay, the second is a refusal.
    struct Case {
        QString typed;
        std::optional<QString> stored; // none: refused
    };
    const std::vector<Case> cases{
        {QString(), QString()},
        {QStringLiteral("  \n"), QString()},
        {QStringLiteral("  https://relais.example.org \n"), QStringLiteral("https://relais.example.org")},
        {QStringLiteral("relais.example.org"), QStringLiteral("https://relais.example.org")},
        {QStringLiteral("https://relais.example.org/"), QStringLiteral("https://relais.example.org")},
        {QStringLiteral("https://relais.example.org:8443"), QStringLiteral("https://relais.example.org:8443")},
        {QStringLiteral("http://127.0.0.1:8765"), QStringLiteral("http://127.0.0.1:8765")},
        {QStringLiteral("http://relais.example.org"), std::nullopt},
        {QStringLiteral("http://localhost:8765"), std::nullopt},
        {QStringLiteral("https://relais.example.org/?a=1"), std::nullopt},
        {QStringLiteral("https://relais.example.org/#x"), std::nullopt},
        {QStringLiteral("https://moi@relais.example.org"), std::nullopt},
        {QStringLiteral("https://relais.example.org/chemin"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        const auto outcome = enrollmentRelayToStore(c.typed);
        if (c.stored) {
            // Checked with ASSERT because std::get throws when the variant holds the other
            // alternative.
            ASSERT_TRUE(std::holds_alternative<QString>(outcome));
            EXPECT_EQ(std::get<QString>(outcome), *c.stored);
        } else {
            ASSERT_TRUE(std::holds_alternative<EnrollmentRelayRefusal>(outcome));
            EXPECT_EQ(std::get<EnrollmentRelayRefusal>(outcome).text, refusal);
        }
    }
}

// Takes one sheet through a saved, a refused, a cancelled and an emptied address over the same
// store, so each step starts from what the one before left there.
TEST(EnrollmentRelaySheetTest, ARefusalKeepsTheSheetAndTheStoredAddressUntilItOpensAgain)
{
    TestStore file;
    EnrollmentRelaySheet sheet(file.store);
    EXPECT_EQ(sheet.placeholder(), QStringLiteral("https://relais.parlume.fr"));

    sheet.open();
    EXPECT_TRUE(sheet.shown());
    // The default relay appears as the placeholder only; the field itself stays empty while
    // nothing is stored.
    EXPECT_EQ(sheet.address(), QString());
    sheet.setAddress(QStringLiteral(" relais.example.org/ "));
    sheet.save();
    EXPECT_FALSE(sheet.shown());
    EXPECT_EQ(file.store.value(enrollmentRelayKey, QString()), QStringLiteral("https://relais.example.org"));

    // Refused: the sheet stays with the reason, nothing is stored.
    sheet.open();
    // Opening reads the address back from the store, so the field shows the normalised form and
    // not what was typed.
    EXPECT_EQ(sheet.address(), QStringLiteral("https://relais.example.org"));
    sheet.setAddress(QStringLiteral("http://relais.example.org"));
    sheet.save();
    EXPECT_TRUE(sheet.shown());
    EXPECT_EQ(sheet.error(), refusal);
    EXPECT_EQ(file.store.value(enrollmentRelayKey, QString()), QStringLiteral("https://relais.example.org"));

    // Cancelled and opened again: the stored address, no error.
    sheet.cancel();
    EXPECT_FALSE(sheet.shown());
    sheet.open();
    // The refused http address was dropped with the cancel and does not come back as a draft.
    EXPECT_EQ(sheet.address(), QStringLiteral("https://relais.example.org"));
    EXPECT_EQ(sheet.error(), QString());

    // Emptied: the default relay again.
    sheet.setAddress(QString());
    sheet.save();
    EXPECT_FALSE(sheet.shown());
    // The key is stored with an empty text; were it missing, the fallback "?" would come back.
    EXPECT_EQ(file.store.value(enrollmentRelayKey, QStringLiteral("?")), QString());
}

TEST(AccountPanePreferencesTest, EachDeviceGoesByTheFirstNameItHas)
{
    using parlume::AccountDevice;
    // A client that reports a device name, used for the row whose platform is not recognised.
    parlume::ProfileClient client;
    client.device = QStringLiteral("Tablette de Léa");
    struct Case {
        const char* what;
        AccountDevice device;
        QString shown;
    };
    // A name given by the user wins as soon as it is set, even when empty: the first row shows
    // nothing although "Portable" and a platform are there. The reported name comes before the
    // platform's label. "Web" with a capital matches no known platform, so that row falls through
    // to the name its client reports.
    const Case cases[] = {
        {"an empty name of the user's",
         {.platform = "linux", .name = QStringLiteral("Portable"), .customName = QString()},
         QString()},
        {"the user's name", {.name = QStringLiteral("Portable"), .customName = QStringLiteral("Bureau")}, "Bureau"},
        {"the reported name", {.platform = "web", .name = QStringLiteral("Portable")}, "Portable"},
        {"a browser", {.platform = "web"}, "Navigateur"},
        {"a computer of the other kind", {.platform = "mac"}, "Ordinateur"},
        {"a computer of this kind", {.platform = "linux"}, "Ordinateur"},
        {"a phone", {.platform = "ios"}, "Téléphone ou tablette"},
        {"a platform compared exactly", {.platform = "Web", .client = client}, "Tablette de Léa"},
        {"nothing but being the first", {.original = true}, "Appareil d’origine"},
        {"nothing at all", {}, "Appareil associé"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.device.displayName(), c.shown) << c.what;

    // Only b moves: from a, b, c the result is b, a, c, with the others in their former order.
    std::vector<AccountDevice> devices{{.id = "a"}, {.id = "b", .current = true}, {.id = "c"}};
    sortCurrentDeviceFirst(devices);
    QStringList order;
    for (const AccountDevice& device : devices)
        order << device.id;
    EXPECT_EQ(order, (QStringList{"b", "a", "c"}));
}

TEST(AccountDevicesSettingsTest, EachRowSaysWhoTheDeviceIsAndWhenItLastReported)
{
    using parlume::AccountDevice;
    // The current time is passed to the row function, so the results do not depend on when the
    // test runs.
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'767'225'600, Qt::UTC);
    // The system line is built from what the client reports: this one gives "Debian 12 · ZelvoChat
    // 2.4", while the next, with a version only, gives "ZelvoChat 2.4". The device name takes no
    // part in that line.
    parlume::ProfileClient debian{.version = QStringLiteral("2.4"),
                                  .device = QStringLiteral("Portable"),
                                  .system = QStringLiteral("Debian"),
                                  .systemVersion = QStringLiteral("12")};
    parlume::ProfileClient bare{.version = QStringLiteral("2.4")};
    parlume::ProfileClient late = debian;
    // One minute after the given time, so the report lies in the future and no activity is shown
    // for it. Time 0 below is left out in the same way.
    late.reportedAt = now.toSecsSinceEpoch() + 60;
    parlume::ProfileClient never = debian;
    never.reportedAt = 0;
    struct Case {
        const char* what;
        AccountDevice device;
        QString kind, status, system;
    };
    // The status shows the last six characters of the id in capitals, so 0f1e2d3c4b5a becomes
    // 3C4B5A, and a shorter id such as ab1 appears whole as AB1. Being this device or being
    // suspended takes the place of the id. A platform without a kind of its own, here windows or
    // none at all, falls back to "devices".
    const Case cases[] = {
        {"this device, suspended or not",
         {.id = "abcdef123456", .platform = "linux", .current = true, .suspended = false},
         "computer",
         "Cet appareil",
         {}},
        {"another device by the end of its id",
         {.id = "0f1e2d3c4b5a", .platform = "ios", .client = debian},
         "phone",
         "Identifiant · 3C4B5A",
         "Debian 12 · ZelvoChat 2.4"},
        {"a short id whole",
         {.id = "ab1", .platform = "web", .client = bare},
         "browser",
         "Identifiant · AB1",
         "ZelvoChat 2.4"},
        {"a suspended device",
         {.id = "ab1", .platform = "windows", .suspended = true},
         "devices",
         "Accès suspendu",
         {}},
        {"a report from later",
         {.id = "ab1", .client = late},
         "devices",
         "Identifiant · AB1",
         "Debian 12 · ZelvoChat 2.4"},
        {"a report at time 0",
         {.id = "ab1", .client = never},
         "devices",
         "Identifiant · AB1",
         "Debian 12 · ZelvoChat 2.4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const AccountDeviceRow row = accountDeviceRow(c.device, now);
        // The row takes its title from the device's own naming rule, which has its own test above.
        EXPECT_EQ(row.name, c.device.displayName());
        EXPECT_EQ(row.kind, c.kind);
        EXPECT_EQ(row.status, c.status);
        EXPECT_EQ(row.system, c.system);
        // None of these rows has a usable report time: it is not set, in the future, or 0.
        EXPECT_TRUE(row.activity.isEmpty());
    }
    // One hour before the given time, so this report counts as activity. Only the opening words
    // are compared, which leaves the wording of the time itself free.
    parlume::ProfileClient recent = debian;
    recent.reportedAt = now.toSecsSinceEpoch() - 3600;
    EXPECT_TRUE(accountDeviceRow({.id = "ab1", .client = recent}, now)
                    .activity.startsWith(QStringLiteral("Dernière activité signalée ")));

    // Names count Unicode scalar values as typed: 80 may be saved, 81 not, an emoji counts once.
    const QString face = QStringLiteral("\U0001F600");
    EXPECT_TRUE(acceptsAccountDeviceName(QString(80, QChar('x'))));
    EXPECT_FALSE(acceptsAccountDeviceName(QString(81, QChar('x'))));
    // The emoji takes two UTF-16 units, so this QString has size 81 but holds 80 scalar values. A
    // check on size() would refuse it.
    EXPECT_TRUE(acceptsAccountDeviceName(QString(79, QChar('x')) + face));
    EXPECT_FALSE(acceptsAccountDeviceName(QStringLiteral(" ") + QString(80, QChar('x'))))
        << "spaces around count before they are trimmed";
}

TEST(AccountNetworkAccessSettingsTest, TypedAddressesAreCutAtSpacesAndCommasAndKeptAsTyped)
{
    struct Case {
        QString typed;
        std::vector<QString> addresses;
    };
    const std::vector<Case> cases{
        {QString(), {}},
        {QStringLiteral(" ,\n\t, "), {}},
        {QStringLiteral("  10.0.0.7 \n"), {"10.0.0.7"}},
        {QStringLiteral("10.0.0.7, 10.0.0.8\n2001:db8::1"), {"10.0.0.7", "10.0.0.8", "2001:db8::1"}},
        // No-break and ideographic spaces part them too.
        {QStringLiteral("10.0.0.7\u00a010.0.0.8\u300010.0.0.9"), {"10.0.0.7", "10.0.0.8", "10.0.0.9"}},
        // The relay judges repeats and words that are no address.
        {QStringLiteral("10.0.0.8\n10.0.0.7\n10.0.0.8;bureau"), {"10.0.0.8", "10.0.0.7", "10.0.0.8;bureau"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(networkAddressesFromText(c.typed), c.addresses) << c.typed.toStdString();
}

// The relay is played by a function that records each address it is asked for and then waits, so
// the test decides when and in which order the lookups are answered.
TEST(AccountPanePreferencesTest, TheWebVaultEntryFollowsTheRelaysAnswerForTheSettingsStillHeld)
{
    std::vector<QString> asked;
    // One entry for each lookup, at the same index as its address in asked.
    std::vector<Completion<std::optional<QString>>> answers;
    AccountPanePreferences pane(nullptr,
                                [&](RelayConfiguration configuration) -> QCoro::Task<std::optional<QString>> {
                                    asked.push_back(configuration.address);
                                    answers.emplace_back();
                                    // Held by copy because a later lookup grows the vector and may
                                    // move its elements while this one is suspended; a reference
                                    // would dangle. The copy and the stored entry share one
                                    // outcome, so resolving answers[0] wakes this wait.
                                    Completion<std::optional<QString>> answer = answers.back();
                                    co_return co_await answer;
                                },
                                {});
    // The pane was made without an identity.
    EXPECT_EQ(pane.face(), AccountPanePreferences::Face::needsIdentity);

    // Over plain http the relay is never asked.
    CancellationSource local;
    // Being the local machine makes no difference here: the address is plain http and no override
    // was given, so the load ends without a question.
    runTask(pane.loadWebVaultOrigin(relayAt(QStringLiteral("http://127.0.0.1:8765")), local.token()));
    EXPECT_TRUE(asked.empty());
    EXPECT_FALSE(pane.offersWebVault());

    // A lookup whose settings were replaced meanwhile writes nothing; the newer one decides.
    CancellationSource first;
    auto stale = pane.loadWebVaultOrigin(relayAt(QStringLiteral("https://ancien.example.org")), first.token());
    // The lookup has already been asked by the time the call returns, before any event is
    // processed. ASSERT guards the indexing into answers further down.
    ASSERT_EQ(asked.size(), 1u);
    // The older load is cancelled before the newer one starts, the order in which replaced
    // settings are handled.
    first.cancel();
    CancellationSource second;
    auto current = pane.loadWebVaultOrigin(relayAt(QStringLiteral("https://relais.example.org")), second.token());
    ASSERT_EQ(asked.size(), 2u);
    answers[0].resolve(QStringLiteral("https://ancien.example.org"));
    // The late answer does reach the old load, but its token was cancelled, so it ends with
    // CancelledError instead of writing the origin.
    EXPECT_THROW(runTask(std::move(stale)), parlume::CancelledError);
    EXPECT_FALSE(pane.offersWebVault());
    answers[1].resolve(QStringLiteral("https://relais.example.org"));
    runTask(std::move(current));
    EXPECT_TRUE(pane.offersWebVault());
    EXPECT_EQ(pane.webVaultOrigin(), QStringLiteral("https://relais.example.org"));

    // The approval sheet is asked for that origin.
    QString requested;
    QObject::connect(&pane, &AccountPanePreferences::webVaultApprovalRequested,
                     [&](const QString& origin) { requested = origin; });
    // The signal is delivered directly on this thread, so requested is filled in when the call
    // returns.
    pane.openWebVaultApproval();
    EXPECT_EQ(requested, QStringLiteral("https://relais.example.org"));

    // A relay that cannot answer leaves the entry out, silently.
    CancellationSource third;
    auto failing = pane.loadWebVaultOrigin(relayAt(QStringLiteral("https://relais.example.org")), third.token());
    ASSERT_EQ(asked.size(), 3u);
    answers[2].fail(std::make_exception_ptr(std::runtime_error("no route")));
    // A failed lookup is not passed on to the caller, unlike a cancelled one: the task ends
    // normally and takes away the origin the previous load had put there.
    runTask(std::move(failing));
    EXPECT_FALSE(pane.offersWebVault());
}

TEST(AccountPanePreferencesTest, TheDevelopmentOriginOnlyForTheLoopbackRelay)
{
    // The option is honoured only when both it and the relay address have the expected loopback
    // form.
    const QStringList arguments{QStringLiteral("zelvochat"),
                                QStringLiteral("--experimental-web-vault-origin=http://127.0.0.1:5173")};
    struct Case {
        QString relay;
        QStringList arguments;
        std::optional<QString> origin;
    };
    // Both addresses are held to an exact spelling. On the relay's side port 0, a leading zero as
    // in 08765 and a final slash are turned down; on the option's side localhost, a final slash
    // and an https origin are.
    const std::vector<Case> cases{
        {QStringLiteral("http://127.0.0.1:8765"), arguments, QStringLiteral("http://127.0.0.1:5173")},
        {QStringLiteral("https://relais.example.org"), arguments, std::nullopt},
        {QStringLiteral("http://127.0.0.1:0"), arguments, std::nullopt},
        {QStringLiteral("http://127.0.0.1:08765"), arguments, std::nullopt},
        {QStringLiteral("http://127.0.0.1:8765/"), arguments, std::nullopt},
        {QStringLiteral("http://127.0.0.1:8765"),
         {QStringLiteral("--experimental-web-vault-origin=http://localhost:5173")},
         std::nullopt},
        {QStringLiteral("http://127.0.0.1:8765"),
         {QStringLiteral("--experimental-web-vault-origin=http://127.0.0.1:5173/")},
         std::nullopt},
        {QStringLiteral("http://127.0.0.1:8765"), {QStringLiteral("zelvochat")}, std::nullopt},
        {QStringLiteral("http://127.0.0.1:8765"),
         {QStringLiteral("--experimental-web-vault-origin=https://coffre.example.org")},
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.relay.toStdString() + " " + c.arguments.join(' ').toStdString());
        EXPECT_EQ(experimentalWebVaultOrigin(c.relay, c.arguments), c.origin);
    }

    // The override is written first, and without a relay lookup over http.
    AccountPanePreferences pane(nullptr, {}, arguments);
    CancellationSource source;
    runTask(pane.loadWebVaultOrigin(relayAt(QStringLiteral("http://127.0.0.1:8765")), source.token()));
    EXPECT_EQ(pane.webVaultOrigin(), QStringLiteral("http://127.0.0.1:5173"));
    // Another port on the loopback address is still the loopback relay, so the same origin
    // applies.
    runTask(pane.loadWebVaultOrigin(relayAt(QStringLiteral("http://127.0.0.1:9000")), source.token()));
    EXPECT_EQ(pane.webVaultOrigin(), QStringLiteral("http://127.0.0.1:5173"));
}

TEST(LatestChoiceQueueTest, ChoicesMadeDuringASwitchAreAppliedOnceAfterIt)
{
    // started counts the switches begun, and switches holds the means to end each one by hand, at
    // the index of its start.
    int started = 0;
    std::vector<Completion<>> switches;
    LatestChoiceQueue queue([&]() -> QCoro::Task<void> {
        ++started;
        switches.emplace_back();
        // A copy, for the same reason as in the web-vault test: the vector may move its elements
        // while this switch waits.
        Completion<> running = switches.back();
        co_await running;
    });

    queue.request();
    // An idle queue starts the switch within request itself, with no event processed in between.
    EXPECT_EQ(started, 1);
    // Three more choices while the first switch runs: none starts beside it.
    queue.request();
    queue.request();
    queue.request();
    EXPECT_EQ(started, 1);
    switches[0].resolve();
    // The follow-up begins once the first switch has ended and the event loop has run, hence the
    // wait.
    ASSERT_TRUE(processEventsUntil([&] { return started == 2; }));
    switches[1].resolve();
    ASSERT_TRUE(processEventsUntil([&] { return !queue.running(); }));
    // Three requests made during the first switch add a single run, giving 2 starts and not 4. One
    // is enough because the switch applies the latest choice when it runs.
    EXPECT_EQ(started, 2);

    // A failed switch does not stop the next choice.
    queue.request();
    ASSERT_EQ(started, 3);
    switches[2].fail(std::make_exception_ptr(std::runtime_error("camera gone")));
    // The exception stays inside the queue, which goes back to idle as after a success.
    ASSERT_TRUE(processEventsUntil([&] { return !queue.running(); }));
    queue.request();
    EXPECT_EQ(started, 4);
    // The last switch is ended as well, so the test does not finish with a coroutine still waiting
    // on its locals.
    switches[3].resolve();
    ASSERT_TRUE(processEventsUntil([&] { return !queue.running(); }));
}

// The sound server, the engine's applied input and the clock are all played by the test. A change
// to them shows after the clock has moved by a refresh period and the event loop has run.
TEST(CallDevicePreferencesTest, TheMicrophoneInUseIsTheOneTheCallEngineWasPutOn)
{
    TestStore file;
    ManualClock clock;
    // Guards audio: the callback copies it under this lock and the later replacements take the
    // lock too, so a list read from another thread is never seen half written.
    QMutex mutex;
    std::optional<QString> applied;
    const SoundServerDevice usb{"alsa_input.usb", "Micro USB"};
    const SoundServerDevice builtIn{"alsa_input.pci", "Micro interne"};
    // The default is the second input on the list, so picking simply the first one would give the
    // wrong name.
    SoundServerDevices audio{.inputs = {usb, builtIn}, .defaultInput = builtIn.id};
    CallDevicePreferences devices(file.store, clock,
                                  {.audio =
                                       [&] {
                                           QMutexLocker lock(&mutex);
                                           return audio;
                                       },
                                   .appliedInput = [&] { return applied; }});
    devices.setActive(true);
    // Becoming active triggers a first reading without any move of the clock.
    ASSERT_TRUE(processEventsUntil([&] { return devices.microphones().size() == 2; }));
    // None applied: the server's default.
    EXPECT_EQ(devices.microphoneInUse(), QStringLiteral("Micro interne"));

    // Applied, under the name of one's own.
    applied = usb.id;
    // The name is filed under the device's id and its kind, so the label becomes "Casque du
    // bureau" in place of the server's "Micro USB".
    setCallDeviceCustomName(file.store, QStringLiteral("Casque du bureau"), usb.id, CallDeviceMedia::audio);
    // Time stands still until moved by hand; one full period brings on the next reading.
    clock.advance(CallDevicePreferences::refreshPeriod);
    ASSERT_TRUE(processEventsUntil([&] { return devices.microphoneInUse() == QStringLiteral("Casque du bureau"); }));

    // The applied one unplugged: the engine is on the default again.
    {
        // The inner block releases the lock before the wait below. Held any longer, it would block
        // the callback that must read the new list, and the wait could not succeed.
        QMutexLocker lock(&mutex);
        // applied still names the USB microphone, but an id that is not among the inputs is passed
        // over in favour of the default.
        audio = {.inputs = {builtIn}, .defaultInput = builtIn.id};
    }
    clock.advance(CallDevicePreferences::refreshPeriod);
    ASSERT_TRUE(processEventsUntil([&] { return devices.microphoneInUse() == QStringLiteral("Micro interne"); }));

    // No microphone at all.
    {
        QMutexLocker lock(&mutex);
        // Neither inputs nor a default remain while applied is still set, so the label says that
        // no microphone was found instead of keeping the last name.
        audio = {};
    }
    clock.advance(CallDevicePreferences::refreshPeriod);
    ASSERT_TRUE(processEventsUntil([&] { return devices.microphoneInUse() == QStringLiteral("Aucun micro détecté"); }));
}
