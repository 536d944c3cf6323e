// Return pressed in the sender's composer to the bubble painted in the peer's window, in a
// conversation of 10,000 messages beside the same in one of 10. Each conversation is a pair of
// applications in this process, composed as the entry point does (DesktopServices, the application
// object, its QML window), on a loopback relay of its own; both ends hold the conversation's
// history from the start, as they would from their archives, and show it. A step: Alice's text is
// typed in her composer, Return pressed there, and the time runs until the first frame Bob's window
// swaps after his transcript got the message (and, beside it, the same in Alice's window for her
// own bubble, from the preview of her send). The two pairs are taken in turns. Target: the long
// conversation's p99 <= 30 ms, as close to the short one's as can be. Run it under Xvfb (xvfb-run)
// for the desktop's frames; elsewhere it renders offscreen.

#include <benchmark/benchmark.h>

#include "BenchmarkMain.h"
#include "PairedTimes.h"
#include "ShownConversation.h"
#include "support/QuickItems.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

using namespace parlume;
using namespace parlume::testing;
using namespace std::chrono_literals;

namespace {

// Alice and Bob on a relay of their own, each application showing their conversation of `count`
// messages.
class Pair {
public:
    explicit Pair(int count)
    {
        enrolAsFriends(relay_, relay_.address(), a_, b_);
        alices_ = bench::showingConversation(relay_, clock_, a_, b_,
                                             bench::conversationHistory(a_, b_, a_, count, relay_.now()));
        bobs_ = bench::showingConversation(relay_, clock_, b_, a_,
                                           bench::conversationHistory(a_, b_, b_, count, relay_.now()));
        if (!alices_ || !bobs_) return;
        drainEvents(5);
        const auto found = drawnNamed(alices_->window(), QStringLiteral("composer"));
        composer_ = found.empty() ? nullptr : found.front();
    }

    bool ready() const { return composer_ != nullptr; }

    // From Return, in ms: to each window's frame, and to each transcript's change before it.
    struct Times {
        double peer = 0;
        double own = 0;
        double peerModel = 0;
        double ownModel = 0;
    };

    // Types `text` in Alice's composer and presses Return: the time to Bob's frame with it, and to
    // Alice's. None when it never reached one of them.
    std::optional<Times> send(const QString& text)
    {
        // The pairs' windows take the focus in turns, as the user's one window has it.
        alices_->window().requestActivate();
        if (!processEventsUntil([&] { return alices_->window().isActive(); })) return std::nullopt;
        composer_->forceActiveFocus();
        composer_->setProperty("text", text);
        drainEvents(2);
        Arrival peer(*bobs_, a_, text), own(*alices_, b_, text);
        QElapsedTimer timer;
        timer.start();
        peer.timer = own.timer = &timer;
        QTest::keyClick(&alices_->window(), Qt::Key_Return);
        const bool reached = processEventsUntil([&] { return peer.swapped >= 0 && own.swapped >= 0; }, 10s);
        if (!reached) return std::nullopt;
        return Times{peer.swapped / 1e6, own.swapped / 1e6, peer.changedAt / 1e6, own.changedAt / 1e6};
    }

private:
    // Waits for `text` in `profile`'s transcript with `contact`, then for the first frame its
    // window swaps after it (a frame whose synchronisation began once the message was in).
    struct Arrival {
        Arrival(DesktopProfile& profile, const TestDevice& contact, const QString& text) : window(profile.window())
        {
            zelvo::ConversationModel* model = profile.directory().conversationModels().model(contact.contact()).get();
            // The sender's bubble shows first from the preview of its send, before the relay has it.
            const auto arrived = [this, model, text] {
                if (changed) return;
                const auto& previews = model->state().outgoingText;
                const bool previewed = std::ranges::any_of(
                    previews, [&](const zelvo::OutgoingTextPreview& p) { return p.message.content.text == text; });
                if (!previewed &&
                    (model->state().messages.empty() || model->state().messages.back().content.text != text))
                    return;
                changedAt = double(timer->nsecsElapsed());
                changed = true;
            };
            connections.push_back(
                QObject::connect(model, &zelvo::ConversationModel::messagesChanged, &window, arrived));
            connections.push_back(
                QObject::connect(model, &zelvo::ConversationModel::outgoingTextChanged, &window, arrived));
            connections.push_back(QObject::connect(
                &window, &QQuickWindow::beforeSynchronizing, &window,
                [this] {
                    if (changed) synced = true;
                },
                Qt::DirectConnection));
            connections.push_back(QObject::connect(
                &window, &QQuickWindow::frameSwapped, &window,
                [this] {
                    if (synced && swapped < 0) swapped = double(timer->nsecsElapsed());
                },
                Qt::DirectConnection));
        }
        ~Arrival()
        {
            for (const auto& connection : connections)
                QObject::disconnect(connection);
        }
        QQuickWindow& window;
        QElapsedTimer* timer = nullptr;
        std::atomic<bool> changed = false;
        double changedAt = 0;
        std::atomic<bool> synced = false;
        std::atomic<double> swapped = -1;
        std::vector<QMetaObject::Connection> connections;
    };

