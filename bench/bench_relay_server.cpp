// The relay's HTTP layer under devices that each hold an event stream and a held poll, as the
// application does, beside a baseline measured in the same run: the same server (HttpServer)
// answering the same sizes at once, with no work behind it.
//
// - posts/s with 10, 50 and 200 such devices, which read and confirm their mailboxes as they are
//   told of deposits (target: at least half the baseline's);
// - post → announcement on the recipient's stream, p99 at 200 devices (target: 50 ms or less);
// - the relay's CPU while 200 streams stay open and idle (target: 1 % of a core or less);
// - the read of a post's body, beside the JSON library's own parser (no target: where the time of
//   a post goes);
// - 10,000 devices each with an event stream and a held poll (as many as the relay's descriptors
//   allow, the clients' ends in helper processes): the resident memory they take (target: 1 GB or
//   less) and post → announcement p99 among them (target: 50 ms or less), beside the same post's
//   answer from the idle server;
// - 1,000 clients that ask for a 6 MiB attachment and never read: the resident memory they take
//   (target: under 200 MB) and another client's posts' p99 meanwhile (target: under 100 ms),
//   beside the same posts with none of them connected.

#include <benchmark/benchmark.h>

#include "BenchmarkMain.h"
#include "BusyRelay.h"
#include "ResidentMemory.h"

#include "ParlumeCore/Codec/Json.h"
#include "relay/AttachmentRoutes.h"
#include "relay/HttpServer.h"
#include "relay/Relay.h"
#include "relay/RelayLimits.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/HttpProbe.h"
#include "support/ManualWriteClock.h"
#include "support/RelayAccountSeeding.h"
#include "support/RelaySeeding.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <thread>
#include <vector>

using namespace parlume;
using namespace parlume::testing;
using namespace std::chrono_literals;
using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

using bench::BusyRelay;
using bench::Headers;
using bench::percentile;

constexpr int posters = 4;

std::string text(const QUuid& id)
{
    return bench::uuidString(id);
}

// The baseline: the same server answering every request at once with a body of the relay's size.
struct IdleServer {
    IdleServer()
        : server(
              {},
              [](const HttpRequest&) {
                  return HttpServer::Admission{std::nullopt, 1 << 20};
              },
              [](std::shared_ptr<HttpRequest>, std::shared_ptr<HttpServer::Responder> responder) {
                  HttpResponse response;
                  response.status = 200;
                  response.set_content("{}", "application/json");
                  responder->send(std::move(response));
              })
    {}
    HttpServer server;
};

