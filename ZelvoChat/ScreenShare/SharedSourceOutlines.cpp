/*
 * Holds the outlines around shared windows and the stop-sharing tab, and signals changed() after
 * updating them. show() clears the last share, then for windows reads their frames at once and
 * starts a poll that reads them again every 180 ms; each round goes through listed(), update() and
 * placeTab(). hide() and the destructor cancel that poll. The tab is placed only while a stop
 * callback is held, and its place is kept as a position from 0 to 1 rather than as a coordinate.
 */
#include "ZelvoChat/ScreenShare/SharedSourceOutlines.h"

#include <chrono>

#include "ParlumeCore/Async/Guarded.h"

namespace zelvo {

using namespace std::chrono_literals;

SharedSourceOutlines::SharedSourceOutlines(parlume::ContinuousClock& clock, Screens screens, WindowFrame windowFrame,
                                           QObject* parent)
    : QObject(parent), clock_(clock), screens_(std::move(screens)), windowFrame_(std::move(windowFrame))
{}

SharedSourceOutlines::~SharedSourceOutlines()
{
    lifetime_.cancel();
    if (refresh_) refresh_->cancel();
}

void SharedSourceOutlines::show(const ScreenContent& content, std::optional<std::uint32_t> window,
                                std::function<void()> stopSharing)
{
    // Has to come first: it cancels a running poll and clears stopSharing_ and the tab's state,
    // which the lines below set anew.
    hide();
    stopSharing_ = std::move(stopSharing);
    pointerTracksWindow_ = content.kind == ScreenShareSource::window;
    tabFollowsWindow_ = content.kind != ScreenShareSource::display;
    pointerFrame_ = content.rect.isEmpty() ? std::nullopt : std::optional(content.rect);
    tabSource_ = content.rect;
    std::vector<std::uint32_t> windows;
    if (window)
        windows.push_back(*window);
    else
        windows = content.windows;
    if (content.kind == ScreenShareSource::display) {
        // Nothing keeps an outline out of a screen's capture: the screen gets none, only its tab.
        tabDisplay_ = content.display;
        placeTab();
        Q_EMIT changed();
        return;
    }
    usesFrameBounds_ = windows.empty();
    if (usesFrameBounds_) {
        placeTab();
        Q_EMIT changed();
        return;
    }
    // The first reading is taken here, since poll() sleeps before its own.
    update(listed(windows));
    refresh_.emplace();
    parlume::detach(
        poll(std::move(windows), parlume::CancellationToken::combined(lifetime_.token(), refresh_->token())));
}

QCoro::Task<void> SharedSourceOutlines::poll(std::vector<std::uint32_t> windows, parlume::CancellationToken token)
{
    // The loop has no exit of its own: it relies on the sleep to end it once hide() or the
    // destructor has cancelled the token.
    for (;;) {
        co_await clock_.sleep(180ms, token);
        update(listed(windows));
    }
}

std::vector<SharedSourceOutlines::Entry> SharedSourceOutlines::listed(const std::vector<std::uint32_t>& windows) const
{
    std::vector<Entry> entries;
    for (const std::uint32_t number : windows) {
        const std::optional<QRectF> frame = windowFrame_ ? windowFrame_(number) : std::nullopt;
        if (frame && frame->width() >= 8 && frame->height() >= 8) entries.push_back({number, *frame});
    }
    return entries;
}

void SharedSourceOutlines::hide()
{
    if (refresh_) refresh_->cancel();
    refresh_.reset();
    usesFrameBounds_ = false;
    pointerFrame_.reset();
    panels_.clear();
    tab_.reset();
    tabDisplay_.reset();
    tabSource_.reset();
    tabFollowsWindow_ = false;
    tabPosition_ = 1.0;
    stopSharing_ = nullptr;
    Q_EMIT changed();
}

void SharedSourceOutlines::update(const std::vector<Entry>& entries)
{
    // With no entry, or with several, pointerFrame_ keeps its last value.
    if (pointerTracksWindow_ && entries.size() == 1) pointerFrame_ = entries.front().frame;
    std::map<std::uint32_t, QRectF> panels;
    for (const Entry& entry : entries)
        if (entry.frame.width() >= 8 && entry.frame.height() >= 8) panels[entry.number] = entry.frame;
    panels_ = std::move(panels);
    // When no window is listed the outlines go, but tabSource_ keeps its last frame and the tab is
    // still placed from it.
    if (!entries.empty()) {
        // Chosen by area: 800 × 600 beats 1000 × 400, and equal areas keep the earlier entry.
        const Entry* largest = &entries.front();
        for (const Entry& entry : entries)
            if (entry.frame.width() * entry.frame.height() > largest->frame.width() * largest->frame.height())
                largest = &entry;
        tabSource_ = largest->frame;
    }
    placeTab();
    Q_EMIT changed();
}

std::optional<StopTabGeometry> SharedSourceOutlines::geometry() const
{
    StopTabPlacement placement;
    placement.source = tabSource_;
    placement.followsSource = tabFollowsWindow_;
    placement.display = tabDisplay_;
    // Counts when neither the display nor an overlap picks a screen: the tab then stays on its
    // present one.
    if (tab_) placement.current = tab_->screen;
    placement.position = tabPosition_;
    return stopTabGeometry(placement, screens_ ? screens_() : std::vector<TabScreen>{});
}

void SharedSourceOutlines::placeTab()
{
    if (!stopSharing_) return;
    const std::optional<StopTabGeometry> placed = geometry();
    if (!placed) return;
    // The new geometry is stored either way; this signal goes out when the frame or the rounded
    // side differs.
    const bool moved = !tab_ || tab_->frame != placed->frame || tab_->roundsLeft != placed->roundsLeft;
    tab_ = placed;
    if (moved) Q_EMIT changed();
}

QList<QRectF> SharedSourceOutlines::frames() const
{
    QList<QRectF> frames;
    for (const auto& [number, frame] : panels_)
        frames.append(frame);
    return frames;
}

void SharedSourceOutlines::moveTab(double centreY)
{
    const std::optional<StopTabGeometry> placed = geometry();
    if (!placed) return;
    const std::optional<double> position = stopTabPosition(*placed, centreY);
    if (!position) return;
    // Kept as a fraction, so the tab holds its relative place when the source moves or changes
    // height.
    tabPosition_ = *position;
    placeTab();
}

void SharedSourceOutlines::requestStop()
{
    if (stopSharing_) stopSharing_();
}

} // namespace zelvo
