/*
 * Drives a screen share from the choice of a source to the withdrawal of its tracks. The state
 * goes from idle through choosing (skipped by share()) and starting to sharing, then stopping and
 * idle again; choose() and share() begin only from idle. Choosing and starting run under a token
 * that joins the controller's lifetime to the current task, and start() gathers what it opens in a
 * Capture record. Errors and requests to end alike go through stop(), which cuts the share off at
 * once and leaves the closing to tearDown(), where the state returns to idle.
 */
#include "ZelvoChat/ScreenShare/ScreenShareController.h"

#include <QCollator>
#include <QCoreApplication>
#include <QLoggingCategory>

#include <algorithm>
#include <mutex>
#include <set>

#include "ParlumeCore/Async/Guarded.h"
#include "ZelvoChat/Build/Logging.h"
#include "ZelvoChat/ScreenShare/ScreenShareFrames.h"

Q_LOGGING_CATEGORY(lcScreenSharing, "fr.parlume.development.ScreenSharing")

namespace zelvo {

namespace {

const char* const ourDomain = "fr.parlume.ScreenSharing";

[[noreturn]] void unsupported()
{
    throw ScreenCaptureError(ourDomain, ScreenCaptureError::unsupported);
}

// The picture's track once published; frames before that are not sent (the repetition sends the
// last one again once it is).
struct TrackSlot {
    std::mutex mutex;
    std::shared_ptr<ScreenVideoTrack> track;
    void send(const std::shared_ptr<PixelBuffer>& frame)
    {
        // The pointer is copied under the lock and used outside it, so a slow send does not hold
        // up set(), and the copy keeps the track alive if the slot is emptied meanwhile.
        std::shared_ptr<ScreenVideoTrack> to;
        {
            const std::lock_guard guard(mutex);
            to = track;
        }
        if (to) to->send(frame);
    }
    void set(std::shared_ptr<ScreenVideoTrack> published)
    {
        const std::lock_guard guard(mutex);
        track = std::move(published);
    }
};

// The windows offered for sharing, with the titles they are listed under: ordinary windows of
// other applications, large enough to be seen.
std::vector<std::pair<ShareableWindow, QString>> offered(const std::vector<ShareableWindow>& windows)
{
    const qint64 own = QCoreApplication::applicationPid();
    std::vector<std::pair<ShareableWindow, QString>> kept;
    for (const ShareableWindow& window : windows) {
        // A window of 80 × 60 is kept, one of 79 × 600 is dropped.
        if (window.layer != 0 || window.frame.width() < 80 || window.frame.height() < 60) continue;
        if (window.application.isEmpty() || window.processID == own) continue;
        const QString title = window.title.trimmed();
        // A title of blanks alone counts as none, and the application's name stands in.
        kept.emplace_back(window, title.isEmpty() ? window.application : title);
    }
    return kept;
}

// By title as a French reader orders them: case aside, runs of digits by their value.
template <typename Choice>
void sortByTitle(std::vector<Choice>& choices)
{
    // With numeric mode “Page 2” comes before “Page 10”; titles that compare equal, such as
    // “Notes” and “notes”, keep the order they came in.
    QCollator collator{QLocale(QLocale::French, QLocale::France)};
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(choices.begin(), choices.end(),
                     [&](const Choice& a, const Choice& b) { return collator.compare(a.title, b.title) < 0; });
}

} // namespace

// What the capture delivers goes to the frames on the capture's own thread.
class ScreenShareController::Sink : public ScreenCaptureSink {
public:
    // Shares ownership of the frames, so a late callback from the capture still finds them after
    // the record is gone.
    explicit Sink(std::shared_ptr<ScreenShareFrames> frames) : frames_(std::move(frames)) {}
    void frame(const std::shared_ptr<PixelBuffer>& picture, const CapturedFrameInfo& info) override
    {
        frames_->frame(picture, info);
    }
    void audio(const float* samples, int frames, int channels, int rate) override
    {
        frames_->audio(samples, frames, channels, rate);
    }
    void tick() override { frames_->repeat(); }
    void stopped() override { frames_->streamStopped(); }

private:
    std::shared_ptr<ScreenShareFrames> frames_;
};

// Everything one share has opened, filled in step by step by start(), so a start cut short leaves
// a record that close() can still undo. It is held by shared_ptr because the coroutines that start
// and close it may outlive the controller's own reference.
struct ScreenShareController::Capture {
    // Tells callbacks queued by an earlier capture from those of the current one.
    QUuid id;
    std::shared_ptr<ScreenShareRoom> room;
    std::shared_ptr<ScreenShareFrames> frames;
    std::shared_ptr<TrackSlot> slot;
    std::unique_ptr<ScreenCaptureStream> stream;
    // True between a completed start of the stream and the request to stop it.
    bool started = false;
    std::shared_ptr<ScreenVideoTrack> publication;
    std::shared_ptr<ScreenAudioTrack> audio;
    bool audioUnpublished = false;

