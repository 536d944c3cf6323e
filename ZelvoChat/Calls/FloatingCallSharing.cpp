/*
 * Starts shares from the floating video in three ways: a chosen kind of source, a row of the
 * window list dragged onto the video, or a desktop window dropped on it. The first two read the
 * room and the sound choice when they act; the third runs an action installed beforehand, which
 * armDesktopDrop() must renew whenever the share's state or the sound choice changes. The window
 * list is filled by a detached coroutine that a cancellation source ties to this object and to the
 * latest request.
 */
#include "ZelvoChat/Calls/FloatingCallSharing.h"

#include <QPointer>

#include <algorithm>

#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Calls/FloatingWindowShareDrag.h"
#include "ZelvoChat/Calls/FloatingCallChromeModel.h"
#include "ZelvoChat/Calls/FloatingDesktopWindowDrop.h"
#include "ZelvoChat/ScreenShare/ScreenShareControlsModel.h"

namespace zelvo {

FloatingCallSharing::FloatingCallSharing(ScreenShareController& share, Room room, ListWindows listWindows,
                                         FloatingCallChromeModel& chrome)
    : QObject(&chrome), share_(share), room_(std::move(room)), listWindows_(std::move(listWindows)), chrome_(chrome)
{
    // Armed before the chrome tells the share's change.
    connect(&share_, &ScreenShareController::changed, this, [this] {
        // The controller's signal can come without a change of state, and then the installed
        // action is kept. armedFor_ starts empty, which differs from every state, so the first
        // signal arms.
        if (armedFor_ != share_.state()) armDesktopDrop();
    });
}

FloatingCallSharing::~FloatingCallSharing()
{
    // The detached runListing() uses this object, and cancelling makes it leave without touching
    // the members.
    if (listing_) listing_->cancel();
}

bool FloatingCallSharing::canShareAudio() const
{
    const std::shared_ptr<ScreenShareRoom> shared = room();
    return shared && shared->mayPublishData();
}

void FloatingCallSharing::setWithAudio(bool withAudio)
{
    // Only switching the sound on needs the room's permission; switching it off is accepted
    // without a room.
    if (withAudio_ == withAudio || (withAudio && !canShareAudio())) return;
    withAudio_ = withAudio;
    // The installed action holds a copy of the old choice, so it has to be replaced.
    armDesktopDrop();
    Q_EMIT changed();
}

void FloatingCallSharing::setDesktopDrop(FloatingDesktopWindowDrop* drop)
{
    // The slot below reads desktopDrop_, not the drop that signalled. An old drop left connected
    // would report the new one's state, or go through a null pointer after
    // setDesktopDrop(nullptr).
    if (desktopDrop_) disconnect(desktopDrop_, nullptr, this, nullptr);
    desktopDrop_ = drop;
    if (!drop) return;
    connect(drop, &FloatingDesktopWindowDrop::targetedChanged, this,
            [this] { setDesktopDropTargeted(desktopDrop_->targeted()); });
    armDesktopDrop();
}

void FloatingCallSharing::armDesktopDrop()
{
    armedFor_ = share_.state();
    if (!desktopDrop_) return;
    if (share_.state() != ScreenShareController::State::idle) {
        // No desktop window is taken while a share chooses, starts, runs or stops.
        desktopDrop_->setAccept({});
        desktopDrop_->endDrag();
        return;
    }
    // The sound choice of this moment (a change arms the drop again), the call's room as it is at
    // the drop: one that connected since the arming is the one to share into.
    desktopDrop_->setAccept([share = QPointer<ScreenShareController>(&share_), room = room_, audio = withAudio_](
                                std::uint32_t window, std::int64_t owner, FloatingDesktopWindowDrop::Restore restore) {
        if (!share) return false;
        return share->share(window, owner, room ? room() : nullptr, audio, std::move(restore));
    });
}

QList<FloatingWindowRow> FloatingCallSharing::windows() const
{
    QList<FloatingWindowRow> rows;
    // No list yet and a list without windows both give no rows; windowsListed() tells them apart.
    if (!windows_) return rows;
    for (const auto& choice : *windows_)
        rows.append({choice.id.toString(QUuid::WithoutBraces), choice.title, choice.application,
                     QString::fromUtf8(parlume::FloatingWindowShareDrag{choice.id}.encoded())});
    return rows;
}

void FloatingCallSharing::setWindowDropTargeted(bool targeted)
{
    if (windowDropTargeted_ == targeted) return;
    windowDropTargeted_ = targeted;
    Q_EMIT changed();
}

void FloatingCallSharing::setDesktopDropTargeted(bool targeted)
{
    if (desktopDropTargeted_ == targeted) return;
    desktopDropTargeted_ = targeted;
    Q_EMIT changed();
}

QString FloatingCallSharing::windowMimeType() const
{
    return parlume::FloatingWindowShareDrag::mimeType;
}

ShareSourceTitles FloatingCallSharing::sourceTitles() const
{
    // Filled by position, so the order must follow the members of ShareSourceTitles: window,
    // application, display, audio.
    return {ScreenShareControlsModel::windowText, ScreenShareControlsModel::applicationText,
            ScreenShareControlsModel::displayText, ScreenShareControlsModel::audioText};
}

void FloatingCallSharing::chooseSource(int kind)
{
    if (kind < 0 || kind > 2 || !showsShareSources()) return;
    chrome_.panelDismissed();
    const auto source = kind == 0   ? ScreenShareSource::window
                        : kind == 1 ? ScreenShareSource::application
                                    : ScreenShareSource::display;
    share_.choose(source, room(), withAudio_);
}

void FloatingCallSharing::listWindows()
{
    if (!offersWindowList()) return;
    // Dropping the old list and error before the new listing runs also makes dropWindow() refuse
    // rows of the former list in the meantime.
    if (listing_) listing_->cancel();
    listing_.emplace();
    windows_.reset();
    windowsError_.reset();
    Q_EMIT changed();
    parlume::detach(runListing(listing_->token()));
}

QCoro::Task<void> FloatingCallSharing::runListing(parlume::CancellationToken token)
{
    try {
        // The listing function is called inside the try, so one that throws at once ends in the
        // error text just like one that fails later.
        auto listed = co_await parlume::guarded(token, listWindows_ ? listWindows_() : share_.windowChoices());
        windows_ = std::move(listed);
    } catch (const parlume::CancelledError&) {
        // A newer listing replaced this one, or the chrome went: its outcome is nobody's.
        co_return;
    } catch (...) {
        windowsError_ = listingFailedText;
    }
    // Reached after success and failure alike, but not after a cancellation, when this object may
    // already be gone.
    Q_EMIT changed();
}

bool FloatingCallSharing::dropWindow(const QString& payload, bool fromHere)
{
    // Another program may drop anything under our type: only a row of this list counts.
    if (!fromHere || !windows_) return false;
    const auto drag = parlume::FloatingWindowShareDrag::fromData(payload.toUtf8());
    if (!drag) return false;
    const bool listed =
        std::any_of(windows_->begin(), windows_->end(), [&](const auto& choice) { return choice.id == drag->id; });
    // A refused share leaves the list and the panel as they are, so the same row can be dropped
    // again. After an accepted one the list is gone, and a second drop of that row returns false.
    if (!listed || !share_.share(drag->id, room(), withAudio_)) return false;
    windows_.reset();
    windowDropTargeted_ = false;
    chrome_.panelDismissed();
    // panelDismissed() emits nothing when no panel was open, so the cleared list is told here as
    // well.
    Q_EMIT changed();
    return true;
}

bool FloatingCallSharing::reset()
{
    if (listing_) listing_->cancel();
    listing_.reset();
    // Taken before the fields are cleared. A listing still under way does not count: listWindows()
    // had already emptied the list and the error, so stopping it changes nothing a view shows.
    const bool fresh = !withAudio_ && !windowDropTargeted_ && !desktopDropTargeted_ && !windows_ && !windowsError_;
    withAudio_ = false;
    windowDropTargeted_ = false;
    desktopDropTargeted_ = false;
    windows_.reset();
    windowsError_.reset();
    return !fresh;
}

} // namespace zelvo

#include "moc_FloatingCallSharing.cpp"
