// The recovery key sheet over a real directory and the test relay: a kept key shows at once, a
// generation saves a new key, a key replaced on another device, a device without settings, one
// save at a time, a key the keychain refuses after the relay took it, and the copy.

#include "ZelvoChat/Onboarding/RecoveryKeyView.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "ParlumeCore/Errors/MessagingError.h"
#include "ZelvoChat/Account/AccountKeychain.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/DirectoryStart.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <gtest/gtest.h>

using namespace parlume;
using namespace parlume::testing;
using zelvo::RecoveryKeyView;

namespace {

struct RecoveryKeyViewTest : ::testing::Test {
    TestRelay relay;
    const TestDevice a = alice();

    std::unique_ptr<TestInstallation> configured()
    {
        relay.addDevice(a.configuration(relay.address()));
        return std::make_unique<TestInstallation>(
            a.identity, ConversationSettings::fromConfiguration(a.configuration(relay.address())));
    }
};

TEST_F(RecoveryKeyViewTest, AKeptKeyShowsAtOnceAndAGenerationSavesANewOne)
{
    auto device = configured();
    RecoveryKeyView sheet(*device->directory, device->clock);
    runTask(sheet.loadStoredKey());
    EXPECT_FALSE(sheet.saved());
    EXPECT_EQ(sheet.keyText(), QString()) << "no text of a key the relay does not hold";

    runTask(sheet.generateNewKeyNow());
    ASSERT_TRUE(sheet.saved()) << sheet.error().toStdString();
    const QString text = sheet.keyText();
    EXPECT_EQ(text.size(), 47);
    EXPECT_TRUE(text.startsWith(QStringLiteral("ZC1-")));

    // Opened again: the kept key, with no generation.
    RecoveryKeyView again(*device->directory, device->clock);
    relay.clearRecords();
    runTask(again.loadStoredKey());
    EXPECT_EQ(again.keyText(), text);
    EXPECT_TRUE(relay.requests().empty());
}

TEST_F(RecoveryKeyViewTest, FailuresAreWordedAndLeaveTheSheetAsItWas)
{
    // A device without settings cannot save.
    TestInstallation bare(a.identity, std::nullopt);
    RecoveryKeyView unsaved(*bare.directory, bare.clock);
    runTask(unsaved.generateNewKeyNow());
    EXPECT_FALSE(unsaved.saved());
    EXPECT_EQ(unsaved.error(), MessagingError(MessagingError::Case::invalidConfiguration).description());

    // Replaced on another device: a refresh says so and keeps showing the old key.
    auto device = configured();
    RecoveryKeyView sheet(*device->directory, device->clock);
    runTask(sheet.generateNewKeyNow());
    const QString shown = sheet.keyText();
    runTask(device->directory->linking().createRecoveryKey(AccountRecoveryKey(), true));
    runTask(sheet.save(false));
    EXPECT_EQ(sheet.error(), RecoveryKeyView::replacedElsewhereText);
    EXPECT_TRUE(sheet.saved());
    EXPECT_EQ(sheet.keyText(), shown);

    // One save at a time.
    Started<void> first(sheet.save(true));
    EXPECT_TRUE(sheet.working());
    relay.clearRecords();
    runTask(sheet.save(true));
    ASSERT_TRUE(processEventsUntil([&] { return first.done(); }));
    std::size_t puts = 0;
    for (const auto& request : relay.requests())
        puts += request.method == "PUT" ? 1 : 0;
    EXPECT_EQ(puts, 1u);
    EXPECT_FALSE(sheet.working());
}

TEST_F(RecoveryKeyViewTest, AKeyTheKeychainRefusesStaysShownToBeNoted)
{
    auto device = configured();
    device->secrets.fail(MemorySecretStore::Operation::save, zelvo::SecretStatus::notAvailable,
                         zelvo::AccountKeychain::recoveryItem(a.id));
    RecoveryKeyView sheet(*device->directory, device->clock);
    runTask(sheet.generateNewKeyNow());
    EXPECT_TRUE(sheet.saved());
    EXPECT_EQ(sheet.keyText().size(), 47);
    EXPECT_EQ(sheet.keptWarning(), RecoveryKeyView::notKeptText);
    EXPECT_EQ(sheet.error(), QString());
}

TEST_F(RecoveryKeyViewTest, TheCopyIsMarkedSecretAndClearedAfterAMinute)
{
    auto device = configured();
    RecoveryKeyView sheet(*device->directory, device->clock);
    runTask(sheet.generateNewKeyNow());
    sheet.copyKey();
    QClipboard* clipboard = QGuiApplication::clipboard();
    ASSERT_TRUE(clipboard->mimeData());
    EXPECT_EQ(clipboard->text(), sheet.keyText());
    EXPECT_EQ(clipboard->mimeData()->data(RecoveryKeyView::secretHintFormat), QByteArray("secret"));

    device->clock.advance(std::chrono::seconds(59));
    drainEvents();
    EXPECT_EQ(clipboard->text(), sheet.keyText());
    device->clock.advance(std::chrono::seconds(1));
    drainEvents();
    EXPECT_EQ(clipboard->text(), QString());

    // Something copied meanwhile stays.
    sheet.copyKey();
    clipboard->setText(QStringLiteral("autre chose"));
    device->clock.advance(RecoveryKeyView::clipboardLifetime);
    drainEvents();
    EXPECT_EQ(clipboard->text(), QStringLiteral("autre chose"));
}

} // namespace