    QCoro::Task<void> stopStream()
    {
        // Lowering the flag before the wait makes a second call return at once: tearDown() and
        // close() both come through here.
        if (!started) co_return;
        started = false;
        co_await stream->stop();
    }
    void unpublishAudio()
    {
        // With no track yet the flag stays false, so a call that comes too early does not use up
        // the withdrawal: if stop() runs while the sound is still being published, close()
        // withdraws the track that arrived since.
        if (audio && !audioUnpublished) audio->unpublish();
        audioUnpublished = audio != nullptr;
    }
    QCoro::Task<void> close()
    {
        co_await stopStream();
        unpublishAudio();
        if (publication) {
            // The slot is emptied first, so new frames that arrive during the withdrawal are
            // dropped instead of going to a track on its way out.
            slot->set(nullptr);
            co_await publication->unpublish();
        }
        // Its threads and pipeline end with it.
        stream.reset();
    }
};

// The outlines reach `capture` by reference for window frames, so it must stay alive as long as
// they may ask.
ScreenShareController::ScreenShareController(ScreenCapture& capture, parlume::ContinuousClock& clock,
                                             SharedSourceOutlines::Screens screens, QObject* parent)
    : QObject(parent), capture_(capture), clock_(clock),
      outlines_(new SharedSourceOutlines(
          clock, std::move(screens), [&capture](std::uint32_t number) { return capture.windowFrame(number); }, this)),
      pointerOverlay_(new SharedPointerOverlay(this))
{}

ScreenShareController::~ScreenShareController()
{
    // The queued callbacks and tearDown() hold copies of this token and look at them before they
    // go on using the controller.
    lifetime_.cancel();
    if (task_) task_->cancel();
}

QString ScreenShareController::permissionText()
{
    return QStringLiteral("Autorise ZelvoChat à enregistrer l’écran dans les réglages du système, puis réessaie.");
}

void ScreenShareController::setState(State state)
{
    if (state_ == state) return;
    state_ = state;
    if (state == State::idle) {
        // The list is taken out before any waiter is resolved, so code that runs on the way may
        // queue a new wait without disturbing this loop.
        for (auto& waiter : std::exchange(idleWaiters_, {}))
            waiter.resolve();
    }
    Q_EMIT changed();
}

void ScreenShareController::setError(std::optional<QString> error)
{
    if (error_ == error) return;
    error_ = std::move(error);
    Q_EMIT changed();
}

QCoro::Task<void> ScreenShareController::stopped()
{
    // Does not ask for a stop: it waits for one that somebody else brings about, and returns at
    // once when the state is already idle.
    if (state_ == State::idle) co_return;
    parlume::Completion<> idle;
    idleWaiters_.push_back(idle);
    co_await parlume::guarded(lifetime_.token(), idle);
}

void ScreenShareController::choose(ScreenShareSource kind, const std::shared_ptr<ScreenShareRoom>& room,
                                   bool includesAudio)
{
    if (state_ != State::idle || !room || !room->connected()) return;
    if (kind == ScreenShareSource::application && !capture_.offersApplications()) return;
    // An old error goes before setState(), whose signal then covers both its removal and the new
    // source.
    error_.reset();
    room_ = room;
    source_ = kind;
    includesAudio_ = includesAudio;
    sourceChoices_.clear();
    sourceContents_.clear();
    setState(State::choosing);
    // task_ cancels this run; taskEnded_ tells tearDown() when it is over.
    task_.emplace();
    taskEnded_.emplace();
    parlume::detach(choosing(kind, parlume::CancellationToken::combined(lifetime_.token(), task_->token())));
}

QCoro::Task<void> ScreenShareController::choosing(ScreenShareSource kind, parlume::CancellationToken token)
{
    // Copied up front, since pick() can replace the member with that of a newer run; tearDown()
    // may wait for this one, so each way out resolves it.
    parlume::Completion<> ended = *taskEnded_;
    try {
        if (capture_.hasSystemPicker()) {
            std::optional<ScreenContent> content;
            try {
                std::optional<ScreenContent> picked = co_await parlume::guarded(token, capture_.pick(kind));
                content = std::move(picked);
            } catch (const ScreenCaptureError& failure) {
                // Only a picker that fails while still wanted shows an error; a refused permission
                // gets the text that points to the system settings.
                if (state_ == State::choosing) {
                    error_ = failure.refused() ? permissionText()
                                               : QStringLiteral("Le sélecteur de partage d’écran n’a pas pu s’ouvrir.");
                    stop();
                }
                ended.resolve();
                co_return;
            }
            if (state_ != State::choosing) {
                ended.resolve();
                co_return;
            }
            // No content means that nothing was chosen: the share ends without an error text.
            if (!content) {
                stop();
                ended.resolve();
                co_return;
            }
            setState(State::starting);
            co_await start(std::move(*content), std::nullopt, token);
        } else {
            co_await listSources(kind, token);
        }
    } catch (...) {
        if (!token.isCancelled()) failed(std::current_exception(), token);
    }
    ended.resolve();
}

QCoro::Task<void> ScreenShareController::listSources(ScreenShareSource kind, parlume::CancellationToken token)
{
    std::vector<SourceChoice> choices;
    std::map<QUuid, ScreenContent> contents;
    if (kind == ScreenShareSource::display) {
        for (const CaptureScreen& screen : capture_.screens()) {
            // A fresh id ties each entry shown to its content, which pick() looks up later; it
            // means nothing outside this list.
            const QUuid id = QUuid::createUuid();
            ScreenContent content;
            content.kind = kind;
            content.display = screen.name;
            content.rect = screen.frame;
            contents[id] = content;
            // Numbered from one in the order the capture gives them: the first is “Écran 1”.
            // Displays are not sorted by title.
            choices.push_back({id, QStringLiteral("Écran %1").arg(choices.size() + 1),
                               QStringLiteral("%1 × %2").arg(screen.frame.width()).arg(screen.frame.height())});
        }
    } else {
        std::vector<ShareableWindow> windows;
        try {
            std::vector<ShareableWindow> listed = co_await parlume::guarded(token, capture_.windows());
            windows = std::move(listed);
        } catch (const ScreenCaptureError&) {
            if (state_ == State::choosing) {
                error_ = QStringLiteral("Le sélecteur de partage d’écran n’a pas pu s’ouvrir.");
                stop();
            }
            co_return;
        }
        const auto kept = offered(windows);
        if (kind == ScreenShareSource::window) {
            for (const auto& [window, title] : kept) {
                const QUuid id = QUuid::createUuid();
                ScreenContent content;
                content.kind = kind;
                content.window = window.number;
                content.processID = window.processID;
                content.windows = {window.number};
                content.rect = window.frame;
                contents[id] = content;
                choices.push_back({id, title, window.application});
            }
        } else {
            std::map<std::int64_t, ScreenContent> applications;
            std::map<std::int64_t, QString> names;
            // Keeps the processes in the order first met, which the map, sorted by id, would lose.
            std::vector<std::int64_t> order;
            for (const auto& [window, title] : kept) {
                // Windows of one process fold into one entry. The first sets name and frame, later
                // ones widen the frame: 800 × 600 at (0, 0) and 400 × 300 at (700, 500) give 1100
                // × 800.
                auto [it, fresh] = applications.try_emplace(window.processID);
                if (fresh) {
                    order.push_back(window.processID);
                    it->second.kind = kind;
                    it->second.processID = window.processID;
                    it->second.rect = window.frame;
                    names[window.processID] = window.application;
                }
                it->second.windows.push_back(window.number);
                it->second.rect = it->second.rect.united(window.frame);
            }
            for (const std::int64_t pid : order) {
                const QUuid id = QUuid::createUuid();
                contents[id] = applications[pid];
                const auto count = applications[pid].windows.size();
                choices.push_back(
                    {id, names[pid],
                     count == 1 ? QStringLiteral("1 fenêtre") : QStringLiteral("%1 fenêtres").arg(count)});
            }
        }
        sortByTitle(choices);
    }
    // The wait for the windows may have seen a stop; the lists it cleared must not be filled
    // again.
    if (state_ != State::choosing) co_return;
    if (choices.empty()) {
        // Nothing to choose from (no display, or nothing on it): the chooser cannot open.
        error_ = QStringLiteral("Le sélecteur de partage d’écran n’a pas pu s’ouvrir.");
        stop();
        co_return;
    }
    sourceChoices_ = std::move(choices);
    sourceContents_ = std::move(contents);
    Q_EMIT changed();
}

void ScreenShareController::pick(const QUuid& choice)
{
    if (state_ != State::choosing) return;
    const auto found = sourceContents_.find(choice);
    if (found == sourceContents_.end()) return;
    // A copy, because the map is cleared before the start uses the content.
    ScreenContent content = found->second;
    sourceChoices_.clear();
    sourceContents_.clear();
    // The chooser's run is cancelled here; beginStart() then gives the start a task and a
    // completion of its own.
    if (task_) task_->cancel();
    setState(State::starting);
    beginStart(std::move(content), std::nullopt, {});
}

void ScreenShareController::beginStart(ScreenContent content, std::optional<std::uint32_t> window, Preparation prepare)
{
    task_.emplace();
    taskEnded_.emplace();
    parlume::detach(runStart(std::move(content), window, std::move(prepare),
                             parlume::CancellationToken::combined(lifetime_.token(), task_->token())));
}

QCoro::Task<std::vector<ScreenShareController::WindowChoice>> ScreenShareController::windowChoices()
{
    std::vector<ShareableWindow> windows = co_await parlume::guarded(lifetime_.token(), capture_.windows());
    // If a share began during the wait, the list comes back empty and dragWindows_ is left alone.
    if (state_ != State::idle) co_return {};
    dragWindows_.clear();
    std::vector<WindowChoice> choices;
    for (const auto& [window, title] : offered(windows)) {
        const QUuid id = QUuid::createUuid();
        dragWindows_[id] = window;
        choices.push_back({id, title, window.application});
    }
    sortByTitle(choices);
    co_return choices;
}

bool ScreenShareController::share(const QUuid& choice, const std::shared_ptr<ScreenShareRoom>& room, bool includesAudio)
{
    const auto found = dragWindows_.find(choice);
    if (found == dragWindows_.end() || found->second.application.isEmpty()) return false;
    const ShareableWindow window = found->second;
    // A refused share leaves the id usable for another try; an accepted one clears the whole list.
    return share(window.number, window.processID, room, includesAudio);
}

bool ScreenShareController::share(std::uint32_t number, std::int64_t processID,
                                  const std::shared_ptr<ScreenShareRoom>& room, bool includesAudio, Preparation prepare)
{
    if (state_ != State::idle || !room || !room->connected()) return false;
    // The offered lists leave out our own windows, but a direct caller may name one.
    if (processID == QCoreApplication::applicationPid()) return false;
    dragWindows_.clear();
    room_ = room;
    source_ = ScreenShareSource::window;
    includesAudio_ = includesAudio;
    error_.reset();
    setState(State::starting);
    ScreenContent content;
    content.kind = ScreenShareSource::window;
    content.window = number;
    content.processID = processID;
    content.windows = {number};
    beginStart(std::move(content), number, std::move(prepare));
    // True says that a start is under way, not that it succeeded: later trouble shows through the
    // error and the state.
    return true;
}

QCoro::Task<void> ScreenShareController::runStart(ScreenContent content, std::optional<std::uint32_t> window,
                                                  Preparation prepare, parlume::CancellationToken token)
{
    parlume::Completion<> ended = *taskEnded_;
    try {
        std::optional<QString> notice;
        if (window) {
            // The window is looked for again: it may have closed since it was offered.
            std::vector<ShareableWindow> windows;
            try {
                std::vector<ShareableWindow> listed = co_await parlume::guarded(token, capture_.windows());
                windows = std::move(listed);
            } catch (const ScreenCaptureError&) {
                if (!token.isCancelled() && state_ == State::starting) {
                    error_ = QStringLiteral("Impossible de retrouver la fenêtre à partager.");
                    stop();
                }
                ended.resolve();
                co_return;
            }
            // The process must match too, so that a number now carried by another application's
            // window is not shared in its place.
            const auto found = std::find_if(windows.begin(), windows.end(), [&](const ShareableWindow& each) {
                return each.number == *window && each.layer == 0 && each.processID == content.processID;
            });
            if (found == windows.end()) {
                error_ = QStringLiteral("Cette fenêtre n’est plus disponible.");
                stop();
                ended.resolve();
                co_return;
            }
            content.rect = found->frame;
            // Runs once the window is known to be there and before anything is captured; the text
            // it may give is shown only if the share succeeds.
            if (prepare) {
                std::optional<QString> given = co_await parlume::guarded(token, prepare());
                notice = std::move(given);
            }
        }
        co_await start(std::move(content), window, token);
        // start() can return after a stop without throwing, hence the look at the state.
        if (state_ == State::sharing && notice) setError(notice);
    } catch (...) {
        if (!token.isCancelled()) failed(std::current_exception(), token);
    }
    ended.resolve();
}

QCoro::Task<void> ScreenShareController::start(ScreenContent content, std::optional<std::uint32_t> window,
                                               parlume::CancellationToken token)
{
    // The controller holds the room weakly, so it may have gone or disconnected since the choice;
    // from here the record keeps it.
    const std::shared_ptr<ScreenShareRoom> room = room_.lock();
    if (state_ != State::starting || !source_ || !room || !room->connected()) {
        stop();
        co_return;
    }
    const ScreenShareSource kind = *source_;
    if (kind == ScreenShareSource::window && content.kind != ScreenShareSource::window) unsupported();
    QSizeF points = content.rect.size();
    // An application's frame can be empty; the first screen's size stands in, or 1920 × 1080 when
    // there is none.
    if (kind == ScreenShareSource::application && (points.width() <= 0 || points.height() <= 0)) {
        const std::vector<CaptureScreen> screens = capture_.screens();
        points = screens.empty() ? QSizeF(1920, 1080) : screens.front().frame.size();
    }
    const std::optional<QSize> size = screenShareStreamSize(points, content.scale);
    if (!size) unsupported();

    auto record = std::make_shared<Capture>();
    record->id = QUuid::createUuid();
    record->room = room;
    record->slot = std::make_shared<TrackSlot>();
    // The frames call these on the capture's thread; each hops to the main thread, where the
    // controller is looked at only while it is there and the capture is still its own.
    ScreenShareController* const self = this;
    const parlume::CancellationToken alive = lifetime_.token();
    const QUuid id = record->id;
    ScreenShareFrames::Outputs outputs;
    outputs.capturer = [slot = record->slot](const std::shared_ptr<PixelBuffer>& frame) { slot->send(frame); };
    outputs.onWindowBounds = [self, alive, id, kind](const std::optional<QRectF>& bounds) {
        // Queued on the application object rather than on the controller, which may be gone by
        // then. The token is checked first, before `self` is followed.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, alive, id, kind, bounds] {
                if (alive.isCancelled() || !self->current_ || self->current_->id != id) return;
                SharedSourceOutlines& outlines = *self->outlines_;
                // For an application the pointer's frame follows each report, even one without
                // bounds, while its outline changes only on a real rectangle; for the other kinds,
                // where the outlines use frame bounds, missing bounds clear the outline.
                if (kind == ScreenShareSource::application) {
                    outlines.setPointerFrame(bounds);
                    if (outlines.usesFrameBounds() && bounds && !bounds->isEmpty()) outlines.update({{0, *bounds}});
                } else if (outlines.usesFrameBounds()) {
                    outlines.setPointerFrame(bounds);
                    if (bounds)
                        outlines.update({{0, *bounds}});
                    else
                        outlines.update({});
                }
            },
            Qt::QueuedConnection);
    };
    outputs.onStop = [self, alive, id] {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, alive, id] {
                if (!alive.isCancelled() && self->current_ && self->current_->id == id) self->stop();
            },
            Qt::QueuedConnection);
    };
    record->frames = std::make_shared<ScreenShareFrames>(kind, std::move(outputs));
    ScreenCapture::Settings settings;
    settings.size = *size;
    settings.audio = includesAudio_;
    std::unique_ptr<ScreenCaptureStream> stream =
        co_await parlume::guarded(token, capture_.open(content, settings, std::make_shared<Sink>(record->frames)));
    // A stop during the opening leaves here at the latest: the stream goes with this coroutine's
    // frame and does not become part of the current capture.
    token.throwIfCancelled();
    record->stream = std::move(stream);
    // From here on stop() finds the record, and the queued callbacks accept its id.
    current_ = record;

    if (includesAudio_) {
        // Sound that cannot be sealed fails the whole start; there is no fall back to a silent
        // share.
        if (!room->mayPublishData() || !room->sealsMedia()) unsupported();
        // What a publication gives is recorded before the start looks at its cancellation, so that
        // the stop withdraws it.
        std::shared_ptr<ScreenAudioTrack> audio =
            co_await parlume::guarded(lifetime_.token(), room->publishScreenAudio());
        record->audio = audio;
        if (!audio->sealed()) unsupported();
        token.throwIfCancelled();
        const std::lock_guard guard(record->frames->lock());
        record->frames->attachAudio(std::make_unique<SharedAudioEncoder>(SharedAudioEncoder::Track{
            [audio] { return audio->canSend(); }, [audio](const QByteArray& frame) { return audio->tryPush(frame); }}));
    }

    outlines_->show(content, window, [self, alive] {
        if (!alive.isCancelled()) self->stop();
    });
    co_await parlume::guarded(token, record->stream->start());
    // Set before the cancellation check, so that the stop closing this record knows the stream
    // runs.
    record->started = true;
    token.throwIfCancelled();
    {
        const std::lock_guard guard(record->frames->lock());
        record->frames->startRepeating();
    }
    // As with the sound, a stop does not cut this wait short: the track is recorded first and the
    // check below throws afterwards, which leaves close() something to withdraw.
    std::shared_ptr<ScreenVideoTrack> publication =
        co_await parlume::guarded(lifetime_.token(), room->publishScreen(ScreenTrackOptions{}));
    record->publication = publication;
    record->slot->set(publication);
    token.throwIfCancelled();
    setState(State::sharing);
}

