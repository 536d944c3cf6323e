// The models the directory makes ask the account's identity reviews before every send.

#include <gtest/gtest.h>

#include "ZelvoChat/Conversation/ConversationModel.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Security/ConversationIdentityReview.h"

#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Settings/SettingsStore.h"
#include "support/DirectoryStart.h"
#include "support/MemoryOfflineHistory.h"
#include "support/MemorySecretStore.h"
#include "support/MessagingErrorExpectations.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <QTemporaryDir>

using namespace parlume;
using namespace parlume::testing;

TEST(ConversationIdentityGateTest, AReviewMarkingThePeerCompromisedStopsTheDirectorysModels)
{
    const TestDevice a = alice();
    const TestDevice b = bob();
    QTemporaryDir folder;
    SettingsStore settings(folder.filePath(QStringLiteral("settings.json")));
    MemorySecretStore secrets;
    MemoryOfflineHistories histories{folder.filePath(QStringLiteral("history"))};
    ManualClock clock;
    ConversationSettings account;
    account.address = QStringLiteral("https://relais.parlume.fr");
    account.device = a.id;
    account.token = a.token;
    account.contacts.push_back(b.contact());
    storeAccount(secrets, a.identity, account);
    zelvo::ConversationDirectory::Environment environment;
    environment.secrets = &secrets;
    environment.settings = &settings;
    environment.histories = &histories;
    environment.clock = &clock;
    const auto directory = startDirectory(environment);
    const auto model = directory->model(b.contact());
    ASSERT_TRUE(model);

    // An empty document fails its own check, after the gate, without any request.
    expectMessagingError(MessagingError::Case::invalidFile,
                         [&] { runTask(model->sendMeetingNotes(QByteArray(), std::nullopt)); });

    const QString reviewKey = *zelvo::keyFingerprint(a.key()) + QLatin1Char('/') + uuidText(b.id);
    const Json reviews{{reviewKey.toStdString(),
                        Json{{"fingerprint", zelvo::keyFingerprint(b.key())->toStdString()}, {"compromised", true}}}};
    settings.setValue(zelvo::ConversationIdentityReview::storageKey, QByteArray::fromStdString(reviews.dump()));
    expectMessagingError(MessagingError::Case::conversationIdentityRejected,
                         [&] { runTask(model->sendMeetingNotes(QByteArray(), std::nullopt)); });
    drainEvents();
}