// Posts from `clients` kept connections for `duration`; posts answered per second.
template <typename MakeBody>
double postsPerSecond(int port, const Headers& headers, std::string target, MakeBody makeBody,
                      std::chrono::milliseconds duration)
{
    std::atomic<long> answered = 0;
    std::atomic<bool> failed = false;
    const auto until = Clock::now() + duration;
    std::vector<std::thread> threads;
    for (int p = 0; p < posters; ++p) {
        threads.emplace_back([&, p] {
            HttpProbe connection(port);
            for (long i = 0; Clock::now() < until; ++i) {
                const std::string body = makeBody(p, i);
                if (!connection.send(HttpProbe::request("POST", target, headers, body))) return void(failed = true);
                const auto answer = connection.readAnswer();
                if (!answer || answer->status != 200) return void(failed = true);
                ++answered;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    if (failed) return -1;
    return double(answered) / std::chrono::duration<double>(duration).count();
}

// The recipients of the posts, as the application reads its private mailbox: each device that
// its stream tells of a deposit receives what waits and confirms it, until nothing is left. On
// `readers` threads, each going round its share of devices 1 to the last, until stop().
class MailboxReaders {
public:
    MailboxReaders(BusyRelay& busy, int readers)
    {
        for (int r = 0; r < readers; ++r)
            threads_.emplace_back([this, &busy, r, readers] { read(busy, r, readers); });
    }
    ~MailboxReaders() { stop(); }

    void stop()
    {
        stopping_ = true;
        for (auto& thread : threads_) {
            if (thread.joinable()) thread.join();
        }
    }
    bool failed() const { return failed_; }

private:
    void read(BusyRelay& busy, int reader, int readers)
    {
        HttpProbe connection(busy.relay.port());
        std::vector<std::size_t> mine;
        for (std::size_t d = 1 + std::size_t(reader); d < busy.devices.size(); d += std::size_t(readers))
            mine.push_back(d);
        std::vector<std::size_t> seen(busy.devices.size(), 0);
        std::vector<bool> more(busy.devices.size(), false);
        while (!stopping_) {
            for (const std::size_t d : mine) {
                if (!more[d]) {
                    if (!busy.streams[d].readUntil("[\"messages\"]", 5ms, seen[d])) continue;
                    seen[d] = busy.streams[d].received().size();
                }
                bool left = false;
                if (!readPage(connection, busy.devices[d], left)) return void(failed_ = true);
                more[d] = left;
            }
        }
    }

    // Receives one answer's worth and confirms it; false when a request failed. A device with more
    // waiting is visited again at once (its stream had more to say), after the reader's others.
    static bool readPage(HttpProbe& connection, const bench::BusyDevice& device, bool& more)
    {
        const json receive{{"action", "receive"}, {"peer", text(device.id)}};
        if (!connection.send(HttpProbe::request("POST", "/v1/private-messages", device.headers, receive.dump())))
            return false;
        const auto answer = connection.readAnswer();
        if (!answer || answer->status != 200) return false;
        const json waiting = json::parse(answer->body);
        more = false;
        if (waiting.empty()) return true;
        json ids = json::array();
        for (const json& message : waiting)
            ids.push_back(message.at("id"));
        const json confirm{{"action", "confirm"}, {"peer", text(device.id)}, {"ids", ids}};
        if (!connection.send(HttpProbe::request("POST", "/v1/private-messages", device.headers, confirm.dump())))
            return false;
        const auto confirmed = connection.readAnswer();
        more = true;
        return confirmed && confirmed->status == 200;
    }

    std::vector<std::thread> threads_;
    std::atomic<bool> stopping_ = false;
    std::atomic<bool> failed_ = false;
};

// Posts from 4 kept connections of device 0 to the private mailboxes of the others, which read and
// confirm what they are told of as it comes (the mailbox holds a bounded backlog, as a real one
// must), beside the idle server answering the same posts.
void BM_PostsWithDevicesHoldingStreamsAndPolls(benchmark::State& state)
{
    const int count = int(state.range(0));
    BusyRelay busy(count);
    IdleServer idle;
    const std::string sample = busy.post(0, 1);
    double relayRate = 0, baseRate = 0;
    bool readersFailed = false;
    for (auto _ : state) {
        baseRate = postsPerSecond(
            idle.server.port(), busy.devices[0].headers, "/v1/private-messages", [&](int, long) { return sample; }, 2s);
        // The bodies are made before the clock starts, as the baseline's is: what is timed is the
        // relay's work, not the clients' making of envelopes. Each poster goes round its own.
        constexpr long bodiesPerPoster = 256;
        std::vector<std::vector<std::string>> bodies(posters);
        for (int p = 0; p < posters; ++p) {
            for (long i = 0; i < bodiesPerPoster; ++i)
                bodies[p].push_back(busy.post(0, 1 + std::size_t(p * 7 + i) % std::size_t(count - 1)));
        }
        MailboxReaders readers(busy, posters);
        relayRate = postsPerSecond(
            busy.relay.port(), busy.devices[0].headers, "/v1/private-messages",
            [&](int p, long i) { return bodies[p][std::size_t(i % bodiesPerPoster)]; }, 2s);
        readers.stop();
        readersFailed = readers.failed();
    }
    if (relayRate < 0 || baseRate < 0) state.SkipWithError("a post was not answered");
    if (readersFailed) state.SkipWithError("a device could not read its mailbox");
    state.counters["relay_posts_per_s"] = relayRate;
    state.counters["baseline_posts_per_s"] = baseRate;
    state.counters["ratio"] = relayRate / baseRate;
    state.SetLabel("target: ratio >= 0.5");
}
BENCHMARK(BM_PostsWithDevicesHoldingStreamsAndPolls)
    ->Arg(10)
    ->Arg(50)
    ->Arg(200)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The relay's read of one such post's body, beside the JSON library's own parser reading the same
// bodies in the same run: the part of a post's work that grows with the envelope's size.
void BM_PostBodyRead(benchmark::State& state)
{
    BusyRelay busy(2);
    std::vector<std::string> bodies;
    for (int i = 0; i < 64; ++i)
        bodies.push_back(busy.post(0, 1));
    const auto microsecondsPerBody = [&](auto read) {
        constexpr int rounds = 200;
        const auto start = Clock::now();
        for (int r = 0; r < rounds; ++r) {
            for (const auto& body : bodies)
                benchmark::DoNotOptimize(read(QByteArrayView(body.data(), qsizetype(body.size()))));
        }
        return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / (rounds * bodies.size());
    };
    double relay = 0, base = 0;
    for (auto _ : state) {
        base = microsecondsPerBody([](QByteArrayView text) { return parseJsonWithLibrary(text); });
        relay = microsecondsPerBody([](QByteArrayView text) { return parseJson(text); });
    }
    state.counters["relay_us_per_body"] = relay;
    state.counters["library_us_per_body"] = base;
    state.counters["ratio"] = relay / base;
}
BENCHMARK(BM_PostBodyRead)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PostToAnnouncementAt200Devices(benchmark::State& state)
{
    BusyRelay busy(200);
    IdleServer idle;
    std::vector<double> relay, base;
    HttpProbe poster(busy.relay.port());
    HttpProbe basePoster(idle.server.port());
    bool failed = false;
    for (auto _ : state) {
        for (std::size_t i = 0; i < 400; ++i) {
            const std::size_t to = 1 + i % (busy.devices.size() - 1);
            const std::string body = busy.post(0, to);
            const std::string line = "[\"messages\"]";
            const std::size_t seen = busy.streams[to].received().size();
            auto start = Clock::now();
            poster.send(HttpProbe::request("POST", "/v1/private-messages", busy.devices[0].headers, body));
            // The announcement after what the stream had before.
            if (!busy.streams[to].readUntil(line, 5s, seen)) failed = true;
            relay.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            if (!poster.readAnswer()) failed = true;

            start = Clock::now();
            basePoster.send(HttpProbe::request("POST", "/v1/private-messages", busy.devices[0].headers, body));
            if (!basePoster.readAnswer()) failed = true;
            base.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
    }
    if (failed) state.SkipWithError("an announcement or an answer never came");
    state.counters["relay_p99_ms"] = percentile(relay, 0.99);
    state.counters["relay_p50_ms"] = percentile(relay, 0.5);
    state.counters["baseline_answer_p99_ms"] = percentile(base, 0.99);
    state.SetLabel("target: relay_p99_ms <= 50");
}
BENCHMARK(BM_PostToAnnouncementAt200Devices)->Iterations(1)->Unit(benchmark::kMillisecond);

double processCpuMilliseconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// The process's share of a core over `duration` of doing nothing.
double idleCorePercent(std::chrono::milliseconds duration)
{
    const double cpu = processCpuMilliseconds();
    std::this_thread::sleep_for(duration);
    return (processCpuMilliseconds() - cpu) / double(duration.count()) * 100.0;
}

void BM_IdleCpuWith200OpenStreams(benchmark::State& state)
{
    double relay = 0, base = 0;
    for (auto _ : state) {
        {
            IdleServer idle;
            base = idleCorePercent(3s);
        }
        BusyRelay busy(200);
        relay = idleCorePercent(3s);
    }
    state.counters["relay_core_percent"] = relay;
    state.counters["baseline_core_percent"] = base;
    state.SetLabel("target: relay_core_percent <= 1");
}
BENCHMARK(BM_IdleCpuWith200OpenStreams)->Iterations(1)->Unit(benchmark::kMillisecond);

// Post → announcement among `busy`'s devices, from device 0 to the others in turn.
std::vector<double> announcementTimes(BusyRelay& busy, std::size_t posts, bool& failed)
{
    std::vector<std::string> bodies;
    const auto recipient = [&](std::size_t i) { return 1 + i % (busy.devices.size() - 1); };
    for (std::size_t i = 0; i < posts; ++i)
        bodies.push_back(busy.post(0, recipient(i)));
    return busy.announcementTimes(bodies, 0, "/v1/private-messages", recipient, failed);
}

// The idle server's answer to the same posts, one at a time.
std::vector<double> idleAnswerTimes(const BusyRelay& busy, std::size_t posts, bool& failed)
{
    IdleServer idle;
    HttpProbe poster(idle.server.port());
    std::vector<double> times;
    const std::string body = busy.post(0, 1);
    for (std::size_t i = 0; i < posts; ++i) {
        const auto start = Clock::now();
        poster.send(HttpProbe::request("POST", "/v1/private-messages", busy.devices[0].headers, body));
        if (!poster.readAnswer()) failed = true;
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return times;
}

// The token of the `index`-th device that a helper process holds.
std::string heldToken(int index)
{
    std::string token = "held" + std::to_string(index) + "_";
    token.resize(43, 'y');
    return token;
}

// A helper process (this program run with --hold-devices PORT FIRST COUNT): devices FIRST to
// FIRST + COUNT - 1 open their event streams and hold an inbox poll on the relay at PORT, "ready"
// is written on the standard output, and they stay until the standard input ends. The relay's
// process then holds only its own end of each connection.
int holdDevices(int port, int first, int count)
{
    std::vector<HttpProbe> streams, polls;
    for (int i = first; i < first + count; ++i) {
        const Headers headers{{"Authorization", "Bearer " + heldToken(i)}};
        // Past the relay's bound on one address's connections, from the next one.
        const int source = 2 + i / 1500;
        streams.emplace_back(port, source);
        if (!streams.back().send(HttpProbe::request("GET", "/v1/events", headers)) ||
            !streams.back().readUntil("[\"ready\"]"))
            return 1;
        polls.emplace_back(port, source);
        if (!polls.back().send(HttpProbe::request("GET", "/v1/inbox?after=0&changed=0&wait=1", headers))) return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    return 0;
}

// 10,000 devices, each with its event stream and a held poll, as many as the relay's descriptors
// allow: the devices are held by helper processes, but for the few that this process posts to and
// listens on. The relay's resident memory (this process's, the helpers apart) and post ->
// announcement among the devices here, beside the idle server's answer.
void BM_TenThousandDevicesWithStreamsAndPolls(benchmark::State& state)
{
    constexpr int measured = 50;
    constexpr int helpers = 2;
    // Two descriptors of the relay per device, two more here for each measured one, and a
    // reserve: this machine gives a process 20,000, which leaves a little under 10,000 devices.
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    const int devices = int(std::min<rlim_t>(10'000, (files.rlim_cur - 2 * measured - 256) / 2));
    const int held = devices - measured;
    double residentMiB = 0, relayP99 = 0, idleP99 = 0;
    bool failed = false;
    for (auto _ : state) {
        const long before = bench::resetPeak();
        BusyRelay busy(measured);
        for (int i = 0; i < held; ++i) {
            RelayConfiguration configuration;
            configuration.deviceID = QUuid::createUuid().toString(QUuid::WithoutBraces);
            configuration.token = QString::fromStdString(heldToken(i));
            configuration.address = busy.relay.address();
            RelayAccountSeeding(busy.relay).addDevice(configuration);
        }
        std::vector<std::unique_ptr<QProcess>> holders;
        for (int h = 0; h < helpers; ++h) {
            const int first = h * held / helpers, count = (h + 1) * held / helpers - first;
            auto holder = std::make_unique<QProcess>();
            holder->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            holder->start(QCoreApplication::applicationFilePath(),
                          {QStringLiteral("--hold-devices"), QString::number(busy.relay.port()), QString::number(first),
                           QString::number(count)});
            holders.push_back(std::move(holder));
        }
        for (const auto& holder : holders) {
            while (!holder->canReadLine() && holder->state() != QProcess::NotRunning)
                holder->waitForReadyRead(1000);
            if (holder->readLine().trimmed() != "ready") failed = true;
        }
        residentMiB = double(bench::statusKiB("VmRSS") - before) / 1024.0;
        state.counters["open_connections"] = double(RelayAccountSeeding(busy.relay).openConnections());
        relayP99 = percentile(announcementTimes(busy, 300, failed), 0.99);
        idleP99 = percentile(idleAnswerTimes(busy, 300, failed), 0.99);
        for (const auto& holder : holders) {
            holder->closeWriteChannel();
            holder->waitForFinished(60'000);
        }
    }
    if (failed) state.SkipWithError("a device could not connect, or an announcement or an answer never came");
    state.counters["devices"] = devices;
    state.counters["resident_mib"] = residentMiB;
    state.counters["relay_p99_ms"] = relayP99;
    state.counters["baseline_answer_p99_ms"] = idleP99;
    state.SetLabel("target at 10,000 devices: resident_mib <= 1024, relay_p99_ms <= 50");
}
BENCHMARK(BM_TenThousandDevicesWithStreamsAndPolls)->Iterations(1)->Unit(benchmark::kMillisecond);

// 1,000 clients that ask for a 6 MiB attachment and never read: the resident memory they take and
// another client's posts' p99 meanwhile, beside the same posts with none of them connected; then
// the write time passes on the relay's clock (moved here, not waited for): the time until the
// relay has let them all go, and the resident memory left once they are.
void BM_ClientsThatNeverReadALargeAttachment(benchmark::State& state)
{
    double residentMiB = 0, withP99 = 0, withoutP99 = 0, closedMs = 0, afterMiB = 0;
    bool failed = false;
    for (auto _ : state) {
        const auto clock = std::make_shared<ManualWriteClock>();
        BusyRelay busy(3, Relay::Options{.writeClock = clock});
        const QUuid message = QUuid::createUuid();
        RelaySeeding(busy.relay)
            .storePart(busy.devices[1].id, RelayScope::peer(busy.devices[2].id), message, 0,
                       QByteArray(6 * 1024 * 1024, 'x'));
        const std::string path =
            "/v1/attachments?id=" + text(message) + "&peer=" + text(busy.devices[1].id) + "&part=0";
        withoutP99 = percentile(announcementTimes(busy, 200, failed), 0.99);
        const std::size_t connectionsBefore = RelayAccountSeeding(busy.relay).openConnections();
        const long before = bench::resetPeak();
        std::vector<HttpProbe> sleepers;
        for (int i = 0; i < 1000; ++i) {
            sleepers.emplace_back(busy.relay.port());
            if (!sleepers.back().send(HttpProbe::request("GET", path, busy.devices[2].headers))) failed = true;
        }
        withP99 = percentile(announcementTimes(busy, 200, failed), 0.99);
        residentMiB = bench::peakAboveMiB(before);
        const auto start = Clock::now();
        clock->advance(limits::writeTime);
        while (RelayAccountSeeding(busy.relay).openConnections() > connectionsBefore && Clock::now() - start < 30s)
            std::this_thread::yield();
        closedMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (RelayAccountSeeding(busy.relay).openConnections() > connectionsBefore) failed = true;
        ::malloc_trim(0);
        afterMiB = double(bench::statusKiB("VmRSS") - before) / 1024.0;
    }
    if (failed) state.SkipWithError("a request was not sent or answered, or a client that never read was kept");
    state.counters["resident_mib"] = residentMiB;
    state.counters["others_p99_ms"] = withP99;
    state.counters["baseline_p99_ms"] = withoutP99;
    state.counters["all_closed_ms"] = closedMs;
    state.counters["resident_after_close_mib"] = afterMiB;
    state.SetLabel("target: resident_mib < 200, others_p99_ms < 100");
}
BENCHMARK(BM_ClientsThatNeverReadALargeAttachment)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (rlimit files{}; getrlimit(RLIMIT_NOFILE, &files) == 0) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    if (argc == 5 && std::string_view(argv[1]) == "--hold-devices")
        return holdDevices(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]));
    return runBenchmarks<QCoreApplication>(argc, argv);
}