void ScreenShareController::failed(const std::exception_ptr& failure, const parlume::CancellationToken& token)
{
    // A failure that arrives once a stop is under way is dropped, so it does not put an error on a
    // share already ending.
    if (token.isCancelled() || state_ == State::stopping || state_ == State::idle) return;
    QByteArray domain = "unknown";
    long code = 0;
    bool refused = false;
    try {
        std::rethrow_exception(failure);
    } catch (const ScreenCaptureError& error) {
        domain = error.what();
        code = error.code();
        refused = error.refused();
    } catch (const parlume::CancelledError&) {
        return;
    } catch (const std::exception& error) {
        // Only the type's name goes to the log, not the exception's own text.
        domain = typeid(error).name();
    } catch (...) {
    }
    qCWarning(lcScreenSharing, "Screen sharing failed: %s %ld", domain.constData(), code);
    // The text is chosen before stop(), which resets includesAudio_ but leaves error_ in place and
    // sends the signal for it.
    if (refused)
        error_ = permissionText();
    else if (includesAudio_)
        error_ = QStringLiteral("Impossible de démarrer le partage avec le son.");
    else
        error_ = QStringLiteral("Impossible de démarrer le partage d’écran.");
    stop();
}

void ScreenShareController::stop()
{
    if (state_ == State::idle || state_ == State::stopping) return;
    // Set directly instead of through setState(), so that the single signal below goes out when
    // all the fields agree.
    state_ = State::stopping;
    dragWindows_.clear();
    sourceChoices_.clear();
    sourceContents_.clear();
    // Copied, not moved: current_ stays until tearDown() is done with it.
    std::shared_ptr<Capture> capture = current_;
    std::optional<parlume::Completion<>> ended = taskEnded_;
    std::optional<parlume::CancellationSource> task = std::move(task_);
    task_.reset();
    room_.reset();
    source_.reset();
    if (capture) {
        {
            // Forwarding ends and the sound is withdrawn here, before any wait, so the share is
            // cut off without waiting for the stream to close.
            const std::lock_guard guard(capture->frames->lock());
            capture->frames->stopForwarding();
        }
        capture->unpublishAudio();
    }
    includesAudio_ = false;
    outlines_->hide();
    pointerOverlay_->hideAll();
    // Cancelled after the fields are cleared: whatever this wakes finds the state at stopping, and
    // a further stop() returns at once.
    if (task) task->cancel();
    Q_EMIT changed();
    parlume::detach(tearDown(std::move(capture), std::move(ended)));
}

