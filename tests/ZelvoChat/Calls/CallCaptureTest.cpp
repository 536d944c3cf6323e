// An in-call capture sent into the conversation with the person on the other side, through the
// loopback relay: one file on its own, and nothing at all when that conversation cannot be reached.

#include <gtest/gtest.h>

#include "ZelvoChat/Calls/VideoCallModel.h"
#include "ZelvoChat/Conversation/ConversationModel.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "relay/DirectRoutes.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/DirectoryStart.h"
#include "support/MessagingErrorExpectations.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

using namespace parlume;
using namespace parlume::testing;
using zelvo::DraftAttachment;
using zelvo::VideoCallModel;

namespace {

// A fresh draft for each call, so one test's move or change cannot reach another. Neither an album
// nor a sticker position is set here, which is what lets the receiving side check that none was
// added on the way.
DraftAttachment capture()
{
    DraftAttachment draft;
    draft.kind = MessageFile::Kind::image;
    draft.name = QStringLiteral("capture.png");
    draft.data = QByteArray(128, 'c');
    return draft;
}

} // namespace

TEST(CallCapture, GoesAsOneFileIntoTheContactsConversation)
{
    TestRelay relay;
    relay.addDevice(bob().configuration(relay.address()));
    TestInstallation alices(alice().identity, accountOf(alice(), relay.address(), {bob().contact()}));
    relay.addDevice(alice().configuration(relay.address()));
    // The destination is a callable bound to Alice's directory and to Bob. Building it sends
    // nothing; the capture goes out when the task it returns for a draft is run.
    const VideoCallModel::CaptureDestination destination =
        VideoCallModel::captureInto(*alices.directory, bob().contact());
    runTask(destination(capture()));
    // An assertion rather than an expectation, because reading the message on Bob's side means
    // nothing unless exactly one was stored.
    ASSERT_EQ(relay.seeding().storedMessages(alice().id, bob().id).size(), 1u);
    // Bob's side reads what arrived.
    TestInstallation bobs(bob().identity, accountOf(bob(), relay.address(), {alice().contact()}));
    const auto model = bobs->conversationModels().model(alice().contact());
    ASSERT_TRUE(model);
    // Bob's installation is created after the send, so the test fetches the thread page itself and
    // applies it before looking at the state.
    ThreadPage page = runTask(model->client().threadPage(model->state().threadCursors()));
    runTask(model->pages().applyThreadPage(std::move(page), true));
    ASSERT_EQ(model->state().messages.size(), 1u);
    const auto& file = model->state().messages.back().content.file;
    // The file is optional in a message's content, so its presence is asserted before the fields
    // are read.
    ASSERT_TRUE(file);
    EXPECT_EQ(file->name, QStringLiteral("capture.png"));
    EXPECT_FALSE(file->album) << "never part of an album";
    EXPECT_FALSE(file->stickerPosition) << "never a sticker placed on a message";
}

TEST(CallCapture, NothingIsSentWhereTheConversationCannotBeReached)
{
    TestRelay relay;
    relay.addDevice(bob().configuration(relay.address()));
    // Both devices are known to the relay, so an empty store at the end comes from the state of
    // Alice's directory and not from a missing recipient.
    relay.addDevice(alice().configuration(relay.address()));
    struct Case {
        const char* name;
        // The installation is handed back through the reference so that it outlives the
        // preparation, while the directory comes back as a weak pointer that may already be null.
        std::function<QPointer<zelvo::ConversationDirectory>(std::unique_ptr<TestInstallation>&)> prepare;
    };
    const Case cases[] = {
        {"a blocked contact",
         [&](std::unique_ptr<TestInstallation>& installation) {
             installation = std::make_unique<TestInstallation>(alice().identity,
                                                               accountOf(alice(), relay.address(), {bob().contact()}));
             FriendStatus status;
             status.stopped.push_back({bob().id, true});
             installation->directory->context().setFriendStatus(status);
             return QPointer(installation->directory.get());
         }},
        {"no account, hence no conversation model",
         [&](std::unique_ptr<TestInstallation>& installation) {
             installation = std::make_unique<TestInstallation>(alice().identity, std::nullopt);
             return QPointer(installation->directory.get());
         }},
        {"the directory gone",
         [&](std::unique_ptr<TestInstallation>& installation) {
             installation = std::make_unique<TestInstallation>(alice().identity,
                                                               accountOf(alice(), relay.address(), {bob().contact()}));
             // The weak pointer is taken before the reset. Destroying the directory then turns it
             // null, which is the state the send has to cope with.
             QPointer directory(installation->directory.get());
             installation->directory.reset();
             return directory;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty installation, but the relay is shared: a message let
        // through by one case would also fail the emptiness check of the next ones.
        std::unique_ptr<TestInstallation> installation;
        const QPointer<zelvo::ConversationDirectory> directory = c.prepare(installation);
        expectMessagingError(MessagingError::Case::invalidConfiguration,
                             [&] { runTask(VideoCallModel::sendCapture(capture(), directory, bob().contact())); });
        EXPECT_TRUE(relay.seeding().storedMessages(alice().id, bob().id).empty());
    }
    EXPECT_EQ(MessagingError(MessagingError::Case::invalidConfiguration).description(),
              QStringLiteral("Vérifie les identifiants des deux appareils, le jeton et la clé publique."));
}
