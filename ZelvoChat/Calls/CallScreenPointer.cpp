/*
 * Moves the pointers in both directions: send() and receive() check and thin out the moves, then
 * both end in apply(), which stores one position per participant, signals the change and starts
 * its expiry. The waits are detached coroutines on the clock, each tied to a cancellation source,
 * so whatever replaces or removes a position early has to cancel its wait. Nothing is sent or
 * accepted before attach() has given a room. The geometry at the end uses no state and converts
 * between surface points and fractions of the picture.
 */
#include "ZelvoChat/Calls/CallScreenPointer.h"

#include <QTextBoundaryFinder>

#include <cmath>

#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Codec/Json.h"
#include "ZelvoChat/Calls/MediaRoomClient.h"

namespace zelvo {

using parlume::ScreenPointerPacket;
using namespace std::chrono_literals;

namespace {

// The first `most` characters as the reader sees them: an accented letter or an emoji is one.
QString firstGraphemes(const QString& text, int most)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() >= 0) {
        // The finder's position counts UTF-16 units, not characters. With `most` 2, an e with a
        // combining accent followed by "ab" has boundaries at 2 and 3, so the first three units
        // are kept.
        if (++count == most) return text.left(finder.position());
    }
    return text;
}

// `then` after `delay` on the clock, unless cancelled or the pointer went meanwhile.
QCoro::Task<void> runLater(QPointer<CallScreenPointer> pointer, parlume::ContinuousClock& clock,
                           std::chrono::milliseconds delay, parlume::CancellationToken token,
                           std::function<void()> then)
{
    // The parameters other than the clock are taken by value because the coroutine outlives the
    // call that started it; the clock is a reference and must outlive the wait.
    if (!co_await clock.trySleep(delay, token)) co_return;
    // Looked at again after the sleep, since the object may be gone by then. The callbacks capture
    // a plain `this`, so they may run only after this test.
    if (pointer && !token.isCancelled()) then();
}

} // namespace

// With nextSend_ set to the present, the first move leaves without waiting.
CallScreenPointer::CallScreenPointer(parlume::ContinuousClock& clock, QObject* parent)
    : QObject(parent), clock_(clock), nextSend_(clock.now())
{}

CallScreenPointer::~CallScreenPointer()
{
    // The waits are detached and not owned here; cancelling lets them end without sleeping out
    // their delay.
    heldBackSend_.cancel();
    for (auto& [identity, expiry] : expiries_)
        expiry.cancel();
}

void CallScreenPointer::attach(MediaRoom* room, std::function<QString(const QString&)> displayName)
{
    // Needed even for the same room: a second connection would deliver each packet twice and use
    // up the sender's allowance twice as fast.
    detach();
    room_ = room;
    displayName_ = std::move(displayName);
    if (room) connect(room, &MediaRoom::dataReceived, this, &CallScreenPointer::receive);
}

void CallScreenPointer::detach()
{
    if (room_) disconnect(room_, nullptr, this, nullptr);
    room_.clear();
    setEnabled(false);
    for (auto& [identity, expiry] : expiries_)
        expiry.cancel();
    expiries_.clear();
    received_.clear();
    displayName_ = nullptr;
    if (!positions_.empty()) {
        positions_.clear();
        Q_EMIT positionsChanged();
    }
}

void CallScreenPointer::setEnabled(bool enabled)
{
    // Done before the early return and whatever the old value. Otherwise a move held at switching
    // off could still leave if the pointer were switched on again within the interval.
    if (!enabled) dropHeldBack();
    if (enabled == enabled_) return;
    enabled_ = enabled;
    Q_EMIT enabledChanged();
}

// The two go together: while heldBack_ holds a move, a wait is running to send it.
void CallScreenPointer::dropHeldBack()
{
    heldBack_.reset();
    heldBackSend_.cancel();
}

void CallScreenPointer::toggle()
{
    // Has to come before switching off, because send() refuses everything once enabled_ is false.
    if (enabled_ && lastScreen_) send(*lastScreen_, 0, 0, true);
    setEnabled(!enabled_);
}

