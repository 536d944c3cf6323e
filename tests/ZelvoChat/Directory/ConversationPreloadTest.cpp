// A model the directory prepares ahead of use shows the conversation the offline history keeps,
// before any poll has run.

#include <gtest/gtest.h>

#include "ZelvoChat/Conversation/ConversationModel.h"
#include "ZelvoChat/Conversation/OfflineHistory.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"

#include "ParlumeCore/Settings/SettingsStore.h"
#include "support/DirectoryStart.h"
#include "support/MemoryOfflineHistory.h"
#include "support/MemorySecretStore.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <QTemporaryDir>

using namespace parlume;
using namespace parlume::testing;
using zelvo::ConversationDirectory;
using zelvo::ConversationMessage;
using zelvo::OfflineHistory;

TEST(ConversationPreloadTest, APreloadedModelShowsTheArchivedConversation)
{
    const TestDevice a = alice();
    const TestDevice b = bob();
    const ConversationSettings account = accountOf(a, QStringLiteral("https://relais.parlume.fr"), {b.contact()});
    TestInstallation alices(a.identity, account);
    auto& directory = alices.directory;

    auto store = std::static_pointer_cast<MemoryOfflineHistory>(runTask(directory->history().openOfflineHistory(true)));
    ASSERT_TRUE(store);
    const RelayConfiguration relayAccount = account.relayConfiguration();
    const auto archive = OfflineHistory::create(relayAccount, OfflineHistory::keyName(relayAccount, a.identity),
                                                QByteArray(32, 'k'), alices.folder.filePath(QStringLiteral("archive")));
    const ConversationMessage kept{
        QUuid::createUuid(), 4,           std::nullopt, b.id, MessageContent::make(QStringLiteral("À demain")), false,
        std::nullopt,        std::nullopt};
    OfflineHistory::StoreOptions options;
    options.checkpoint = zelvo::OfflineHistoryCheckpoint{4, 0, 0, {}};
    ASSERT_TRUE(runTask(archive->store(b.id, {{kept, std::nullopt, false}}, {}, options)));
    store->threadArchive = archive;

    runTask(directory->conversationModels().preloadModel(b.id));
    const auto model = directory->conversationModels().models().at(b.id);
    ASSERT_EQ(model->state().messages.size(), 1u);
    EXPECT_EQ(model->state().messages[0].id, kept.id);
    EXPECT_EQ(model->state().sequence, 4) << "the poll will ask from where the archive stands";

    directory.reset();
    drainEvents();
    processEventsUntil([&] { return !archive->isBusy(); });
}
