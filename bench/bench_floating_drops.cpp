// The floating video's window drops, each case beside a baseline timed in the same loop, and its
// target:
//   - one read of the desktop's window list with 100 windows: 1 ms (baseline: the same windows
//     asked one round trip each). It needs an X display (xvfb-run); the program stands in for the
//     window manager by naming its own 100 windows in the root's stacking list;
//   - a press inside a screen, away from the strips along its panels' edges, decided: 50 µs, with
//     no question to the window server (the counter "questions", which must be 0; baseline: a
//     press 60 points above the bottom edge, which asks the window list once).

#include <benchmark/benchmark.h>

#include "BenchmarkMain.h"
#include "ZelvoChat/Calls/FloatingDockPress.h"
#include "ZelvoChat/Platform/DesktopWindowList.h"
#include "support/DesktopWindowFakes.h"

#include <xcb/xcb.h>

#include <QGuiApplication>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

using Clock = std::chrono::steady_clock;
using namespace zelvo;

namespace {

xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t found = reply ? reply->atom : XCB_ATOM_NONE;
    std::free(reply);
    return found;
}

// 100 ordinary windows of this process, mapped and named in the root's stacking list, for as long
// as it lives.
class HundredWindows {
public:
    HundredWindows()
    {
        if (!std::getenv("DISPLAY")) return;
        c_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c_)) return;
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        root_ = screen->root;
        stacking_ = atom(c_, "_NET_CLIENT_LIST_STACKING");
        const xcb_atom_t pid = atom(c_, "_NET_WM_PID");
        const xcb_atom_t type = atom(c_, "_NET_WM_WINDOW_TYPE");
        const xcb_atom_t normal = atom(c_, "_NET_WM_WINDOW_TYPE_NORMAL");
        const std::uint32_t process = static_cast<std::uint32_t>(QCoreApplication::applicationPid());
        for (int i = 0; i < 100; ++i) {
            const xcb_window_t window = xcb_generate_id(c_);
            xcb_create_window(c_, XCB_COPY_FROM_PARENT, window, root_, static_cast<std::int16_t>(10 * i),
                              static_cast<std::int16_t>(5 * i), 400, 300, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                              screen->root_visual, 0, nullptr);
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window, pid, XCB_ATOM_CARDINAL, 32, 1, &process);
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window, type, XCB_ATOM_ATOM, 32, 1, &normal);
            xcb_map_window(c_, window);
            windows_.push_back(window);
        }
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, root_, stacking_, XCB_ATOM_WINDOW, 32,
                            static_cast<std::uint32_t>(windows_.size()), windows_.data());
        xcb_aux_sync();
    }
    ~HundredWindows()
    {
        if (!c_) return;
        xcb_delete_property(c_, root_, stacking_);
        xcb_disconnect(c_);
    }
    bool shown() const { return !windows_.empty(); }
    const std::vector<xcb_window_t>& windows() const { return windows_; }

private:
    void xcb_aux_sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }
    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_atom_t stacking_ = XCB_ATOM_NONE;
    std::vector<xcb_window_t> windows_;
};

void BM_WindowListOf100(benchmark::State& state)
{
    HundredWindows shown;
    const std::shared_ptr<DesktopWindowList> desktop = desktopWindowList();
    if (!shown.shown() || !desktop) {
        state.SkipWithError("no X display");
        return;
    }
    parlume::bench::PairedTimes times;
    std::size_t listed = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        listed = desktop->stacking().size();
        const auto measured = Clock::now() - start;
        const auto baselineStart = Clock::now();
        std::size_t asked = 0;
        for (const xcb_window_t window : shown.windows())
            asked += desktop->window(window).has_value();
        benchmark::DoNotOptimize(asked);
        times.add(measured, Clock::now() - baselineStart);
    }
    if (listed != 100) state.SkipWithError("the list missed windows");
    times.report(state, 1e-3);
}

void BM_PressAwayFromThePanels(benchmark::State& state)
{
    auto desktop = std::make_shared<zelvo::testing::FakeDesktop>();
    for (std::uint32_t i = 0; i < 100; ++i)
        desktop->windows.push_back({i + 1, 7, QRectF(10.0 * i, 5.0 * i, 400, 300), true, false});
    desktop->windows.push_back({500, 8, QRectF(0, 835, 1440, 40), false, true});
    parlume::ManualClock clock;
    FloatingDockPress press(
        desktop,
        [] {
            return std::vector<DockScreen>{{QRectF(0, 0, 1440, 875), QRectF(0, 0, 1440, 835)}};
        },
        clock);
    constexpr int block = 1000;
    parlume::bench::PairedTimes times;
    int questions = 0;
    for (auto _ : state) {
        const int before = desktop->stackingAsked;
        const auto start = Clock::now();
        for (int i = 0; i < block; ++i)
            press.mouseDown(QPointF(700, 400));
        const auto measured = Clock::now() - start;
        questions += desktop->stackingAsked - before;
        const auto baselineStart = Clock::now();
        for (int i = 0; i < block; ++i)
            press.mouseDown(QPointF(700, 815));
        times.add(measured / block, (Clock::now() - baselineStart) / block);
    }
    state.counters["questions"] = questions;
    if (questions != 0) state.SkipWithError("a press away from the panels asked the window server");
    times.report(state, 1e-3);
}

} // namespace

BENCHMARK(BM_WindowListOf100)->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_PressAwayFromThePanels)->Unit(benchmark::kMicrosecond)->Iterations(50);

int main(int argc, char** argv)
{
    return runPairedBenchmarks<QGuiApplication>(
        argc, argv,
        {{"window list of 100 windows", "BM_WindowListOf100", 1},
         {"press away from the panels decided", "BM_PressAwayFromThePanels", 0.05}});
}