void CallScreenPointer::send(const QString& screen, double x, double y, bool hidden)
{
    if (!enabled_ || !room_ || !room_->connected() || !room_->sealsData()) return;
    const parlume::ContinuousClock::Instant now = clock_.now();
    // A hiding is not held back. It goes on to dropHeldBack below, so that a waiting move cannot
    // show the pointer again after it.
    if (!hidden && now < nextSend_) {
        // Held back, not dropped: the latest move leaves once the interval is over, so that the
        // others see where the pointer came to rest.
        const bool waiting = heldBack_.has_value();
        heldBack_ = HeldMove{screen, x, y};
        // One wait serves all the moves of an interval. After a send at 0 ms, a move at 10 starts
        // a wait of 40 ms, those at 20 and 40 only replace the held one, and the last leaves at
        // 50.
        if (!waiting) {
            heldBackSend_ = parlume::CancellationSource();
            // Rounded up: 12.3 ms cut to 12 would wake before nextSend_, and the move would be
            // held back once more.
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(nextSend_ - now);
            parlume::detach(runLater(this, clock_, wait, heldBackSend_.token(), [this] {
                // Taken out before send() runs, so that if it is still too early the move finds
                // heldBack_ empty and starts a new wait.
                if (const std::optional<HeldMove> move = std::exchange(heldBack_, std::nullopt))
                    send(move->screen, move->x, move->y, false);
            }));
        }
        return;
    }
    dropHeldBack();
    const QString identity = room_->localParticipant().identity.value_or(QString());
    if (identity.isEmpty()) return;
    const std::optional<ScreenPointerPacket> packet =
        ScreenPointerPacket::make(screen, hidden ? 0 : x, hidden ? 0 : y, hidden, identity);
    if (!packet) return;
    const QByteArray bytes = parlume::encodeJson(*packet);
    lastScreen_ = screen;
    // Set only once a packet could be made, so a refused move does not delay the next.
    nextSend_ = now + sendInterval;
    // The user's own pointer is stored from here because receive() accepts remote participants
    // only.
    apply(*packet, identity, nameOf(identity, QStringLiteral("Toi")));
    // Lost on the way, it is replaced by the next move; the fading clears a lost hiding.
    room_->publishLossyData(QString::fromLatin1(ScreenPointerPacket::topic), bytes);
}

void CallScreenPointer::receive(const QString& identity, const QString& topic, const QByteArray& payload)
{
    if (topic != QLatin1String(ScreenPointerPacket::topic) || !room_ || !room_->connected() || !room_->sealsData())
        return;
    if (identity.isEmpty()) return;
    const std::optional<ScreenPointerPacket> packet = ScreenPointerPacket::fromData(payload);
    // The packet may leave its sender out, but one that is named must match the identity given by
    // the room.
    if (!packet || (packet->sender && *packet->sender != identity)) return;
    bool present = false;
    for (const MediaParticipant& participant : room_->remoteParticipants())
        present = present || participant.identity == identity;
    // Tested before received_ is touched, so an identity that is not in the room adds no entry to
    // it.
    if (!present) return;
    // Hidings are not counted, so a pointer can still be removed when its sender has used up the
    // allowance.
    if (!packet->hidden) {
        std::deque<parlume::ContinuousClock::Instant>& taken = received_[identity];
        const parlume::ContinuousClock::Instant now = clock_.now();
        // A sliding second. After 25 moves at 0, 40 and so on to 960 ms, one at 980 is refused and
        // not recorded; at 1000 the move of 0 drops out and a new one is taken.
        while (!taken.empty() && now - taken.front() >= 1s)
            taken.pop_front();
        if (taken.size() >= static_cast<std::size_t>(receivedPerSecond)) return;
        taken.push_back(now);
    }
    apply(*packet, identity, nameOf(identity, QStringLiteral("Participant")));
}

// Reads room_ without testing it, so the caller must have done so. A screen goes by the identity
// of the share's owner.
bool CallScreenPointer::sharedNow(const QString& screen) const
{
    for (const MediaScreenShare& share : room_->screenShares()) {
        if (share.owner == screen) return true;
    }
    return false;
}

