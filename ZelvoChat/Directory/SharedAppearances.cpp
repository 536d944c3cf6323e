// The appearance the members of a conversation share: this device's changes sent once they
// pause, the others' applied to the conversation on screen.

#include "ZelvoChat/Directory/SharedAppearances.h"

#include "ParlumeCore/Async/Guarded.h"

#include "ParlumeCore/Async/Completion.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ZelvoChat/Account/ChatWallpaper.h"
#include "ZelvoChat/Directory/ConversationPresentations.h"
#include "ZelvoChat/Directory/DirectoryContext.h"
#include "ZelvoChat/Events/RelayEvents.h"

#include <QDir>
#include <QFile>
#include <QFutureWatcher>

#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

namespace zelvo {

using parlume::guarded;

using parlume::CancellationSource;
using parlume::CancellationToken;
using parlume::ConversationAppearanceClient;
using parlume::DeviceIdentity;
using parlume::MessagingError;
using parlume::SharedAppearance;
using Topic = RelayEvents::Topic;
using namespace std::chrono_literals;

namespace {

// How long the changes of a conversation must pause before they are sent.
constexpr auto appearancePause = 280ms;
// Between two reads while the event stream is down.
constexpr double appearanceFallback = 90;
// Colours are 24-bit RGB.
constexpr std::int64_t colorLimit = 0x1000000;

// The range is tested on the 64-bit value before the cast, so a large number cannot wrap into a
// valid colour: 0xFFFFFF passes, while 0x1000000 and -1 become no colour.
std::optional<int> receivedColor(const std::optional<std::int64_t>& value)
{
    if (!value || *value < 0 || *value >= colorLimit) return std::nullopt;
    return static_cast<int>(*value);
}

// Checks (decodes) a received picture on a worker thread; whether it is an acceptable wallpaper.
// Nothing is written there: the caller writes it once it knows the picture is still wanted.
QCoro::Task<bool> acceptableOffMainThread(QByteArray picture)
{
    QFutureWatcher<bool> watcher;
    parlume::Completion<> finished;
    // Connected before setFuture, so that a check that ends at once still resolves the completion.
    // The watcher lives in the coroutine's frame and therefore outlasts the wait.
    QObject::connect(&watcher, &QFutureWatcher<bool>::finished, [finished]() mutable { finished.resolve(); });
    watcher.setFuture(QtConcurrent::run([picture] { return isAcceptableWallpaper(picture); }));
    co_await finished;
    co_return watcher.result();
}

} // namespace

SharedAppearances::SharedAppearances(DirectoryContext& context, ConversationPresentations& presentations,
                                     QObject* parent)
    : QObject(parent), context_(context), presentations_(presentations)
{}

QString SharedAppearances::wallpaperFolder() const
{
    // A folder set on the object takes precedence over the one in the application's data location.
    if (!wallpaperFolder_.isEmpty()) return wallpaperFolder_;
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QStringLiteral("Wallpapers"));
}

void SharedAppearances::setAppearanceError(const QUuid& conversation, std::optional<QString> text)
{
    // Signals only on a real change: setting the same text twice, or clearing a conversation that
    // has no error, emits nothing.
    const auto found = appearanceErrors_.find(conversation);
    if (!text) {
        if (found == appearanceErrors_.end()) return;
        appearanceErrors_.erase(found);
    } else {
        if (found != appearanceErrors_.end() && found->second == *text) return;
        appearanceErrors_[conversation] = *text;
    }
    Q_EMIT appearanceErrorsChanged();
}

void SharedAppearances::resetAppearanceSync()
{
    // Each writer removes its own entry when it sees its cancellation.
    for (const auto& [key, writer] : appearanceWrites_)
        writer->cancel();
    // With the revisions gone, the next read passes no known revision. With the generations gone,
    // a read that started under one no longer matches it, and its result is dropped.
    appearanceRevisions_.clear();
    appearanceGenerations_.clear();
    if (!appearanceErrors_.empty()) {
        appearanceErrors_.clear();
        Q_EMIT appearanceErrorsChanged();
    }
}

