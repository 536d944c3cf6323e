#pragma once

// The page of the transcript a pane shows: the last items that fit the history window, reaching
// back to a quoted item the user asked to see, followed by the texts still being sent.

#include "ZelvoChat/Conversation/TranscriptItem.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace zelvo {

struct TranscriptMessageIndex;

// The window cut: of `count` items (each named by `idAt`), where the page starts so that it shows
// the last `window` items, or reaches back to the first item with the id `target` when that lies
// before them. `hasEarlier` when the page starts after the first item, or `earlier` says items
// were already cut away in front.
struct TranscriptCut {
    std::size_t start = 0;
    bool hasEarlier = false;

    bool operator==(const TranscriptCut&) const = default;

    static TranscriptCut make(std::size_t count, const std::function<TranscriptItem::ID(std::size_t)>& idAt,
                              const std::optional<TranscriptItem::ID>& target, bool earlier, std::size_t window);
};

struct TranscriptPage {
    std::vector<TranscriptItem> items;
    bool hasEarlier = false;

    // The page of `source` (the rows of the transcript, oldest first) followed by `pending` (the
    // texts being sent): at most `window` items counting the pending ones, plus those needed to
    // reach back to `target`. The pending ones are inside whenever the window holds them.
    // `idAt` names a source item without building it; only the page's items are built.
    struct Source {
        std::size_t count = 0;
        std::function<TranscriptItem::ID(std::size_t)> idAt;
        std::function<TranscriptItem(std::size_t)> itemAt;
    };
    // The rows of a transcript: the timeline of its events when it has one, else the index's
    // bubbles alone. Both must outlive the source.
    static Source sourceOf(const TranscriptMessageIndex& index, const std::vector<TranscriptItem>* timeline);
    static TranscriptPage make(const Source& source, const std::vector<TranscriptItem>& pending,
                               const std::optional<TranscriptItem::ID>& target, std::size_t window);

    // The window of the next page of `source` and `pending`, where the page shown last began with
    // `shownFirst`: `window`, or longer when the items after `shownFirst` number more than `window`
    // but `growth` more at most, so that the page keeps its first item and the list only gains rows
    // at its end (nothing above moves, no row is bound again). Past that the page falls back to
    // `window` in one cut.
    static std::size_t windowAfter(const Source& source, const std::vector<TranscriptItem>& pending,
                                   const std::optional<TranscriptItem::ID>& shownFirst, std::size_t window,
                                   std::size_t growth);
};

} // namespace zelvo
