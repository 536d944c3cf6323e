// The relay program's store, each figure beside baselines measured in the same run:
//
// - posts/s with 1, 10, 50 and 200 clients, each posting as its own device over its own
//   connections, each post answered once synced, against the durable floor (the same HTTP
//   server appending each post to a file and syncing it before answering, with the same group
//   commit; target: the store at 0.5x of it or better), the same relay keeping nothing (its HTTP
//   layer and routes, no store; the median of runs taken in pairs), an HTTP server of the same
//   library answering 201 and doing nothing, and SQLite inserting the same rows one transaction
//   each; and the length its log reached;
// - posts/s beside records of other kinds that neither the posts nor a client's polls change, against
//   the same beside none;
// - a restart with 100,000 messages stored (target: 200 ms) and the resident memory it takes
//   (target: 100 MB), beside the start of an empty relay, and what the start leaves for later (the
//   first read of a conversation);
// - the resident memory taken as 100,000 messages are posted, without a restart (target: 100 MB),
//   beside the same relay keeping nothing;
// - send -> the peer's direct client through the relay program with those 100,000 messages stored
//   (target: p99 50 ms), beside the same with a fresh state: the client alone, and with the peer's
//   inbox polled too, as the application polls it;
// - the bytes written while two idle clients poll (target: none);
// - post -> the peer's announcement on its event stream with those 100,000 messages stored and 200
//   devices connected, each with its stream and a held poll (target: p99 50 ms), beside the same
//   on a fresh state.

#include <benchmark/benchmark.h>

#include "BenchmarkMain.h"
#include "BusyRelay.h"
#include "DurableFloor.h"
#include "PairedTimes.h"
#include "ResidentMemory.h"

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Direct/RelayClient.h"
#include "ParlumeCore/Inbox/InboxPage.h"
#include "relay/AppearanceRoutes.h"
#include "relay/HttpServer.h"
#include "relay/Relay.h"
#include "relay/SqliteRelayStore.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/HttpProbe.h"
#include "support/RelayAccountSeeding.h"
#include "support/RelaySeeding.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace parlume;
using namespace parlume::testing;
using SteadyClock = std::chrono::steady_clock;
using json = nlohmann::json;