// Accepted groups are searched first, then contacts. An unknown conversation, a group not yet
// accepted and a stopped contact all end in invalidConfiguration, which must not return: the
// settings are dereferenced right after its first call. Both callers make the call inside a try
// block.
ConversationAppearanceClient SharedAppearances::appearanceClient(const QUuid& conversation) const
{
    if (!context_.settings()) invalidConfiguration();
    const auto configuration = context_.settings()->relayConfiguration();
    for (const VerifiedGroup& group : context_.groups()) {
        if (group.id() == conversation && group.accepted)
            return ConversationAppearanceClient::forGroup(configuration, group.details);
    }
    for (const parlume::ConversationSettings::Contact& contact : context_.settings()->contacts) {
        if (contact.id != conversation) continue;
        if (context_.stoppedStatus(conversation)) break;
        return ConversationAppearanceClient::forContact(configuration, contact);
    }
    invalidConfiguration();
}

// Many quick changes share one writer. Each call raises the generation, but only the first starts
// a writer; three calls in a row give generations 1, 2 and 3 and a single running writer that
// compares them.
void SharedAppearances::syncAppearance(const QUuid& conversation)
{
    if (!context_.settings() || !context_.identity()) return;
    const QString key = presentationKey(context_.settings()->device, conversation);
    ++appearanceGenerations_[key];
    if (appearanceWrites_.contains(key)) return; // the running writer sees the new generation
    setAppearanceError(conversation, std::nullopt);
    const auto writer = std::make_shared<CancellationSource>();
    // Registered before the writer starts, because a QCoro task runs at once up to its first
    // suspension and the entry must already be there.
    appearanceWrites_[key] = writer;
    writeAppearance(key, conversation, *context_.identity(), writer);
}

bool SharedAppearances::syncingAppearance(const QUuid& conversation) const
{
    return context_.settings() &&
           appearanceWrites_.contains(presentationKey(context_.settings()->device, conversation));
}

// The arguments are taken by value because nobody awaits this task and the caller's references may
// end first. It waits for a quiet pause, sends the presentation as it then stands, and records the
// revision or an error.
QCoro::Task<void> SharedAppearances::writeAppearance(QString key, QUuid conversation, DeviceIdentity identity,
                                                     std::shared_ptr<CancellationSource> writer)
{
    // Two cancellations are kept apart. When the lifetime ends, the object may be gone and no
    // member may be touched; when only the writer is cancelled, the object lives on and the entry
    // still has to be removed. The local copy can be asked even after the object has gone.
    const CancellationToken lifetime = lifetime_.token();
    const CancellationToken token = CancellationToken::combined(writer->token(), lifetime);
    // The key is built again from the present settings, so a writer started for another device
    // stops instead of sending under the new one.
    const auto current = [&] {
        return !token.isCancelled() && context_.settings() &&
               presentationKey(context_.settings()->device, conversation) == key;
    };
    // A fire-and-forget writer: once the part goes it ends here, quietly.
    try {
        while (current()) {
            // Noted before the pause and compared after it. If a change 100 ms into the pause
            // moves 4 to 5, the comparison fails and a second pause follows, so the send comes at
            // about 560 ms rather than 280.
            const std::int64_t generation = appearanceGenerations_[key];
            const bool slept = co_await guarded(lifetime, context_.clock().trySleep(appearancePause, token));
            if (!slept) break;
            if (appearanceGenerations_[key] == generation) {
                // Stays empty when anything in the block below throws, an unreadable file as much
                // as a failed send, and that is what later selects the error text.
                std::optional<QUuid> revision;
                try {
                    // Read only after the pause, so that the latest state is sent and not the one
                    // that started the writer.
                    const ChatPresentation record = presentations_.presentation(conversation);
                    const ConversationAppearanceClient client = appearanceClient(conversation);
                    SharedAppearance appearance;
                    std::optional<QString> customFile;
                    if (record.wallpaper) {
                        try {
                            // When this throws, customFile stays empty and the wallpaper's name is
                            // sent in place of a picture.
                            customFile = customWallpaperPath(wallpaperFolder(), *record.wallpaper);
                        } catch (const MessagingError&) {
                        }
                    }
                    if (customFile) {
                        QFile file(*customFile);
                        if (!file.open(QIODevice::ReadOnly)) throw MessagingError(MessagingError::Case::invalidFile);
                        // One byte more than the limit is read, so an oversized file yields a
                        // length above the maximum instead of being cut to one that looks allowed.
                        appearance.image = file.read(customWallpaperMaximumBytes + 1);
                    } else {
                        appearance.wallpaper = record.wallpaper;
                    }
                    appearance.wallpaperTransparency = record.wallpaperTransparency;
                    if (record.bubbleColors) {
                        appearance.outgoing = record.bubbleColors->outgoing;
                        appearance.incoming = record.bubbleColors->incoming;
                        appearance.text = record.bubbleColors->text;
                    }
                    revision = co_await client.store(appearance, identity, token);
                } catch (const std::exception&) {
                }
                lifetime.throwIfCancelled(); // the store failed, or finished, as the part went
                // After a reset the result is dropped, so that it does not refill the revisions
                // and errors the reset has just cleared.
                if (token.isCancelled()) break;
                if (revision) {
                    // Remembered as known, so the next read names this device's own send as the
                    // last revision it has.
                    appearanceRevisions_[key] = *revision;
                    setAppearanceError(conversation, std::nullopt);
                } else {
                    setAppearanceError(conversation, appearanceErrorText);
                }
                // A change made during the send is sent after another pause.
                if (appearanceGenerations_[key] == generation) break;
            }
        }
    } catch (const parlume::CancelledError&) {
        // Leaves without the clean-up below, because appearanceWrites_ belongs to an object that
        // may already be gone.
        co_return;
    }
    const auto found = appearanceWrites_.find(key);
    // Only this writer's own entry: a reset may have made room for a newer one.
    if (found != appearanceWrites_.end() && found->second == writer) appearanceWrites_.erase(found);
}

