/*
 * Cuts the rows of a conversation down to the page a pane draws. sourceOf gives the rows as a
 * count and two callbacks, make cuts them twice with TranscriptCut so that pending texts get their
 * place, and windowAfter picks the window to pass to the next make. No state is kept between
 * calls.
 */
#include "ZelvoChat/Conversation/TranscriptPage.h"

#include "ZelvoChat/Conversation/TranscriptMessageIndex.h"

#include <algorithm>

namespace zelvo {

TranscriptPage::Source TranscriptPage::sourceOf(const TranscriptMessageIndex& index,
                                                const std::vector<TranscriptItem>* timeline)
{
    // The callbacks hold the timeline's address, not a copy, and index into it when called.
    if (timeline)
        return {timeline->size(), [timeline](std::size_t i) { return (*timeline)[i].id(); },
                [timeline](std::size_t i) { return (*timeline)[i]; }};
    return {index.bubbleCount(),
            [&index](std::size_t i) {
                return TranscriptItem::ID{.kind = TranscriptItem::Kind::message, .uuid = index.bubble(i).id};
            },
            [&index](std::size_t i) { return TranscriptItem{index.bubble(i)}; }};
}

TranscriptCut TranscriptCut::make(std::size_t count, const std::function<TranscriptItem::ID(std::size_t)>& idAt,
                                  const std::optional<TranscriptItem::ID>& target, bool earlier, std::size_t window)
{
    // With 100 items and a window of 30 the surplus is 70, so the page starts at 70. A target at
    // 40 moves the start to 40 and shows 60 items; one at 80 is already on the page, so the search
    // stops at the surplus.
    const std::size_t surplus = count > window ? count - window : 0;
    std::size_t start = surplus;
    if (target) {
        for (std::size_t position = 0; position < surplus; ++position) {
            if (idAt(position) == *target) {
                start = position;
                break;
            }
        }
    }
    return {start, start > 0 || earlier};
}

TranscriptPage TranscriptPage::make(const Source& source, const std::vector<TranscriptItem>& pending,
                                    const std::optional<TranscriptItem::ID>& target, std::size_t window)
{
    const std::size_t sourceCount = source.count;
    // First the transcript alone, leaving room for the pending texts; then what it kept followed
    // by them, under the full window.
    const std::size_t room = window > pending.size() ? window - pending.size() : 0;
    const TranscriptCut first = TranscriptCut::make(sourceCount, source.idAt, target, false, room);
    const std::size_t kept = sourceCount - first.start;
    const auto idAt = [&](std::size_t position) {
        return position < kept ? source.idAt(first.start + position) : pending[position - kept].id();
    };
    // With 200 rows, 10 pending texts and a window of 50, the first cut keeps 40 rows from 160 and
    // this one keeps all 50 items. A target at row 120 makes the first cut start there, so it is
    // found again here at position 0 and survives the smaller window.
    const TranscriptCut second = TranscriptCut::make(kept + pending.size(), idAt, target, first.start > 0, window);

    TranscriptPage page;
    page.hasEarlier = second.hasEarlier;
    page.items.reserve(kept + pending.size() - second.start);
    for (std::size_t position = second.start; position < kept; ++position)
        page.items.push_back(source.itemAt(first.start + position));
    for (std::size_t position = std::max(second.start, kept); position < kept + pending.size(); ++position)
        page.items.push_back(pending[position - kept]);
    return page;
}

std::size_t TranscriptPage::windowAfter(const Source& source, const std::vector<TranscriptItem>& pending,
                                        const std::optional<TranscriptItem::ID>& shownFirst, std::size_t window,
                                        std::size_t growth)
{
    if (!shownFirst) return window;
    const std::size_t count = source.count + pending.size();
    const std::size_t longest = std::min(count, window + growth);
    // Tries longer windows one by one. With a window of 50 and a growth of 20, a page that began
    // at item 150 of 200 gets 55 once there are 205 items, as 205 - 55 is 150 again.
    for (std::size_t kept = window + 1; kept <= longest; ++kept) {
        const std::size_t position = count - kept;
        const TranscriptItem::ID id =
            position < source.count ? source.idAt(position) : pending[position - source.count].id();
        if (id == *shownFirst) return kept;
    }
    return window;
}

} // namespace zelvo
