// The relay program's store, each figure beside baselines measured in the same run:
//
// - posts/s with 1, 10 and 50 clients, each posting as its own device over its own connections,
//   against the same relay keeping nothing (its HTTP layer and routes, no store; target: the
//   store at 0.5x of it or better), an HTTP server of the same library answering 201 and doing
//   nothing, and SQLite inserting the same rows one transaction each;
// - a restart with 100,000 messages stored (target: 200 ms) and the resident memory it takes
//   (target: 100 MB), beside the start of an empty relay;
// - the bytes written while two idle clients poll (target: none).

#include <benchmark/benchmark.h>

#include "BenchmarkMain.h"
#include "ResidentMemory.h"

#include "relay/HttpServer.h"
#include "relay/LoopbackRelay.h"
#include "relay/SqliteRelayStore.h"
#include "support/HttpProbe.h"
#include "support/TestDevices.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

using namespace parlume;
using namespace parlume::testing;
using SteadyClock = std::chrono::steady_clock;
using json = nlohmann::json;

namespace {

constexpr int postsPerRun = 1500;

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

void admit(LoopbackRelay& relay, const std::vector<Client>& clients)
{
    for (const auto& client : clients) {
        RelayConfiguration configuration;
        configuration.address = relay.address();
        configuration.deviceID = uuidText(client.device);
        configuration.token = QString::fromStdString(client.token);
        relay.addDevice(configuration);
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

LoopbackRelay::Options programOptions(const std::string& stateFile)
{
    LoopbackRelay::Options options;
    options.keepRecords = false;
    options.clock = [] { return std::int64_t(std::time(nullptr)); };
    options.stateFile = stateFile;
    return options;
}

void BM_PostsPerSecond(benchmark::State& state)
{
    const int clientCount = int(state.range(0));
    const int posts = postsPerRun / clientCount;
    std::atomic<int> failures = 0, storeFailures = 0;
    double stored = 0, memory = 0, nothing = 0, sqlite = 0;
    for (auto _ : state) {
        QTemporaryDir folder;
        {
            // The relay program's relay, its state in SQLite.
            LoopbackRelay relay(programOptions(folder.filePath(QStringLiteral("state.db")).toStdString()));
            const auto clients = makeClients(clientCount, posts);
            admit(relay, clients);
            stored = postsPerSecond(relay.port(), clients, storeFailures);
        }
        {
            // The same relay keeping nothing.
            LoopbackRelay relay(programOptions({}));
            const auto clients = makeClients(clientCount, posts);
            admit(relay, clients);
            memory = postsPerSecond(relay.port(), clients, failures);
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
            // SQLite inserting the same rows, one transaction per post synced before the next: a
            // message row and its conversation's row.
            SqliteRelayStore store(folder.filePath(QStringLiteral("rows.db")).toStdString());
            const auto clients = makeClients(1, postsPerRun);
            const std::string conversation(400, 'c');
            const auto start = SteadyClock::now();
            int sequence = 0;
            for (const auto& body : clients[0].bodies) {
                store.makeDurable(store.apply({{"direct", "m/" + std::to_string(++sequence), body},
                                               {"direct", "c/conversation", conversation + std::to_string(sequence)}}));
            }
            sqlite = postsPerRun / std::chrono::duration<double>(SteadyClock::now() - start).count();
        }
    }
    // Posts that got no answer or not a 201, in the baselines and with the store.
    state.counters["failed_posts_baselines"] = double(failures);
    state.counters["failed_posts_store"] = double(storeFailures);
    state.counters["store_posts_s"] = stored;
    state.counters["nostore_posts_s"] = memory;
    state.counters["http_nothing_posts_s"] = nothing;
    state.counters["sqlite_rows_s"] = sqlite;
    state.counters["store_vs_nostore"] = stored / memory;
}
BENCHMARK(BM_PostsPerSecond)->Arg(1)->Arg(10)->Arg(50)->Iterations(1)->Unit(benchmark::kMillisecond);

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

void BM_RestartWith100000Messages(benchmark::State& state)
{
    QTemporaryDir folder;
    const std::string database = folder.filePath(QStringLiteral("state.db")).toStdString();
    const std::string legacy = folder.filePath(QStringLiteral("state.json")).toStdString();
    // Filled by imports of 10,000 posts each: ten conversations with Bob.
    for (int chunk = 0; chunk < 10; ++chunk) {
        writeLegacyState(legacy, makeClients(1, 10'000));
        LoopbackRelay relay(programOptions(database));
    }
    QTemporaryDir emptyFolder;
    double restart = 0, empty = 0, memory = 0, emptyMemory = 0;
    for (auto _ : state) {
        {
            const long before = bench::resetPeak();
            const auto start = SteadyClock::now();
            LoopbackRelay relay(programOptions(emptyFolder.filePath(QStringLiteral("state.db")).toStdString()));
            empty = std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
            emptyMemory = double(bench::statusKiB("VmRSS") - before) / 1024.0;
        }
        {
            const long before = bench::resetPeak();
            const auto start = SteadyClock::now();
            LoopbackRelay relay(programOptions(database));
            restart = std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
            memory = double(bench::statusKiB("VmRSS") - before) / 1024.0;
        }
    }
    state.counters["restart_ms"] = restart;
    state.counters["empty_start_ms"] = empty;
    state.counters["rss_MiB"] = memory;
    state.counters["empty_rss_MiB"] = emptyMemory;
    state.counters["database_MiB"] = double(fileSize(QString::fromStdString(database))) / (1024.0 * 1024.0);
}
BENCHMARK(BM_RestartWith100000Messages)->Iterations(1)->Unit(benchmark::kMillisecond);

// Two clients that read without changing anything: their inbox, their conversation and their
// mutes, 300 times each; the bytes written to storage meanwhile, beside those of one post.
void BM_IdlePollsWrite(benchmark::State& state)
{
    QTemporaryDir folder;
    const QString database = folder.filePath(QStringLiteral("state.db"));
    LoopbackRelay relay(programOptions(database.toStdString()));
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
    // The first read of each inbox numbers the messages there: a change, kept like any other.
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

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks<QCoreApplication>(argc, argv);
}