// Repeats one round until cancelled: note the event revisions, fetch, apply if still wanted, wait.
// The key, the identity and the choice between group and direct conversation are fixed at the
// start, so a change of device makes later results unwanted rather than moving the watch.
QCoro::Task<void> SharedAppearances::watchAppearances(QUuid conversation, CancellationToken token)
{
    if (!context_.settings() || !context_.identity()) co_return;
    const QString key = presentationKey(context_.settings()->device, conversation);
    const DeviceIdentity identity = *context_.identity();
    const CancellationToken lifetime = lifetime_.token();
    token = CancellationToken::combined(token, lifetime);
    RelayEvents& events = context_.relayEvents();
    // The relay announces a conversation's new appearance with the conversation's own changes:
    // "messages" for a direct conversation, "groups" for a group.
    const bool group =
        std::ranges::any_of(context_.groups(), [&](const VerifiedGroup& known) { return known.id() == conversation; });
    const RelayEvents::TopicSet topics{Topic::directory, group ? Topic::groups : Topic::messages};
    while (!token.isCancelled()) {
        // Taken before the fetch, so that a change announced while the fetch runs already lies
        // past the snapshot when the wait begins.
        const auto snapshot = events.revisions(topics);
        // While a writer runs, this device's change is still on its way out, and a read could put
        // the older appearance back over it.
        if (!appearanceWrites_.contains(key)) {
            try {
                const ConversationAppearanceClient client = appearanceClient(conversation);
                // Uses find because operator[] would insert a 0. No entry and an entry are thus
                // different answers, which is how a reset during the fetch is noticed.
                const auto generationNow = [&] {
                    const auto found = appearanceGenerations_.find(key);
                    return found == appearanceGenerations_.end() ? std::optional<std::int64_t>()
                                                                 : std::optional(found->second);
                };
                const auto generation = generationNow();
                const auto known = appearanceRevisions_.find(key) == appearanceRevisions_.end()
                                       ? std::optional<QUuid>()
                                       : std::optional(appearanceRevisions_.at(key));
                const auto fetched = co_await guarded(lifetime, client.fetch(known, identity, token));
                // A change of this device scheduled meanwhile is newer than what was read.
                const auto stillWanted = [&] {
                    // The missing writer alone proves too little: a change made during the fetch
                    // may already have been sent and its writer gone. The generation still shows
                    // it, for example 3 where 2 was noted.
                    return !token.isCancelled() && context_.settings() &&
                           presentationKey(context_.settings()->device, conversation) == key &&
                           generationNow() == generation && !appearanceWrites_.contains(key);
                };
                if (fetched && stillWanted()) {
                    if (fetched->appearance.image) {
                        // The picture is checked and decoded off the main thread, and written only
                        // after the last look: a change of this device made during the check keeps
                        // its wallpaper file.
                        const bool acceptable =
                            co_await guarded(lifetime, acceptableOffMainThread(*fetched->appearance.image));
                        // Asked a second time because the check suspended the coroutine. A refused
                        // picture changes nothing, and its revision is not recorded either.
                        if (acceptable && stillWanted()) {
                            // The conversation's identifier serves as the wallpaper's name, so it
                            // does not depend on anything the relay sent.
                            const QString name = parlume::uuidText(conversation);
                            storeAcceptedWallpaper(wallpaperFolder(), *fetched->appearance.image, name);
                            applyReceivedAppearance(fetched->appearance, name, conversation, fetched->revision, key);
                        }
                    } else {
                        applySharedAppearance(fetched->appearance, conversation, fetched->revision, key);
                    }
                }
            } catch (const std::exception&) {
                // Read again at the next signal.
            }
            // Stands outside the try block, so that an end of the lifetime caught there as an
            // ordinary failure still ends the watch.
            lifetime.throwIfCancelled();
        }
        // Also reached after a failed fetch, which keeps a failing relay from being asked again
        // without a pause.
        co_await guarded(lifetime, events.wait(snapshot, appearanceFallback, false, token));
    }
}