void CallScreenPointer::apply(const ScreenPointerPacket& packet, const QString& identity, const QString& name)
{
    if (!room_ || !sharedNow(packet.screen)) return;
    const auto stored = positions_.find(identity);
    // A hiding counts only for the screen the pointer is on: if it has already moved from A to B,
    // a late hiding for A leaves it on B.
    if (packet.hidden && (stored == positions_.end() || stored->second.packet.screen != packet.screen)) return;
    // The wait of the previous move must go first, or it would remove the new position too early.
    cancelExpiry(identity);
    if (packet.hidden) {
        positions_.erase(identity);
        Q_EMIT positionsChanged();
        return;
    }
    positions_[identity] = {identity, firstGraphemes(name, longestName), packet};
    Q_EMIT positionsChanged();
    // cancelExpiry erased the old entry, so this makes a new source; a token from the cancelled
    // one would stop the wait at once.
    parlume::CancellationSource& expiry = expiries_[identity];
    parlume::detach(
        runLater(this, clock_, CallScreenPointer::expiry, expiry.token(), [this, identity] { expire(identity); }));
}

void CallScreenPointer::cancelExpiry(const QString& identity)
{
    const auto running = expiries_.find(identity);
    if (running == expiries_.end()) return;
    running->second.cancel();
    expiries_.erase(running);
}

// Called by the wait that has just ended, so its entry is erased without being cancelled.
void CallScreenPointer::expire(const QString& identity)
{
    expiries_.erase(identity);
    if (positions_.erase(identity) > 0) Q_EMIT positionsChanged();
}

QString CallScreenPointer::nameOf(const QString& identity, const QString& fallback) const
{
    // displayName_ is empty after detach(), and calling an empty std::function throws.
    const QString name = displayName_ ? displayName_(identity) : QString();
    return name.isEmpty() ? fallback : name;
}

QList<ScreenPointerMark> CallScreenPointer::marks() const
{
    QList<ScreenPointerMark> list;
    for (const auto& [identity, position] : positions_)
        list.push_back({position.id, position.name, position.packet.screen, position.packet.x, position.packet.y});
    return list;
}

std::vector<CallScreenPointer::Position> CallScreenPointer::onOwnShares() const
{
    std::vector<Position> out;
    if (!room_) return out;
    // Matched against the shares of this moment, because a position can outlast the end of its
    // share until it expires.
    for (const MediaScreenShare& share : room_->screenShares()) {
        if (!share.isLocal) continue;
        for (const auto& [identity, position] : positions_) {
            if (position.packet.screen == share.owner) out.push_back(position);
        }
    }
    return out;
}

std::optional<QPointF> CallScreenPointer::pictureFraction(QPointF point, QSizeF surface, QSizeF fitted, double scale,
                                                          QPointF offset)
{
    if (fitted.width() <= 0 || fitted.height() <= 0 || scale <= 0) return std::nullopt;
    // Takes away the surface's centre and the offset, then divides by the drawn size. On a surface
    // 1000 wide, with a picture fitted at 800, scale 2 and offset 100, x = 200 gives (200 - 500 -
    // 100) / 1600 + 0.5 = 0.25.
    const double x = (point.x() - surface.width() * 0.5 - offset.x()) / (scale * fitted.width()) + 0.5;
    const double y = (point.y() - surface.height() * 0.5 - offset.y()) / (scale * fitted.height()) + 0.5;
    // The edges 0 and 1 belong to the picture; the negated form also refuses NaN.
    if (!(x >= 0 && x <= 1 && y >= 0 && y <= 1)) return std::nullopt;
    return QPointF(x, y);
}

QPointF CallScreenPointer::surfacePoint(QPointF fraction, QSizeF surface, QSizeF fitted, double scale, QPointF offset)
{
    // The steps of pictureFraction undone in reverse: 0.25 in the same example gives -0.25 * 800 *
    // 2 + 100 + 500 = 200. The fraction is not checked, so one outside 0 to 1 gives a point off
    // the picture.
    return {(fraction.x() - 0.5) * fitted.width() * scale + offset.x() + surface.width() * 0.5,
            (fraction.y() - 0.5) * fitted.height() * scale + offset.y() + surface.height() * 0.5};
}

QVariant CallScreenPointer::fractionAt(QPointF point, QSizeF surface, QSizeF fitted, double scale, QPointF offset) const
{
    const std::optional<QPointF> fraction = pictureFraction(point, surface, fitted, scale, offset);
    return fraction ? QVariant(*fraction) : QVariant();
}

} // namespace zelvo