QCoro::Task<void> ScreenShareController::tearDown(std::shared_ptr<Capture> capture,
                                                  std::optional<parlume::Completion<>> startEnded)
{
    // Gone meanwhile, the controller's captures close as their streams go, with the frame.
    const parlume::CancellationToken alive = lifetime_.token();
    try {
        // The stream is asked to stop first, then the start is given time to end, so that a track
        // it was still publishing is in the record when close() runs.
        if (capture) co_await parlume::guarded(alive, capture->stopStream());
        if (startEnded) co_await parlume::guarded(alive, *startEnded);
    } catch (const parlume::CancelledError&) {
        if (alive.isCancelled()) co_return;
    } catch (...) {
        // A stream that fails its stop is closed below all the same.
        qCInfo(lcScreenSharing) << "The shared stream's stop failed:" << failureSummary(std::current_exception());
    }
    // A record the start made while the stop was under way is closed as well.
    if (!capture) capture = current_;
    try {
        // close() repeats the stop of the stream, which does nothing unless the start raised
        // `started` since.
        if (capture) co_await parlume::guarded(alive, capture->close());
    } catch (const parlume::CancelledError&) {
        if (alive.isCancelled()) co_return;
    } catch (...) {
        // The share ends for the user whatever its capture answers as it closes.
        qCInfo(lcScreenSharing) << "The capture's close failed:" << failureSummary(std::current_exception());
    }
    // Idle comes last: until then choose() and share() refuse, so a new share does not overlap the
    // closing of the old one.
    current_.reset();
    setState(State::idle);
}

} // namespace zelvo