    Relay relay_;
    const TestDevice a_ = alice();
    const TestDevice b_ = bob();
    ManualClock clock_;
    std::unique_ptr<DesktopProfile> alices_;
    std::unique_ptr<DesktopProfile> bobs_;
    QQuickItem* composer_ = nullptr;
};

void BM_ReturnToPeerIn10000BesideIn10(benchmark::State& state)
{
    Pair longPair(10'000), shortPair(10);
    if (!longPair.ready() || !shortPair.ready()) {
        state.SkipWithError("a pair did not show its conversation with the composer");
        return;
    }
    // Per conversation: the peer's frame, the own frame, the peer's transcript, the own transcript,
    // and from each transcript to its frame.
    std::vector<double> times[2][6];
    int number = 0;
    for (auto _ : state) {
        ++number;
        const QString text = QStringLiteral("Nouveau message %1").arg(number);
        int which = 0;
        for (Pair* pair : {&longPair, &shortPair}) {
            const auto step = pair->send(text);
            if (!step) {
                state.SkipWithError("a message never reached both windows");
                return;
            }
            std::vector<double>* into = times[which++];
            into[0].push_back(step->peer);
            into[1].push_back(step->own);
            into[2].push_back(step->peerModel);
            into[3].push_back(step->ownModel);
            into[4].push_back(step->peer - step->peerModel);
            into[5].push_back(step->own - step->ownModel);
        }
    }
    using bench::PairedTimes;
    const auto p99 = [&](int pair, int figure) { return PairedTimes::quantile(times[pair][figure], 0.99); };
    const auto median = [&](int pair, int figure) { return PairedTimes::quantile(times[pair][figure], 0.5); };
    state.counters["p99_ms"] = p99(0, 0);
    state.counters["median_ms"] = median(0, 0);
    state.counters["baseline_p99_ms"] = p99(1, 0);
    state.counters["baseline_median_ms"] = median(1, 0);
    std::printf("Return -> peer's window: p99 %.1f ms (median %.1f) in 10,000 messages beside p99 %.1f ms (median "
                "%.1f) in 10 (target p99 <= 30 ms: %s)\n",
                p99(0, 0), median(0, 0), p99(1, 0), median(1, 0), p99(0, 0) <= 30 ? "met" : "MISSED");
    std::printf("Return -> own window:    p99 %.1f ms (median %.1f) beside p99 %.1f ms (median %.1f)\n", p99(0, 1),
                median(0, 1), p99(1, 1), median(1, 1));
    std::printf("of which to the transcripts (median): peer's %.1f ms beside %.1f ms, own %.1f ms beside %.1f ms\n",
                median(0, 2), median(1, 2), median(0, 3), median(1, 3));
    std::printf("and from the transcript to its frame (median, p99): peer's %.1f, %.1f ms beside %.1f, %.1f ms; own "
                "%.1f, %.1f ms beside %.1f, %.1f ms\n",
                median(0, 4), p99(0, 4), median(1, 4), p99(1, 4), median(0, 5), p99(0, 5), median(1, 5), p99(1, 5));
    std::fflush(stdout);
}
BENCHMARK(BM_ReturnToPeerIn10000BesideIn10)->Iterations(100)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return parlume::bench::runWindowBenchmarks(argc, argv);
}
