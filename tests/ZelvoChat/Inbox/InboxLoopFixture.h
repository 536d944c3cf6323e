#pragma once

// Bob's inbox model and directory on the loopback relay, with Alice as his contact, the loop run
// on the fixture's manual clock, and Bob's event stream connected when a test asks for it.

#include <gtest/gtest.h>

#include <QDir>

#include "InboxFixture.h"
#include "ParlumeCore/Account/AccountSoundsClient.h"
#include "ParlumeCore/Direct/RelayClient.h"
#include "ZelvoChat/Conversation/OfflineHistory.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Events/RelayEvents.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/DirectoryStart.h"
#include "support/MemoryOfflineHistory.h"
#include "support/TestDevices.h"

namespace parlume::testing {

// The inbox model beside a directory on the loopback relay, whose offline history has a thread
// archive of its own; the relay's clock starts at the fixture's date.
class InboxOnRelay : public InboxFixture {
public:
    TestRelay relay;
    MemorySecretStore secrets;
    MemoryOfflineHistories histories{folder.filePath(QStringLiteral("histories"))};
    std::unique_ptr<zelvo::ConversationDirectory> directory;
    std::shared_ptr<zelvo::OfflineHistory> threads;

    // `owner`'s directory, `contacts` in its list and all of them known to the relay; the archive
    // is named `archiveName` and keyed with `keyByte`.
    void startOnRelay(const TestDevice& owner, const std::vector<TestDevice>& contacts, const QString& archiveName,
                      char keyByte)
    {
        relay.setNow(now());
        relay.addDevice(owner.configuration(relay.address()));
        auto settings = accountOf(owner, relay.address());
        for (const auto& contact : contacts) {
            relay.addDevice(contact.configuration(relay.address()));
            settings.contacts.push_back(contact.contact());
        }
        storeAccount(secrets, owner.identity, settings);
        directory =
            startDirectory(directoryEnvironment(secrets, this->settings, &histories, &clock, [this] { return date; }));
        ASSERT_TRUE(directory->context().settings());
        ASSERT_TRUE(runTask(directory->history().openOfflineHistory(true)));
        threads = zelvo::OfflineHistory::create(account(), archiveName, QByteArray(32, keyByte),
                                                folder.filePath(QStringLiteral("threads")));
        histories.opened().back()->threadArchive = threads;
    }

    RelayConfiguration account() const { return directory->context().settings()->relayConfiguration(); }
};

class InboxLoopFixture : public InboxOnRelay {
public:
    TestDevice me;
    std::vector<TestDevice> contacts;
    std::unique_ptr<CancellationSource> loopStop = std::make_unique<CancellationSource>();
    std::unique_ptr<Started<void>> loop;
    CancellationSource streamStop;
    std::unique_ptr<Started<void>> stream;

    explicit InboxLoopFixture(TestDevice device, std::vector<TestDevice> known)
        : me(std::move(device)), contacts(std::move(known))
    {
        startOnRelay(me, contacts, QStringLiteral("loop-test"), 'l');
    }

    ~InboxLoopFixture()
    {
        stopLoop();
        streamStop.cancel();
        EXPECT_TRUE(processEventsUntil([&] { return !stream || stream->done(); }))
            << "the stream did not end when cancelled";
        inbox.reset();
        drainEvents();
    }

    // The relay's clock moves with the fixture's, so messages stay recent.
    void advance(std::chrono::seconds by)
    {
        InboxFixture::advance(by);
        relay.advanceNow(by.count());
    }

    // Idle time with the stream kept alive: a line on another topic before each step, as a relay
    // that keeps its stream open does.
    void idle(std::chrono::seconds total)
    {
        for (std::chrono::seconds passed{0}; passed < total;) {
            const std::chrono::seconds step = std::min(std::chrono::seconds(30), total - passed);
            passed += step;
            const auto before = events().revisions({zelvo::RelayEvents::Topic::sounds});
            runTask(AccountSoundsClient(account(), me.identity).storeJson("{}", QStringLiteral("keep-alive"), false));
            EXPECT_TRUE(
                processEventsUntil([&] { return events().revisions({zelvo::RelayEvents::Topic::sounds}) != before; }));
            advance(step);
        }
    }

    zelvo::RelayEvents& events() const { return directory->context().relayEvents(); }

    void connectStream()
    {
        stream = std::make_unique<Started<void>>(events().run(account(), true, streamStop.token()));
        EXPECT_TRUE(processEventsUntil([&] { return events().connected(); })) << "the stream never became ready";
    }

    void startLoop()
    {
        loopStop = std::make_unique<CancellationSource>();
        loop = std::make_unique<Started<void>>(inbox->run(account(), *directory, loopStop->token()));
    }

    void stopLoop()
    {
        loopStop->cancel();
        EXPECT_TRUE(processEventsUntil([&] { return !loop || loop->done(); })) << "the loop did not end when cancelled";
    }

    // The page requests of the account inbox (lookups and unread checks left out).
    std::vector<TestRelay::RecordedRequest> pageRequests() const
    {
        std::vector<TestRelay::RecordedRequest> pages;
        for (auto& request : relay.requests())
            if (request.method == "GET" && request.path == "/v1/inbox" && !request.query.contains("unread") &&
                !request.query.contains("message"))
                pages.push_back(std::move(request));
        return pages;
    }

    // The number of page requests once the loop waits on its topics and no request follows.
    std::size_t settle()
    {
        for (int round = 0; round < 8; ++round) {
            processEventsUntil([&] { return events().waiterCount() > 0; });
            const std::size_t count = pageRequests().size();
            if (staysAt(count) && events().waiterCount() > 0) return count;
        }
        ADD_FAILURE() << "the loop never settled";
        std::string seen;
        const auto all = relay.requests();
        for (std::size_t i = all.size() > 12 ? all.size() - 12 : 0; i < all.size(); ++i) {
            seen += all[i].method + " " + all[i].path + " ?";
            for (const auto& [k, v] : all[i].query)
                seen += k + "=" + v + "&";
            seen += "\n";
        }
        ADD_FAILURE() << seen;
        return pageRequests().size();
    }

    // The loop makes a new request, then settles again; the number of page requests then.
    std::size_t settleAfterMore(std::size_t count)
    {
        EXPECT_TRUE(processEventsUntil([&] { return pageRequests().size() > count; })) << "no request came";
        return settle();
    }

    // No page request beyond `count` comes while the event loop runs for a moment.
    bool staysAt(std::size_t count)
    {
        processEventsUntil([&] { return pageRequests().size() > count; }, std::chrono::milliseconds(250));
        return pageRequests().size() == count;
    }

    QUuid sends(const TestDevice& from, const QString& text)
    {
        auto envelope = from.text(me, text);
        runTask(RelayClient(from.configurationWith(me, relay.address()), clock).send(envelope));
        return envelope.id;
    }

    static std::optional<std::string> item(const TestRelay::RecordedRequest& request, const std::string& key)
    {
        const auto found = request.query.find(key);
        if (found == request.query.end()) return std::nullopt;
        return found->second;
    }
};

} // namespace parlume::testing
