// The application's resident memory after an hour of use, beside its figure after the first
// minute of the same run. Alice's and Bob's applications run in this process, each composed as the
// entry point does (DesktopServices, the application object, its QML window drawn offscreen), on
// the loopback relay; their shared manual clock covers the hour in the script's steps. The hour:
// 500 messages, Alice's and Bob's in turn, 20 pictures and 5 files dropped on Alice's composer and
// sent, and 3 audio calls answered and hung up, spread evenly. The figure is the process's resident
// set (both applications and the relay), split into private memory, mapped files and shared
// memory, read as the application runs (nothing is trimmed first); what grows between the first
// minute and the end is what an hour of use keeps. Part of that growth is the loopback relay's own:
// it keeps every message and attachment, and a record of every request for the tests.

#include <benchmark/benchmark.h>

#include "BenchmarkMain.h"
#include "ResidentMemory.h"
#include "ShownConversation.h"
#include "ZelvoChat/Calls/VideoCallModel.h"
#include "ZelvoChat/DirectScreen/DirectPaneSendSheet.h"
#include "support/EncodedImage.h"
#include "support/QuickItems.h"
#include "support/RelaySeeding.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

using namespace parlume;
using namespace parlume::testing;
using namespace std::chrono_literals;

namespace {

constexpr int messageCount = 500;
constexpr int pictureCount = 20;
constexpr int fileCount = 5;
constexpr int callCount = 3;
constexpr auto hour = 3600s;

class Hour {
public:
    Hour()
    {
        enrolAsFriends(relay_, relay_.address(), a_, b_);
        alices_ = bench::showingConversation(relay_, clock_, a_, b_);
        bobs_ = bench::showingConversation(relay_, clock_, b_, a_);
    }

    // Runs the scripted hour; `afterMinute` is called once the first minute is over. False when a
    // step never showed on the other side.
    bool run(const std::function<void()>& afterMinute)
    {
        if (!alices_ || !bobs_) return false;
        enum class Step {
            message,
            file,
            call
        };
        // Pictures, files and calls fall at even places among the messages.
        const int steps = messageCount + pictureCount + fileCount + callCount;
        std::vector<Step> script(steps, Step::message);
        for (int file = 0; file < pictureCount + fileCount; ++file)
            script[file * steps / (pictureCount + fileCount) + 3] = Step::file;
        for (int call = 0; call < callCount; ++call)
            script[call * steps / callCount + steps / callCount / 2] = Step::call;
        const auto each = std::chrono::duration_cast<std::chrono::milliseconds>(hour) / steps;
        bool minuteTaken = false;
        const auto started = clock_.now();
        int files = 0;
        for (int index = 0; index < steps; ++index) {
            bool reached = true;
            switch (script[index]) {
            case Step::message:
                reached = message(index);
                break;
            case Step::file:
                reached = sendFile(files++);
                break;
            case Step::call:
                reached = call();
                break;
            }
            if (!reached) return false;
            advance(each);
            if (!minuteTaken && clock_.now() - started >= 60s) {
                minuteTaken = true;
                afterMinute();
            }
        }
        return true;
    }

private:
    // The clock moves on by `span`, in steps that leave the applications the time to do what falls due.
    void advance(std::chrono::milliseconds span)
    {
        for (auto passed = 0ms; passed < span; passed += 500ms) {
            clock_.advance(500ms);
            drainEvents(2);
        }
        relayClock_.advance(relay_, std::chrono::duration_cast<std::chrono::seconds>(span).count());
        (void)alices_->window().grabWindow();
        (void)bobs_->window().grabWindow();
    }

    bool until(const std::function<bool()>& condition)
    {
        return processEventsUntil(
            [&] {
                clock_.advance(100ms);
                return condition();
            },
            30s);
    }

    // One text, from Alice and from Bob in turn, until the other pane has it.
    bool message(int event)
    {
        DesktopProfile& from = event % 2 ? *bobs_ : *alices_;
        DesktopProfile& to = event % 2 ? *alices_ : *bobs_;
        zelvo::DirectPaneModel& pane = *from.app().directPane();
        const qsizetype before = to.app().directPane()->messages().size();
        pane.setDraft(QStringLiteral("Message %1 : on se retrouve à la gare vers midi ?").arg(event));
        pane.send();
        return until([&] { return to.app().directPane()->messages().size() > before; });
    }

