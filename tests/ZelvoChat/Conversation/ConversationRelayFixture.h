#pragma once

// Alice's and Bob's conversation models over the loopback relay, with the identity reviews of a
// settings file of their own, recorded sounds and a manual clock that the runs move through every
// resend pause.

#include <gtest/gtest.h>

#include "ZelvoChat/Conversation/ConversationModel.h"
#include "ZelvoChat/Security/ConversationIdentityReview.h"
#include "ZelvoChat/Stickers/OptionalArtwork.h"

#include "ParlumeCore/Codec/Json.h"
#include "relay/AttachmentRoutes.h"
#include "relay/DirectRoutes.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

namespace parlume::testing {

// A catalogue whose stickers are their id's bytes.
class NamedArtwork : public zelvo::OptionalArtwork {
public:
    QCoro::Task<QByteArray> stickerData(QString id) override { co_return QByteArray("art:") + id.toUtf8(); }
};

class ConversationRelayFixture : public ::testing::Test {
protected:
    ConversationRelayFixture()
    {
        relay.addDevice(a.configuration(relay.address()));
        relay.addDevice(b.configuration(relay.address()));
        relay.addDevice(c.configuration(relay.address()));
    }

    // Tasks cancelled with a model end from the event loop.
    void TearDown() override { drainEvents(); }

    std::unique_ptr<zelvo::ConversationModel> make(const TestDevice& self, const TestDevice& peer)
    {
        const RelayConfiguration configuration = self.configurationWith(peer, relay.address());
        zelvo::ConversationModel::Environment environment;
        environment.clock = &clock;
        environment.currentDate = [this] { return QDateTime::fromSecsSinceEpoch(relay.now(), Qt::UTC); };
        environment.identityRejected = [this, own = self.key()](const QUuid& id, const QString& key) {
            return zelvo::ConversationIdentityReview::hasChangedOrCompromisedKey({{id, QString(), key}}, own, settings);
        };
        environment.playSound = [this](const QString& slot) { sounds.push_back(slot); };
        environment.automaticDownloads = [] { return false; };
        environment.artwork = &artwork;
        return std::make_unique<zelvo::ConversationModel>(configuration, RelayClient(configuration, clock),
                                                          self.identity, 0, std::nullopt, nullptr, environment);
    }

    // Alice's review of Bob's key, made while Bob had Carol's key: Bob's key now reads as changed.
    void markBobsKeyChanged()
    {
        const QString reviewKey = *zelvo::keyFingerprint(a.key()) + QLatin1Char('/') + uuidText(b.id);
        const Json reviews{
            {reviewKey.toStdString(),
             Json{{"fingerprint", zelvo::keyFingerprint(c.key())->toStdString()}, {"compromised", false}}}};
        settings.setValue(zelvo::ConversationIdentityReview::storageKey, QByteArray::fromStdString(reviews.dump()));
    }

    // One poll, as the polling loop applies a thread page.
    void poll(zelvo::ConversationModel& model)
    {
        ThreadPage page = runTask(model.client().threadPage(model.state().threadCursors()));
        runTask(model.pages().applyThreadPage(std::move(page), true));
    }

    template <typename T>
    T run(QCoro::Task<T> task)
    {
        return runOnClock(std::move(task), clock);
    }

    std::size_t requests(const std::string& method, const std::string& path) const
    {
        std::size_t count = 0;
        for (const auto& request : relay.requests())
            if (request.method == method && request.path == path) ++count;
        return count;
    }
    std::size_t attachmentRequests(const std::string& method, const QUuid& id) const
    {
        std::size_t count = 0;
        for (const auto& request : relay.requests()) {
            const auto item = request.query.find("id");
            if (request.method == method && request.path == "/v1/attachments" && item != request.query.end() &&
                QUuid::fromString(QString::fromStdString(item->second)) == id)
                ++count;
        }
        return count;
    }

    QTemporaryDir folder;
    SettingsStore settings{folder.filePath(QStringLiteral("settings.json"))};
    ManualClock clock;
    TestRelay relay;
    TestDevice a = alice();
    TestDevice b = bob();
    TestDevice c = carol();
    std::vector<QString> sounds;
    NamedArtwork artwork;
};

} // namespace parlume::testing
