/*
 * Keeps what the viewport needs to know of the page: its end, whether earlier rows exist, how many
 * rows to ask for and the jump wanted. Requests change this state first and then call refreshRows;
 * showPage and clearPage record the result and signal it once the fields are set.
 */
#include "ZelvoChat/Transcript/TranscriptViewportSource.h"

#include "ZelvoChat/Conversation/ConversationTranscript.h"
#include "ZelvoChat/Transcript/TranscriptRowsModel.h"

#include <QUuid>

#include <algorithm>

namespace zelvo {

void TranscriptViewportSource::setFollowing(bool following)
{
    if (following == following_) return;
    following_ = following;
    Q_EMIT followingChanged();
}

void TranscriptViewportSource::loadEarlier()
{
    if (!hasEarlier_) return;
    // Growth counts from the rows shown, so asking again before more rows arrive gives the same
    // window instead of adding up. The window never shrinks here.
    window_ = std::max(window_, std::size_t(rows()->rowCount()) + pageGrowth);
    refreshRows();
}

void TranscriptViewportSource::openQuote(int row)
{
    const std::vector<MessageRow>& shown = rows()->rows();
    if (row < 0 || std::size_t(row) >= shown.size()) return;
    // Taken as a copy, because refreshRows may replace the rows that `shown` refers to, and the
    // target is still needed after it.
    const auto target = shown[std::size_t(row)].quoteTarget;
    if (!target) return;
    jump_ = TranscriptJump{QUuid::createUuid(), *target};
    refreshRows();
    Q_EMIT endChanged();
    quoteShown(*target);
}

TranscriptEnd TranscriptViewportSource::pageEnd(const TranscriptPage& page,
                                                const std::vector<OutgoingTextPreview>& previews,
                                                const std::optional<QUuid>& newestMessage,
                                                const std::optional<QUuid>& localSend)
{
    TranscriptEnd end;
    // A pending send stands below the stored messages, so the last preview is the newest message.
    if (!previews.empty())
        end.lastMessage = previews.back().message.id;
    else
        end.lastMessage = newestMessage;
    if (!page.items.empty()) end.lastItem = page.items.back().id();
    end.localSend = localSend;
    return end;
}

bool TranscriptViewportSource::showPage(const TranscriptPage& page, const TranscriptEnd& end)
{
    std::optional<TranscriptItem::ID> earlierPage;
    if (page.hasEarlier && !page.items.empty()) earlierPage = page.items.front().id();
    // A page can be empty and still have earlier rows; it has no first id then, so the flag is
    // compared as well.
    const bool pageMoved = earlierPage != earlierPage_ || page.hasEarlier != hasEarlier_;
    hasEarlier_ = page.hasEarlier;
    earlierPage_ = earlierPage;
    shownFirst_ = page.items.empty() ? std::nullopt : std::optional(page.items.front().id());
    if (pageMoved) Q_EMIT pageChanged();
    if (end != end_) {
        end_ = end;
        Q_EMIT endChanged();
    }
    return pageMoved;
}

void TranscriptViewportSource::clearPage()
{
    end_ = {};
    hasEarlier_ = false;
    earlierPage_.reset();
    shownFirst_.reset();
    Q_EMIT pageChanged();
    Q_EMIT endChanged();
}

std::size_t TranscriptViewportSource::pageWindow(const TranscriptPage::Source& source,
                                                 const std::vector<TranscriptItem>& pending,
                                                 const ConversationModel& conversation) const
{
    // Until the transcript has caught up, the window stays as it is. The result is only returned,
    // not stored in window_.
    if (!conversation.transcript().caughtUp()) return window_;
    return TranscriptPage::windowAfter(source, pending, shownFirst_, window_, pageGrowth);
}

} // namespace zelvo

#include "moc_TranscriptViewportSource.cpp"