    // A picture (then, past the pictures, a document) dropped on Alice's composer and sent.
    bool sendFile(int index)
    {
        const bool picture = index < pictureCount;
        const QString path = folder_.filePath(picture ? QStringLiteral("photo-%1.jpg").arg(index)
                                                      : QStringLiteral("notes-%1.pdf").arg(index));
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly)) return false;
        out.write(picture ? encodedImage(1600 + index, 1200, "jpeg", QColor::fromHsv(index * 17 % 360, 160, 200))
                          : QByteArray(300'000 + index, 'x').prepend("%PDF-1.4\n"));
        out.close();
        zelvo::DirectPaneModel& pane = *alices_->app().directPane();
        const qsizetype before = bobs_->app().directPane()->messages().size();
        runTask(pane.sendSheet()->attachDroppedFiles({QUrl::fromLocalFile(path)}));
        pane.send();
        return until([&] { return bobs_->app().directPane()->messages().size() > before; });
    }

    // Alice calls Bob, who answers without the camera; both talk a while, and Alice hangs up.
    bool call()
    {
        zelvo::VideoCallModel& alicesCall = alices_->root().context().video;
        zelvo::VideoCallModel& bobsCall = bobs_->root().context().video;
        if (!until([&] { return clickOn(*alices_, QStringLiteral("Appel audio")); })) return false;
        if (!until([&] { return bobsCall.sounds().ringing(); })) return false;
        if (!until([&] { return clickOn(*bobs_, QStringLiteral("Répondre sans caméra")); })) return false;
        if (!until([&] { return bobsCall.context().room && alicesCall.context().room; })) return false;
        advance(60s);
        if (!clickOn(*alices_, QStringLiteral("Raccrocher"))) return false;
        return until([&] { return !alicesCall.context().activeCallID() && !bobsCall.context().activeCallID(); });
    }

    static bool clickOn(DesktopProfile& profile, const QString& text)
    {
        QQuickItem* found = clickable(&profile.window(), text);
        return found && found->isEnabled() && QMetaObject::invokeMethod(found, "clicked");
    }

    SetRelayClock relayClock_;
    Relay relay_{Relay::Options{.clock = relayClock_.reader()}};
    const TestDevice a_ = alice();
    const TestDevice b_ = bob();
    ManualClock clock_;
    QTemporaryDir folder_;
    std::unique_ptr<DesktopProfile> alices_;
    std::unique_ptr<DesktopProfile> bobs_;
};

struct Resident {
    double total = 0;
    // Of which: the heap and other private memory, the mapped files, the shared memory.
    double anonymous = 0;
    double files = 0;
    double shared = 0;
};

// As the application runs: what its allocator did not hand back on its own stays counted.
Resident resident()
{
    const auto mib = [](const char* field) { return double(bench::statusKiB(field)) / 1024.0; };
    return {mib("VmRSS"), mib("RssAnon"), mib("RssFile"), mib("RssShmem")};
}

void BM_ResidentMemoryAfterAnHour(benchmark::State& state)
{
    for (auto _ : state) {
        Hour hour;
        Resident afterMinute;
        if (!hour.run([&] { afterMinute = resident(); })) {
            state.SkipWithError("a step of the hour never reached the other side");
            return;
        }
        const Resident afterHour = resident();
        state.counters["after_minute_MiB"] = afterMinute.total;
        state.counters["after_hour_MiB"] = afterHour.total;
        std::printf("resident memory of both applications and the relay: %.0f MiB after the hour (private %.0f, "
                    "files %.0f, shared %.0f); baseline after the first minute: %.0f MiB (private %.0f, files %.0f, "
                    "shared %.0f); grew %.0f MiB\n",
                    afterHour.total, afterHour.anonymous, afterHour.files, afterHour.shared, afterMinute.total,
                    afterMinute.anonymous, afterMinute.files, afterMinute.shared, afterHour.total - afterMinute.total);
    }
}
BENCHMARK(BM_ResidentMemoryAfterAnHour)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    return parlume::bench::runWindowBenchmarks(argc, argv, parlume::bench::WindowsDrawn::offscreen);
}
