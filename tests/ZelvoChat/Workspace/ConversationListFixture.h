#pragma once

// The owner's directory on parts of its own, a date the test sets, and the in-memory desktop seams
// a conversation list runs over.

#include <gtest/gtest.h>

#include <QDateTime>

#include "ZelvoChat/Calls/VideoCallModel.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Notifications/ApplicationEvents.h"
#include "ZelvoChat/Notifications/MessageNotificationNavigation.h"
#include "ZelvoChat/Workspace/ConversationList.h"
#include "support/DirectoryStart.h"
#include "support/MemoryNotificationCenter.h"
#include "support/TestDevices.h"

#include <memory>
#include <optional>

namespace parlume::testing {

class ConversationListFixture : public ::testing::Test, public DirectoryParts {
public:
    QDateTime date = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
    MemoryNotificationCenter center;
    zelvo::MessageNotificationNavigation navigation;
    zelvo::ApplicationEvents events;
    zelvo::VideoCallModel video;
    TestDevice owner = alice();
    std::unique_ptr<zelvo::ConversationDirectory> directory;
    std::unique_ptr<zelvo::ConversationList> root;

    void TearDown() override
    {
        root.reset();
        drainEvents();
    }

    // The owner's directory with `settings` stored as its account, or only its key without them.
    zelvo::ConversationDirectory& startDirectory(std::optional<ConversationSettings> settings)
    {
        runTask(secrets.removeAll(zelvo::AccountKeychain::service));
        storeAccount(secrets, owner.identity, settings);
        directory = parlume::testing::startDirectory(environment([this] { return date; }));
        return *directory;
    }

    // A list's environment over the fixture's directory, seams, clock and date; the test adds the
    // rest.
    zelvo::ConversationList::Environment listEnvironment()
    {
        zelvo::ConversationList::Environment environment;
        environment.directory = directory.get();
        environment.video = &video;
        environment.notifications = &center;
        environment.settings = &store;
        environment.clock = &clock;
        environment.navigation = &navigation;
        environment.events = &events;
        environment.currentDate = [this] { return date; };
        return environment;
    }
};

} // namespace parlume::testing