namespace {

constexpr int postsPerRun = 1500;
// Runs of the relay with its store, each beside one of the same relay keeping nothing.
constexpr int postPairs = 7;

struct Client {
    QUuid device;
    std::string token;
    std::vector<std::string> bodies;
};

// `count` devices, each with `posts` message bodies to Bob: the sealed box of one real message,
// under its own id and sender (the relay does not open boxes).
std::vector<Client> makeClients(int count, int posts)
{
    const TestDevice bob = parlume::testing::bob();
    const MessageEnvelope sample = parlume::testing::alice().text(bob, QStringLiteral("Bonjour, ça va ?"));
    std::vector<Client> clients;
    for (int i = 0; i < count; ++i) {
        Client client{
            QUuid::createUuid(), QString(43, QLatin1Char('a' + i % 26)).toStdString() + std::to_string(i), {}};
        for (int p = 0; p < posts; ++p) {
            MessageEnvelope envelope = sample;
            envelope.id = QUuid::createUuid();
            envelope.sender = client.device;
            client.bodies.push_back(Codec<MessageEnvelope>::encode(envelope).dump());
        }
        clients.push_back(std::move(client));
    }
    return clients;
}

void admit(Relay& relay, const std::vector<Client>& clients)
{
    for (const auto& client : clients) {
        RelayConfiguration configuration;
        configuration.address = relay.address();
        configuration.deviceID = uuidText(client.device);
        configuration.token = QString::fromStdString(client.token);
        RelayAccountSeeding(relay).addDevice(configuration);
    }
}

// Every client posts all its bodies at once, each on its own thread; the posts per second.
double postsPerSecond(int port, const std::vector<Client>& clients, std::atomic<int>& failures)
{
    const auto start = SteadyClock::now();
    std::vector<std::thread> threads;
    std::size_t total = 0;
    for (const auto& client : clients) {
        total += client.bodies.size();
        threads.emplace_back([&, port] {
            HttpProbe http(port);
            const std::vector<std::pair<std::string, std::string>> headers{{"Authorization", "Bearer " + client.token},
                                                                           {"Content-Type", "application/json"}};
            for (const auto& body : client.bodies) {
                // One kept connection; an answer may come late, never lost.
                const auto answer = http.send(HttpProbe::request("POST", "/v1/messages", headers, body))
                                        ? http.readAnswer(std::chrono::seconds(60))
                                        : std::nullopt;
                if (!answer || answer->status != 201) ++failures;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    return double(total) / std::chrono::duration<double>(SteadyClock::now() - start).count();
}

Relay::Options programOptions(const std::string& stateFile)
{
    Relay::Options options;
    options.clock = [] { return std::int64_t(std::time(nullptr)); };
    options.stateFile = stateFile;
    return options;
}

void BM_PostsPerSecond(benchmark::State& state)
{
    const int clientCount = int(state.range(0));
    const int posts = postsPerRun / clientCount;
    std::atomic<int> failures = 0, storeFailures = 0;
    std::vector<double> stored, memory, ratios;
    double nothing = 0, sqlite = 0, logKiB = 0, floor = 0;
    for (auto _ : state) {
        // The relay with its store and the same relay keeping nothing, in pairs run one after the
        // other, in turn in each order: this machine's speed moves within a second, and each pair's
        // ratio sees one speed where two separate runs would not.
        for (int pair = 0; pair < postPairs; ++pair) {
            double withStore = 0, keepingNothing = 0;
            const auto runWithStore = [&] {
                // The relay program's relay, its state in SQLite.
                QTemporaryDir folder;
                Relay relay(programOptions(folder.filePath(QStringLiteral("state.db")).toStdString()));
                const auto clients = makeClients(clientCount, posts);
                admit(relay, clients);
                withStore = postsPerSecond(relay.port(), clients, storeFailures);
                // The log is copied back into the database as it grows, and starts over once it is
                // long: its length stays within that bound however many posts came.
                logKiB = std::max(logKiB, double(std::filesystem::file_size(
                                              folder.filePath(QStringLiteral("state.db-wal")).toStdString())) /
                                              1024);
            };
            const auto runKeepingNothing = [&] {
                Relay relay(programOptions({}));
                const auto clients = makeClients(clientCount, posts);
                admit(relay, clients);
                keepingNothing = postsPerSecond(relay.port(), clients, failures);
            };
            if (pair % 2) {
                runKeepingNothing();
                runWithStore();
            } else {
                runWithStore();
                runKeepingNothing();
            }
            stored.push_back(withStore);
            memory.push_back(keepingNothing);
            ratios.push_back(withStore / keepingNothing);
        }
        {
            QTemporaryDir folder;
            bench::DurableFloor durable(folder.filePath(QStringLiteral("floor.log")).toStdString(), 201);
            floor = postsPerSecond(durable.server.port(), makeClients(clientCount, posts), failures);
        }
        {
            // The same HTTP server doing nothing.
            HttpServer server(
                {},
                [](const HttpRequest&) {
                    return HttpServer::Admission{std::nullopt, 1 << 20};
                },
                [](std::shared_ptr<HttpRequest>, std::shared_ptr<HttpServer::Responder> responder) {
                    HttpResponse response;
                    response.status = 201;
                    response.set_content("{}", "application/json");
                    responder->send(std::move(response));
                });
            nothing = postsPerSecond(server.port(), makeClients(clientCount, posts), failures);
        }
        {
            // SQLite inserting the same rows as the relay keeps them: a message row and its id's
            // row, one transaction per post committed (and its log synced) before the next.
            QTemporaryDir folder;
            SqliteRelayStore store(folder.filePath(QStringLiteral("rows.db")).toStdString());
            const auto clients = makeClients(1, postsPerRun);
            std::vector<std::string> ids;
            for (int i = 0; i < postsPerRun; ++i)
                ids.push_back("i/" + uuidText(QUuid::createUuid()).toStdString());
            const auto start = SteadyClock::now();
            int sequence = 0;
            for (const auto& body : clients[0].bodies) {
                store.apply({{"direct", "m/" + std::to_string(sequence), body}, {"direct", ids[sequence], "", true}});
                ++sequence;
            }
            sqlite = postsPerRun / std::chrono::duration<double>(SteadyClock::now() - start).count();
        }
    }
    const auto median = [](const std::vector<double>& values) { return bench::PairedTimes::quantile(values, 0.5); };
    // Posts that got no answer or not a 201, in the baselines and with the store.
    state.counters["failed_posts_baselines"] = double(failures);
    state.counters["failed_posts_store"] = double(storeFailures);
    // Medians over the pairs; the ratio's is the median of each pair's own.
    state.counters["store_posts_s"] = median(stored);
    state.counters["nostore_posts_s"] = median(memory);
    state.counters["http_nothing_posts_s"] = nothing;
    state.counters["durable_floor_posts_s"] = floor;
    state.counters["store_vs_durable_floor"] = median(stored) / floor;
    state.counters["sqlite_rows_s"] = sqlite;
    state.counters["store_vs_nostore"] = median(ratios);
    state.counters["ratio_q1"] = bench::PairedTimes::quantile(ratios, 0.25);
    state.counters["ratio_q3"] = bench::PairedTimes::quantile(ratios, 0.75);
    state.counters["pairs"] = double(ratios.size());
    state.counters["store_log_kib"] = logKiB;
}
BENCHMARK(BM_PostsPerSecond)->Arg(1)->Arg(10)->Arg(50)->Arg(200)->Iterations(1)->Unit(benchmark::kMillisecond);

// Posts with records of other kinds kept beside them (the appearance of 1,000 groups, five
// packets each, 300 messages scheduled for later, and each posting device's profile with a 30 kB
// picture), while another device reads its profile over and over as clients poll: the posts and
// the reads change none of those records, and a post costs what it costs beside none. In pairs as
// above, 10 clients.
void BM_PostsBesideOtherRecords(benchmark::State& state)
{
    constexpr int clientCount = 10, groups = 1000;
    std::atomic<int> failures = 0;
    std::vector<double> beside, alone, ratios;
    for (auto _ : state) {
        for (int pair = 0; pair < 3; ++pair) {
            double withRecords = 0, withNone = 0;
            const auto run = [&](bool records) {
                QTemporaryDir folder;
                Relay relay(programOptions(folder.filePath(QStringLiteral("state.db")).toStdString()));
                const auto clients = makeClients(clientCount, postsPerRun / clientCount);
                admit(relay, clients);
                auto reader = makeClients(1, 300);
                reader[0].token = std::string(43, 'p'); // none of the posting clients' tokens
                admit(relay, reader);
                HttpProbe http(relay.port());
                const auto call = [&](const std::string& token, const std::string& method, const std::string& path,
                                      const std::string& body, const std::string& type, int expected) {
                    const auto answer =
                        http.send(HttpProbe::request(
                            method, path, {{"Authorization", "Bearer " + token}, {"Content-Type", type}}, body))
                            ? http.readAnswer(std::chrono::seconds(60))
                            : std::nullopt;
                    if (!answer || answer->status != expected) ++failures;
                };
                if (records) {
                    for (int g = 0; g < groups; ++g) {
                        const std::string revision = uuidText(QUuid::createUuid()).toStdString();
                        std::vector<json> packets;
                        for (const auto& client : std::vector<Client>(clients.begin(), clients.begin() + 5)) {
                            packets.push_back({{"id", revision},
                                               {"sender", uuidText(clients[0].device).toStdString()},
                                               {"recipient", uuidText(client.device).toStdString()},
                                               {"box", std::string(300, 'b')}});
                        }
                        RelaySeeding(relay).setGroupAppearancePackets(QUuid::createUuid(), packets);
                    }
                    const std::string path =
                        "/v1/scheduled-messages?peer=" + uuidText(parlume::testing::bob().id).toStdString();
                    for (const auto& body : reader[0].bodies) {
                        const json envelope = json::parse(body);
                        const json plan{{"id", envelope.at("id")}, {"sendAt", 4'102'444'800}, {"envelope", envelope}};
                        call(reader[0].token, "POST", path, plan.dump(), "application/json", 201);
                    }
                    for (const auto& client : clients)
                        call(client.token, "PUT", "/v1/profile", std::string(30'000, 'j'), "image/jpeg", 200);
                }
                std::atomic<bool> posting = true;
                std::thread poller([&] {
                    while (posting)
                        call(reader[0].token, "GET", "/v1/profile", {}, "application/json", 200);
                });
                (records ? withRecords : withNone) = postsPerSecond(relay.port(), clients, failures);
                posting = false;
                poller.join();
            };
            run(pair % 2 == 0);
            run(pair % 2 != 0);
            beside.push_back(withRecords);
            alone.push_back(withNone);
            ratios.push_back(withRecords / withNone);
        }
    }
    const auto median = [](const std::vector<double>& values) { return bench::PairedTimes::quantile(values, 0.5); };
    state.counters["failed_requests"] = double(failures);
    state.counters["beside_records_posts_s"] = median(beside);
    state.counters["beside_none_posts_s"] = median(alone);
    state.counters["records_vs_none"] = median(ratios);
}
BENCHMARK(BM_PostsBesideOtherRecords)->Iterations(1)->Unit(benchmark::kMillisecond);

// An earlier relay's JSON state of `count` posts from Alice to Bob, which the relay imports.
void writeLegacyState(const std::string& path, const std::vector<Client>& clients)
{
    json requests = json::array();
    std::int64_t at = 1'767'225'600;
    for (const auto& client : clients) {
        for (const auto& body : client.bodies) {
            requests.push_back({{"at", at++},
                                {"device", uuidText(client.device).toStdString()},
                                {"method", "POST"},
                                {"path", "/v1/messages"},
                                {"query", json::array()},
                                {"headers", json::array({json::array({"Content-Type", "application/json"})})},
                                {"body", QByteArray::fromStdString(body).toBase64().toStdString()}});
        }
    }
    json tokens = json::object();
    for (const auto& client : clients) {
        tokens[QCryptographicHash::hash(QByteArray::fromStdString(client.token), QCryptographicHash::Sha256)
                   .toHex()
                   .toStdString()] = uuidText(client.device).toStdString();
    }
    std::ofstream(path) << json{{"version", 1}, {"tokens", tokens}, {"requests", requests}}.dump();
}

std::int64_t fileSize(const QString& path)
{
    struct stat info {};
    return ::stat(path.toLocal8Bit().constData(), &info) == 0 ? std::int64_t(info.st_size) : 0;
}

// A database of 100,000 messages, filled once per run by imports of 10,000 posts each: ten
// conversations with Bob, each from a device of its own. Bob then reads his inbox once, as his
// application would have, but none of the messages: all 100,000 are in his unread list.
struct Filled {
    QTemporaryDir folder;
    std::string database = folder.filePath(QStringLiteral("state.db")).toStdString();
    std::vector<QUuid> senders;
};

Filled& filledDatabase()
{
    static Filled filled = [] {
        Filled out;
        const std::string legacy = out.folder.filePath(QStringLiteral("state.json")).toStdString();
        for (int chunk = 0; chunk < 10; ++chunk) {
            auto clients = makeClients(1, 10'000);
            // A token of each sender's own: the relay knows all ten, and their conversations are
            // in Bob's inbox.
            clients[0].token = std::string(43, 's') + std::to_string(chunk);
            out.senders.push_back(clients[0].device);
            writeLegacyState(legacy, clients);
            Relay relay(programOptions(out.database));
        }
        Relay relay(programOptions(out.database));
        const TestDevice bob = parlume::testing::bob();
        RelayAccountSeeding(relay).addDevice(bob.configuration(relay.address()));
        const auto inbox = HttpProbe::exchange(relay.port(), "GET", "/v1/inbox",
                                               {{"Authorization", "Bearer " + bob.token.toStdString()}}, std::nullopt,
                                               std::chrono::seconds(60));
        if (!inbox || inbox->status != 200) throw std::runtime_error("Bob's inbox could not be read");
        return out;
    }();
    return filled;
}

// The same messages once Bob has read them all, as one who keeps up leaves them: his unread list
// is empty again.
Filled& readDatabase()
{
    static Filled read = [] {
        Filled out;
        const Filled& filled = filledDatabase();
        out.senders = filled.senders;
        for (const char* suffix : {"", "-wal"}) {
            if (std::filesystem::exists(filled.database + suffix))
                std::filesystem::copy_file(filled.database + suffix, out.database + suffix);
        }
        Relay relay(programOptions(out.database));
        const TestDevice bob = parlume::testing::bob();
        RelayAccountSeeding(relay).addDevice(bob.configuration(relay.address()));
        const std::vector<std::pair<std::string, std::string>> headers{
            {"Authorization", "Bearer " + bob.token.toStdString()}, {"Content-Type", "application/json"}};
        for (const auto& sender : out.senders) {
            for (int first = 1; first <= 10'000; first += 1'000) {
                json sequences = json::array();
                for (int sequence = first; sequence < first + 1'000; ++sequence)
                    sequences.push_back(sequence);
                const auto answer =
                    HttpProbe::exchange(relay.port(), "POST", "/v1/read-receipt?peer=" + uuidText(sender).toStdString(),
                                        headers, json{{"sequences", sequences}}.dump(), std::chrono::seconds(60));
                if (!answer || answer->status != 200) throw std::runtime_error("Bob could not read his messages");
            }
        }
        return out;
    }();
    return read;
}

void BM_RestartWith100000Messages(benchmark::State& state)
{
    Filled& filled = filledDatabase();
    QTemporaryDir emptyFolder;
    double restart = 0, empty = 0, memory = 0, emptyMemory = 0, firstPage = 0, memoryAllRead = 0;
    double alone = 0, otherWaited = 0, otherMedian = 0;
    for (auto _ : state) {
        {
            const long before = bench::resetPeak();
            const auto start = SteadyClock::now();
            Relay relay(programOptions(emptyFolder.filePath(QStringLiteral("state.db")).toStdString()));
            empty = std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
            emptyMemory = double(bench::statusKiB("VmRSS") - before) / 1024.0;
        }
        {
            const long before = bench::resetPeak();
            const auto start = SteadyClock::now();
            Relay relay(programOptions(filled.database));
            restart = std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
            memory = double(bench::statusKiB("VmRSS") - before) / 1024.0;
            // What the start leaves for later: Bob's first inbox page reads his ten conversations of
            // 10,000 messages. Meanwhile Alice reads her mutes again and again: the longest she waited.
            const TestDevice alice = parlume::testing::alice();
            const TestDevice bob = parlume::testing::bob();
            for (const auto* device : {&alice, &bob})
                RelayAccountSeeding(relay).addDevice(device->configuration(relay.address()));
            const auto headersOf = [](const TestDevice& device) {
                return std::vector<std::pair<std::string, std::string>>{
                    {"Authorization", "Bearer " + device.token.toStdString()}};
            };
            const auto timedRead = [&] {
                const auto sent = SteadyClock::now();
                const auto answer =
                    HttpProbe::exchange(relay.port(), "GET", "/v1/conversation-mutes", headersOf(alice));
                if (!answer || answer->status != 200) state.SkipWithError("Alice's mutes could not be read");
                return std::chrono::duration<double, std::milli>(SteadyClock::now() - sent).count();
            };
            alone = timedRead();
            std::atomic<bool> paged = false;
            std::vector<double> waits;
            std::thread reader([&] {
                while (!paged)
                    waits.push_back(timedRead());
            });
            const auto reading = SteadyClock::now();
            const auto answer = HttpProbe::exchange(relay.port(), "GET", "/v1/inbox", headersOf(bob), std::nullopt,
                                                    std::chrono::seconds(60));
            firstPage = std::chrono::duration<double, std::milli>(SteadyClock::now() - reading).count();
            paged = true;
            reader.join();
            std::sort(waits.begin(), waits.end());
            if (!waits.empty()) {
                otherWaited = waits.back();
                otherMedian = waits[waits.size() / 2];
            }
            if (!answer || answer->status != 200) state.SkipWithError("Bob's inbox could not be read");
            // What the relay holds, not what the allocator keeps of the answers' buffers.
            ::malloc_trim(0);
            memoryAllRead = double(bench::statusKiB("VmRSS") - before) / 1024.0;
        }
    }
    state.counters["restart_ms"] = restart;
    state.counters["empty_start_ms"] = empty;
    state.counters["rss_MiB"] = memory;
    state.counters["empty_rss_MiB"] = emptyMemory;
    state.counters["first_inbox_page_ms"] = firstPage;
    state.counters["other_waited_ms"] = otherWaited;
    state.counters["rss_all_read_MiB"] = memoryAllRead;
    state.counters["database_MiB"] = double(fileSize(QString::fromStdString(filled.database))) / (1024.0 * 1024.0);
    std::printf("restart with 100,000 messages: %.1f ms (empty start %.1f ms; target 200 ms); resident memory "
                "+%.1f MiB (empty start +%.1f MiB; target 100 MB)\n  later, Bob's first inbox page, which reads his "
                "ten conversations of 10,000 messages, %.0f ms; another device's requests meanwhile took %.1f ms "
                "(median), %.1f ms at most (%.1f ms alone); +%.1f MiB once all ten were read\n",
                restart, empty, memory, emptyMemory, firstPage, otherMedian, otherWaited, alone, memoryAllRead);
}
BENCHMARK(BM_RestartWith100000Messages)->Iterations(1)->Unit(benchmark::kMillisecond);

// The resident memory a relay takes as 100,000 messages are posted to it (ten devices, 10,000
// each, to Bob), without a restart: with its state in SQLite, beside the same relay keeping
// nothing, which holds the same messages in memory alone.
void BM_MemoryAfter100000Posts(benchmark::State& state)
{
    double stored = 0, keepingNothing = 0;
    std::atomic<int> failures = 0;
    for (auto _ : state) {
        for (const bool keeps : {true, false}) {
            const auto clients = makeClients(10, 10'000);
            QTemporaryDir folder;
            // The posts' bodies are the clients' own: the figure starts once they are made.
            ::malloc_trim(0);
            const long before = bench::resetPeak();
            {
                Relay relay(programOptions(keeps ? folder.filePath(QStringLiteral("state.db")).toStdString() : ""));
                admit(relay, clients);
                postsPerSecond(relay.port(), clients, failures);
                ::malloc_trim(0);
                (keeps ? stored : keepingNothing) = double(bench::statusKiB("VmRSS") - before) / 1024.0;
            }
        }
    }
    state.counters["failed_posts"] = double(failures);
    state.counters["store_rss_MiB"] = stored;
    state.counters["nostore_rss_MiB"] = keepingNothing;
    std::printf("after 100,000 posts: resident memory +%.1f MiB with the store, +%.1f MiB keeping nothing "
                "(target 100 MB)\n",
                stored, keepingNothing);
}
BENCHMARK(BM_MemoryAfter100000Posts)->Iterations(1)->Unit(benchmark::kMillisecond);

// Bob's direct client waiting on his conversation with Alice (a held thread poll) until a page
// brings a message; when it came.
QCoro::Task<SteadyClock::time_point> received(const RelayClient& client, ThreadCursors cursors)
{
    for (;;) {
        const ThreadPage page = co_await client.threadPage(cursors, {.wait = true});
        if (!page.messages.empty()) co_return SteadyClock::now();
        cursors = cursors.advanced(page);
    }
}

// Bob's inbox polled as the application polls it beside his open conversation: held, with the
// cursors and the unread revision of the page before, until `cancellation` ends it; `pages` counts
// the pages read. False when a page could not be read.
QCoro::Task<bool> pollInbox(RelayConfiguration configuration, CancellationToken cancellation, int& pages)
{
    InboxFetchParameters parameters;
    try {
        InboxPage page = co_await InboxPage::fetch(configuration, parameters, cancellation);
        for (;;) {
            ++pages;
            parameters.after = page.cursor;
            parameters.changed = page.changeCursor;
            parameters.wait = true;
            if (page.unreadRevision) parameters.unreadRevision = page.unreadRevision;
            page = co_await InboxPage::fetch(configuration, parameters, cancellation);
        }
    } catch (const std::exception&) {
        co_return cancellation.isCancelled();
    }
}

// Alice sends Bob `count` texts one after the other through her direct client, each once Bob's
// client has the one before; the milliseconds from each send until Bob's client has it, sorted.
// With `inbox`, Bob's inbox is polled meanwhile (pollInbox()).
std::vector<double> sendToPeer(Relay& relay, int count, bool inbox = false)
{
    const TestDevice alice = parlume::testing::alice();
    const TestDevice bob = parlume::testing::bob();
    const QString address = relay.address();
    for (const auto* device : {&alice, &bob})
        RelayAccountSeeding(relay).addDevice(device->configuration(address));
    const RelayClient alices(alice.configurationWith(bob, address));
    const RelayClient bobs(bob.configurationWith(alice, address));
    ThreadCursors cursors = ThreadCursors{}.advanced(runTask(bobs.threadPage({})));
    CancellationSource stopInbox;
    std::optional<QCoro::Task<bool>> inboxPolls;
    int pages = 0;
    if (inbox) {
        inboxPolls.emplace(pollInbox(bob.configuration(address), stopInbox.token(), pages));
        // As in the application, the inbox has been read once by the time a conversation goes on.
        if (!processEventsUntil([&] { return pages > 0 || inboxPolls->isReady(); }, std::chrono::seconds(60)))
            return {};
    }
    std::vector<double> latencies;
    for (int i = 0; i < count; ++i) {
        auto receiving = received(bobs, cursors);
        const auto sent = SteadyClock::now();
        runTask(alices.send(alice.text(bob, QStringLiteral("Message %1").arg(i))));
        latencies.push_back(std::chrono::duration<double, std::milli>(runTask(std::move(receiving)) - sent).count());
        cursors = cursors.advanced(runTask(bobs.threadPage(cursors)));
    }
    if (inboxPolls) {
        stopInbox.cancel();
        if (!runTask(std::move(*inboxPolls))) return {};
    }
    std::sort(latencies.begin(), latencies.end());
    return latencies;
}

double percentile(const std::vector<double>& sorted, double p)
{
    return sorted[std::min(sorted.size() - 1, std::size_t(p * double(sorted.size())))];
}

// Send -> peer's client through the relay program with 100,000 messages stored (target: p99 50 ms),
// beside the same with a fresh state; each with Bob's client alone, and with his inbox polled too,
// as the application polls it.
void BM_SendToPeerWith100000Messages(benchmark::State& state)
{
    constexpr int sends = 300;
    Filled& filled = filledDatabase();
    Filled& read = readDatabase();
    std::vector<double> stored, fresh, storedInbox, readInbox, freshInbox;
    for (auto _ : state) {
        {
            Relay relay(programOptions(read.database));
            readInbox = sendToPeer(relay, sends, true);
        }
        for (const bool inbox : {false, true}) {
            {
                Relay relay(programOptions(filled.database));
                (inbox ? storedInbox : stored) = sendToPeer(relay, sends, inbox);
            }
            QTemporaryDir folder;
            Relay relay(programOptions(folder.filePath(QStringLiteral("state.db")).toStdString()));
            (inbox ? freshInbox : fresh) = sendToPeer(relay, sends, inbox);
        }
    }
    if (storedInbox.empty() || readInbox.empty() || freshInbox.empty())
        return state.SkipWithError("an inbox page could not be read");
    state.counters["p50_ms"] = percentile(stored, 0.5);
    state.counters["p99_ms"] = percentile(stored, 0.99);
    state.counters["fresh_p50_ms"] = percentile(fresh, 0.5);
    state.counters["fresh_p99_ms"] = percentile(fresh, 0.99);
    state.counters["inbox_p99_ms"] = percentile(readInbox, 0.99);
    state.counters["inbox_unread_p99_ms"] = percentile(storedInbox, 0.99);
    state.counters["inbox_fresh_p99_ms"] = percentile(freshInbox, 0.99);
    std::printf("send -> peer's client with 100,000 messages stored: p50 %.1f ms, p99 %.1f ms (fresh state: p50 "
                "%.1f ms, p99 %.1f ms; target p99 50 ms)\n",
                percentile(stored, 0.5), percentile(stored, 0.99), percentile(fresh, 0.5), percentile(fresh, 0.99));
    std::printf("  with the peer's inbox polled too, its messages read: p50 %.1f ms, p99 %.1f ms (fresh state: p50 "
                "%.1f ms, p99 %.1f ms); all 100,000 unread: p50 %.1f ms, p99 %.1f ms\n",
                percentile(readInbox, 0.5), percentile(readInbox, 0.99), percentile(freshInbox, 0.5),
                percentile(freshInbox, 0.99), percentile(storedInbox, 0.5), percentile(storedInbox, 0.99));
}
BENCHMARK(BM_SendToPeerWith100000Messages)->Iterations(1)->Unit(benchmark::kMillisecond);

// Two clients that read without changing anything: their inbox, their conversation and their
// mutes, 300 times each; the bytes written to storage meanwhile, beside those of one post.
void BM_IdlePollsWrite(benchmark::State& state)
{
    QTemporaryDir folder;
    const QString database = folder.filePath(QStringLiteral("state.db"));
    Relay relay(programOptions(database.toStdString()));
    const auto clients = makeClients(2, 1);
    admit(relay, clients);
    std::atomic<int> failures = 0;
    postsPerSecond(relay.port(), clients, failures);
    // What the process sent to storage, counted as pages are dirtied (/proc/self/io).
    const auto written = [] {
        std::ifstream io("/proc/self/io");
        std::string name;
        std::int64_t value = 0;
        while (io >> name >> value) {
            if (name == "write_bytes:") return value;
        }
        return std::int64_t(-1);
    };
    std::int64_t idle = 0, onePost = 0;
    // The first read of each inbox gives its unread list a revision: a change, kept like any other.
    const auto poll = [&](int rounds) {
        for (int i = 0; i < rounds; ++i) {
            for (const auto& client : clients) {
                HttpProbe http(relay.port());
                const std::vector<std::pair<std::string, std::string>> headers{
                    {"Authorization", "Bearer " + client.token}};
                const std::string peer = uuidText(parlume::testing::bob().id).toStdString();
                const std::vector<std::string> paths{"/v1/inbox", "/v1/messages?after=0&peer=" + peer,
                                                     "/v1/conversation-mutes"};
                for (const auto& path : paths) {
                    const auto answer =
                        http.send(HttpProbe::request("GET", path, headers)) ? http.readAnswer() : std::nullopt;
                    if (!answer || answer->status != 200) ++failures;
                }
            }
        }
    };
    poll(1);
    for (auto _ : state) {
        const std::int64_t before = written();
        poll(300);
        idle = written() - before;
        const auto extra = makeClients(1, 1);
        admit(relay, extra);
        const std::int64_t beforePost = written();
        postsPerSecond(relay.port(), extra, failures);
        onePost = written() - beforePost;
    }
    if (failures > 0) state.SkipWithError("requests failed");
    state.counters["idle_bytes_written"] = double(idle);
    state.counters["one_post_bytes"] = double(onePost);
}
BENCHMARK(BM_IdlePollsWrite)->Iterations(1)->Unit(benchmark::kMillisecond);

// Post -> announcement with 100,000 messages stored and 200 devices connected: one of the stored
// conversations' senders posts to Bob, who has all 100,000 unread, and Bob's stream announces it;
// 198 other devices hold their streams and polls meanwhile. Beside the same on a fresh state.
void BM_PostToAnnouncementWith100000StoredAnd200Devices(benchmark::State& state)
{
    constexpr int posts = 400;
    Filled& filled = filledDatabase();
    const TestDevice bob = parlume::testing::bob();
    const MessageEnvelope sample = parlume::testing::alice().text(bob, QStringLiteral("Bonjour, ça va ?"));
    std::vector<double> stored, fresh;
    bool failed = false;
    for (auto _ : state) {
        for (const bool withMessages : {true, false}) {
            QTemporaryDir folder;
            const std::string database = folder.filePath(QStringLiteral("state.db")).toStdString();
            // A copy: the devices let in here stay out of the other benchmarks' database.
            for (const char* suffix : {"", "-wal"}) {
                if (withMessages && std::filesystem::exists(filled.database + suffix))
                    std::filesystem::copy_file(filled.database + suffix, database + suffix);
            }
            bench::BusyRelay busy(198, programOptions(database));
            const bench::BusyDevice sender(filled.senders[0], std::string(43, 's') + "0");
            busy.connect(sender);
            busy.connect(bench::BusyDevice(bob.id, bob.token.toStdString()));
            std::vector<std::string> bodies;
            for (int i = 0; i < posts; ++i) {
                MessageEnvelope envelope = sample;
                envelope.id = QUuid::createUuid();
                envelope.sender = sender.id;
                bodies.push_back(Codec<MessageEnvelope>::encode(envelope).dump());
            }
            const std::size_t from = busy.devices.size() - 2, to = busy.devices.size() - 1;
            (withMessages ? stored : fresh) = busy.announcementTimes(
                bodies, from, "/v1/messages", [&](std::size_t) { return to; }, failed);
        }
    }
    if (failed) state.SkipWithError("an announcement or an answer never came");
    state.counters["p50_ms"] = bench::percentile(stored, 0.5);
    state.counters["p99_ms"] = bench::percentile(stored, 0.99);
    state.counters["fresh_p50_ms"] = bench::percentile(fresh, 0.5);
    state.counters["fresh_p99_ms"] = bench::percentile(fresh, 0.99);
    std::printf("post -> peer's announcement with 100,000 messages stored and 200 devices connected: p50 %.1f ms, "
                "p99 %.1f ms (fresh state: p50 %.1f ms, p99 %.1f ms; target p99 50 ms)\n",
                bench::percentile(stored, 0.5), bench::percentile(stored, 0.99), bench::percentile(fresh, 0.5),
                bench::percentile(fresh, 0.99));
}
BENCHMARK(BM_PostToAnnouncementWith100000StoredAnd200Devices)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks<QCoreApplication>(argc, argv);
}