// A picture takes precedence over a name. A received name counts only if it is a preset; otherwise
// the wallpaper is left empty, so that a foreign name is not looked up as a local file. The
// picture is stored first: if that throws, the presentation and the revision stay as they were.
void SharedAppearances::applySharedAppearance(const SharedAppearance& appearance, const QUuid& conversation,
                                              const QUuid& revision, const QString& key)
{
    std::optional<QString> wallpaper;
    if (appearance.image) {
        const QString name = parlume::uuidText(conversation);
        storeCustomWallpaper(wallpaperFolder(), *appearance.image, name);
        wallpaper = name;
    } else if (appearance.wallpaper && ChatWallpaper::isPreset(*appearance.wallpaper)) {
        wallpaper = appearance.wallpaper;
    }
    applyReceivedAppearance(appearance, wallpaper, conversation, revision, key);
}

void SharedAppearances::applyReceivedAppearance(const SharedAppearance& appearance,
                                                const std::optional<QString>& wallpaper, const QUuid& conversation,
                                                const QUuid& revision, const QString& key)
{
    // Read before the update overwrites it, since the removal at the end needs the former name.
    const std::optional<QString> old = presentations_.presentation(conversation).wallpaper;
    std::optional<double> transparency;
    if (appearance.wallpaperTransparency) {
        const double value = *appearance.wallpaperTransparency;
        // NaN is handled apart because clamp would return it unchanged. Other values are drawn
        // into the range: 1.7 becomes 1.0 and -0.2 becomes 0.0.
        transparency = std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0);
    }
    const ChatBubbleColors colors{receivedColor(appearance.outgoing), receivedColor(appearance.incoming),
                                  receivedColor(appearance.text)};
    // The three fields are replaced, not merged: a value missing from the received appearance
    // clears the local one.
    presentations_.updatePresentation(conversation, [&](ChatPresentation& record) {
        record.wallpaper = wallpaper;
        record.wallpaperTransparency = transparency;
        record.bubbleColors = colors;
    });
    // Recorded only after the presentation has been updated, so that an exception before this line
    // leaves the old revision as the known one.
    appearanceRevisions_[key] = revision;
    // Comes last, when the record no longer names the old wallpaper. Both names are passed because
    // they can be equal: a picture that follows a picture keeps the conversation's identifier as
    // its name.
    removeReplacedWallpaper(wallpaperFolder(), old, wallpaper);
}

} // namespace zelvo

#include "moc_SharedAppearances.cpp"
