/*
 * Saves attachments into the user's folder under cleaned names and remembers, per attachment id,
 * where each copy went. A save first checks for a copy still on disk, then joins a running save of
 * the same id, or queues a write whose disk work runs off the main thread. A finished write passes
 * through record, which updates the maps, persists them to the settings and emits changed. The
 * coroutines take a token from lifetime_ before suspending and test it on resuming, before they
 * touch members, because the store may be destroyed in between.
 */
#include "ZelvoChat/Attachments/AttachmentDownloads.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QUrl>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Attachments/FileReference.h"
#include "ZelvoChat/Build/OffThread.h"
#include "ZelvoChat/Conversation/AutomaticDownloads.h"

namespace zelvo {

using parlume::MessagingError;

namespace {

// Counted in bytes of UTF-8, not in characters: an accented letter such as "é" takes two.
constexpr qsizetype longestNameBytes = 255;
// The dot is not part of this limit, so the longest extension part of a name takes 121 bytes.
constexpr qsizetype longestExtensionBytes = 120;
constexpr int attemptsBeforeGivingUp = 10000;

// Not owned. The destructor resets it when it still points at the store being destroyed.
AttachmentDownloads* runningStore = nullptr;

// Writes the file under a hidden temporary name beside its destination, readable and writable by
// the user only, flushed to disk, then gives it the first free name: never replacing a file, never
// through a link planted under the name, and never showing a partly written file under its name (a
// reader, or a write cut short, would otherwise find a truncated document there). Returns the path
// or an empty text. A large file is copied part by part, never held whole in memory.
QString writeNewFile(const QString& folder, const QString& name, const parlume::AttachmentBytes& bytes)
{
    // mkostemp overwrites the six X in this buffer with the name it picked, so the buffer must be
    // writable and is the name to use from then on. Staying in the destination folder keeps the
    // later rename or hard link within one file system, which both calls need.
    QByteArray temporary = QFile::encodeName(QDir(folder).filePath(QStringLiteral(".zelvochat-XXXXXX")));
    parlume::FileHandle out(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!out) return {};
    bool written = false;
    try {
        const QString path = QFile::decodeName(temporary);
        // The path is only passed along with the data; the bytes go to the descriptor already
        // open.
        bytes.forEachPart([&](QByteArrayView part) { out.writeAll(part, path); });
        // The flush comes before the rename, so the final name does not appear ahead of the data
        // it stands for.
        written = ::fsync(out.get()) == 0;
    } catch (const std::exception&) {
        // Unreadable source or a full disk: the partial copy goes below.
    }
    // Closed by hand rather than by the handle, because close can still report a failed write.
    // release() gives up ownership first, so the descriptor is not closed twice.
    if (::close(out.release()) != 0 || !written) {
        ::unlink(temporary.constData());
        return {};
    }
    // Trying the rename is itself the test for a free name. Looking first and renaming afterwards
    // would leave a gap in which another program could take the name.
    for (int attempt = 1; attempt <= attemptsBeforeGivingUp; ++attempt) {
        const QString path = QDir(folder).filePath(AttachmentDownloads::candidateName(name, attempt));
        const QByteArray local = QFile::encodeName(path);
        if (::renameat2(AT_FDCWD, temporary.constData(), AT_FDCWD, local.constData(), RENAME_NOREPLACE) == 0)
            return path;
        // The name is taken: the next attempt adds a number, so "a.pdf" is followed by "a
        // (2).pdf".
        if (errno == EEXIST) continue;
        if (errno != EINVAL && errno != ENOSYS) break;
        // A file system without the no-replace rename: a hard link is just as exclusive.
        if (::link(temporary.constData(), local.constData()) == 0) {
            ::unlink(temporary.constData());
            // The file had two names after the link; removing the temporary one leaves only the
            // final name, and the data stays.
            return path;
        }
        if (errno != EEXIST) break;
    }
    ::unlink(temporary.constData());
    // Reached when every candidate was taken or an error other than a taken name ended the loop.
    // The temporary copy is already gone, so a failed save leaves nothing behind.
    return {};
}

// A location is either a reference to the file itself, or a reference to a folder plus the child's
// name inside it. Only the reference is resolved here; whether the child exists is left to the
// caller.
std::optional<QString> resolved(const AttachmentSaveLocation& location)
{
    const auto reference = FileReference::decode(location.bookmark);
    if (!reference) return std::nullopt;
    const auto found = reference->resolve();
    if (!found) return std::nullopt;
    return location.child ? QDir(*found).filePath(*location.child) : *found;
}

// isFile() follows symbolic links, so a link to a regular file would pass without the second test.
bool isRegularFile(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() && !info.isSymLink();
}

} // namespace

AttachmentDownloads::AttachmentDownloads(parlume::SettingsStore& settings, QString keyPrefix,
                                         std::optional<QString> defaultDirectory, QObject* parent)
    : QObject(parent), settings_(settings), prefix_(std::move(keyPrefix)),
      defaultDirectory_(std::move(defaultDirectory))
{
    load();
    // The views follow the folder and the switch, whoever changes them.
    connect(&settings_, &parlume::SettingsStore::changed, this, [this](const QString& key) {
        // The locations key is left out: record emits changed itself after storing the map.
        if (key == folderKey() || key == folderNameKey() || key == automaticDownloadsKey) Q_EMIT changed();
    });
    opener_ = [](const QString& path, bool reveal) {
        // Revealing opens the parent folder: "/home/u/setup.sh" is handed over as "/home/u", and
        // the file itself is not opened.
        return QDesktopServices::openUrl(QUrl::fromLocalFile(reveal ? QFileInfo(path).path() : path));
    };
}

AttachmentDownloads::~AttachmentDownloads()
{
    // Coroutines still suspended hold a token of this source; once it is cancelled they stop on
    // resuming instead of using the destroyed store.
    lifetime_.cancel();
    // Another store may have been set since, and its pointer must survive this one's end.
    if (runningStore == this) runningStore = nullptr;
}

AttachmentDownloads* AttachmentDownloads::attachments()
{
    return runningStore;
}

void AttachmentDownloads::setAttachments(AttachmentDownloads* store)
{
    runningStore = store;
}

void AttachmentDownloads::load()
{
    files_.clear();
    const QByteArray stored = settings_.value<QByteArray>(filesKey(), QByteArray());
    if (stored.isEmpty()) return;
    // The last argument turns parse exceptions off: malformed text gives a value that is not an
    // object, which the next line turns away.
    const parlume::Json json = parlume::Json::parse(stored.toStdString(), nullptr, false);
    if (!json.is_object()) return;
    try {
        for (const auto& [key, value] : json.items()) {
            const QUuid id = QUuid::fromString(QString::fromStdString(key));
            if (id.isNull()) continue;
            // A value that does not convert throws, and the handler then drops the entries already
            // read too, so the map is loaded whole or left empty.
            files_.insert(id, value.get<Location>());
        }
    } catch (const std::exception&) {
        // A map this program cannot read starts empty.
        files_.clear();
    }
}

// Rewrites the whole map under one key, with ids as text without braces, a form load can parse
// back.
void AttachmentDownloads::storeFiles()
{
    parlume::Json json = parlume::Json::object();
    for (auto it = files_.cbegin(); it != files_.cend(); ++it)
        json[it.key().toString(QUuid::WithoutBraces).toStdString()] = it.value();
    settings_.setValue(filesKey(), QByteArray::fromStdString(json.dump()));
}

bool AttachmentDownloads::automaticDownloadsEnabled() const
{
    return automaticAttachmentDownloadsEnabled(settings_);
}

// A chosen folder that can no longer be resolved gives nothing, not the default directory, so a
// save fails rather than landing somewhere the user did not pick.
std::optional<QString> AttachmentDownloads::destination() const
{
    const QByteArray chosen = settings_.value<QByteArray>(folderKey(), QByteArray());
    if (!chosen.isEmpty()) {
        const auto reference = FileReference::decode(chosen);
        return reference ? reference->resolve() : std::nullopt;
    }
    if (defaultDirectory_ && !defaultDirectory_->isEmpty()) return defaultDirectory_;
    return std::nullopt;
}

// Tells only that a folder is configured, not that it can be found: destination() may still come
// back empty, and write checks that again.
bool AttachmentDownloads::hasDestination() const
{
    return hasChosenDestination() || (defaultDirectory_ && !defaultDirectory_->isEmpty());
}

bool AttachmentDownloads::hasChosenDestination() const
{
    return !settings_.value<QByteArray>(folderKey(), QByteArray()).isEmpty();
}

std::optional<QString> AttachmentDownloads::folderName() const
{
    if (hasChosenDestination()) {
        const QString name = settings_.value<QString>(folderNameKey(), QString());
        return name.isEmpty() ? chosenFolderText : name;
    }
    if (defaultDirectory_ && !defaultDirectory_->isEmpty()) return downloadsText;
    return std::nullopt;
}

void AttachmentDownloads::chooseFolder(const QString& folder)
{
    const QFileInfo info(folder);
    if (!info.isDir()) throw MessagingError(MessagingError::Case::invalidFile);
    // The absolute path keeps the reference independent of the current working directory. Both
    // checks come before the settings are touched, so a refused folder leaves the previous choice
    // in place.
    const auto reference = FileReference::make(info.absoluteFilePath());
    if (!reference) throw MessagingError(MessagingError::Case::invalidFile);
    settings_.setValue(folderKey(), reference->encoded());
    settings_.setValue(folderNameKey(), QDir(reference->path).dirName());
}

QString AttachmentDownloads::utf8Prefix(const QString& text, qsizetype maxBytes)
{
    qsizetype bytes = 0;
    qsizetype end = 0;
    while (end < text.size()) {
        // A character outside the basic plane, such as an emoji, is two UTF-16 units and four
        // bytes of UTF-8. Both units are measured and kept together, as half a pair has no valid
        // encoding.
        const bool pair = text.at(end).isHighSurrogate() && end + 1 < text.size();
        const qsizetype length = pair ? 2 : 1;
        const qsizetype size = text.mid(end, length).toUtf8().size();
        // With maxBytes 3, "aé€" gives "aé": one byte plus two fit, and the three of "€" would
        // make six.
        if (bytes + size > maxBytes) break;
        bytes += size;
        end += length;
    }
    return text.left(end);
}

QString AttachmentDownloads::candidateName(const QString& name, int attempt)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A dot in first place starts no extension, and only the last dot counts: "archive.tar.gz" at
    // attempt 2 becomes "archive.tar (2).gz". A dot at the very end is dropped, since the
    // extension after it is empty.
    const QString base = dot > 0 ? name.left(dot) : name;
    const QString extension = dot > 0 ? name.mid(dot + 1) : QString();
    const QString suffix = attempt == 1 ? QString() : QStringLiteral(" (%1)").arg(attempt);
    const QString extensionPart =
        extension.isEmpty() ? QString() : QLatin1Char('.') + utf8Prefix(extension, longestExtensionBytes);
    // The base gives way, not the number or the extension. At worst, attempt 10000 with a full
    // extension leaves 255 - 8 - 121 = 126 bytes, so the room stays positive for the attempts
    // writeNewFile makes.
    const qsizetype room = longestNameBytes - suffix.toUtf8().size() - extensionPart.toUtf8().size();
    return utf8Prefix(base, room) + suffix + extensionPart;
}

QString AttachmentDownloads::safeFileName(const QString& name)
{
    // Without a slash lastIndexOf gives -1, so mid(0) keeps the whole name; "../../x/a.txt" is
    // reduced to "a.txt".
    QString base = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
    // Control characters, and the invisible format characters among which the bidirectional
    // overrides that make "gpj.exe" read as "exe.jpg".
    base.removeIf([](QChar c) {
        return c.isNull() || c.category() == QChar::Other_Control || c.category() == QChar::Other_Format;
    });
    // A backslash is an ordinary character in a Linux file name; "dir\a.txt" becomes "dir_a.txt".
    base.replace(QLatin1Char('\\'), QLatin1Char('_'));
    while (base.startsWith(QLatin1Char('.')))
        base.remove(0, 1);
    base = base.trimmed();
    if (base.isEmpty()) return fallbackName;
    return base;
}

std::optional<AttachmentDownloads::Location> AttachmentDownloads::location(const QUuid& id) const
{
    const auto found = files_.constFind(id);
    if (found == files_.cend()) return std::nullopt;
    return *found;
}

bool AttachmentDownloads::isAvailable(const QUuid& id) const
{
    // Answers from memory without touching the disk. Until a check or a record has filled
    // availability_, a remembered location counts as present.
    if (const auto known = availability_.constFind(id); known != availability_.cend()) return *known;
    return files_.contains(id);
}

QCoro::Task<bool> AttachmentDownloads::refreshAvailability(QUuid id)
{
    const auto checked = location(id);
    if (!checked) co_return false;
    // The worker gets its own copy, so it never reads files_, which belongs to the main thread.
    const Location copy = *checked;
    QCoro::Task<bool> checking = runOffThread([copy] {
        const auto path = resolved(copy);
        return path && isRegularFile(*path);
    });
    const parlume::CancellationToken alive = lifetime_.token();
    const bool present = co_await checking;
    alive.throwIfCancelled();
    // The id was recorded anew during the check, so the result is about an older copy and must not
    // overwrite what is known of the current one.
    if (location(id) != checked) co_return isAvailable(id);
    // The default is the opposite of the result, so a first check always counts as a difference
    // and is stored; later ones emit changed only when the answer flips.
    if (availability_.value(id, !present) != present) {
        availability_.insert(id, present);
        Q_EMIT changed();
    }
    co_return present;
}

// Looks at the disk on the calling thread at each call, so the answer does not depend on
// availability_.
std::optional<QString> AttachmentDownloads::savedPath(const QUuid& id) const
{
    const auto saved = location(id);
    if (!saved) return std::nullopt;
    const auto path = resolved(*saved);
    if (!path || !isRegularFile(*path)) return std::nullopt;
    return path;
}

bool AttachmentDownloads::isLauncher(const QString& path)
{
    // Types are compared with inherits(), so a type derived from one of these counts as well, not
    // only an exact match.
    static const QStringList launchers{
        QStringLiteral("application/x-desktop"),
        QStringLiteral("application/x-executable"),
        QStringLiteral("application/x-pie-executable"),
        QStringLiteral("application/x-sharedlib"),
        QStringLiteral("application/x-shellscript"),
        QStringLiteral("application/x-appimage"),
        QStringLiteral("application/vnd.appimage"),
        QStringLiteral("application/x-ms-dos-executable"),
        QStringLiteral("application/x-msdownload"),
        QStringLiteral("application/x-msi"),
        QStringLiteral("application/x-java-archive"),
        QStringLiteral("application/java-archive"),
        QStringLiteral("application/x-executable-script"),
        QStringLiteral("text/x-python"),
        QStringLiteral("text/x-python3"),
        QStringLiteral("application/x-perl"),
        QStringLiteral("application/x-ruby"),
        QStringLiteral("application/x-object"),
    };
    const QMimeDatabase types;
    // By name and by content: a program sent under an innocent extension is still one.
    for (const QMimeType& type : {types.mimeTypeForFile(path, QMimeDatabase::MatchDefault),
                                  types.mimeTypeForFile(path, QMimeDatabase::MatchContent)})
        for (const QString& launcher : launchers)
            if (type.inherits(launcher)) return true;
    return false;
}

bool AttachmentDownloads::openSavedFile(const QUuid& id)
{
    const auto path = savedPath(id);
    if (!path) return false;
    if (!opener_ || !opener_(*path, isLauncher(*path))) throw MessagingError(MessagingError::Case::invalidFile);
    return true;
}

std::optional<parlume::AttachmentBytes> AttachmentDownloads::savedData(const QUuid& id) const
{
    const auto path = savedPath(id);
    if (!path) return std::nullopt;
    try {
        return parlume::AttachmentBytes::fromFile(*path);
    } catch (const std::exception&) {
        // Whatever went wrong while opening, callers have a single error type to handle.
        throw MessagingError(MessagingError::Case::invalidFile);
    }
}

void AttachmentDownloads::record(const Location& location, const QUuid& id)
{
    // Replaces any earlier copy remembered for the id. Memory and settings are both up to date
    // before the signal, so a view that asks again in its slot sees the new state.
    files_.insert(id, location);
    availability_.insert(id, true);
    storeFiles();
    Q_EMIT changed();
}

void AttachmentDownloads::recordFile(const QString& path, const QUuid& id)
{
    const auto reference = FileReference::make(path);
    if (!reference) throw MessagingError(MessagingError::Case::invalidFile);
    // No child: the reference designates the file itself, not its folder.
    record({reference->encoded(), std::nullopt}, id);
}

QCoro::Task<QString> AttachmentDownloads::save(parlume::AttachmentBytes bytes, QString name, QUuid id, bool automatic)
{
    const parlume::CancellationToken alive = lifetime_.token();
    QCoro::Task<bool> refreshing = refreshAvailability(id);
    const bool present = co_await refreshing;
    alive.throwIfCancelled();
    if (present) {
        // The file may have vanished since the check off the thread; in that case the save goes on
        // and writes a new copy.
        if (auto path = savedPath(id)) co_return *path;
    }
    if (const auto running = saving_.constFind(id); running != saving_.cend()) {
        // Copied out of the hash because the caller that started the save removes the entry while
        // this one is still waiting.
        const parlume::SharedTask<QString> joined = *running;
        QCoro::Task<QString> joining = joined.join();
        QString path = co_await joining;
        co_return path;
    }
    if (!hasDestination()) throw MessagingError(MessagingError::Case::invalidFile);
    // Nothing suspends here between the lookup in saving_ and the insert below, so on the main
    // thread two calls for one id cannot both start a write.
    const auto task = parlume::SharedTask<QString>::start(
        [this, bytes = std::move(bytes), name, id, automatic](parlume::CancellationToken) {
            return saves_.run([this, bytes, name, id, automatic] { return write(bytes, name, id, automatic); });
        });
    saving_.insert(id, task);
    // Removes the entry however this coroutine ends, by result or by exception; otherwise a failed
    // save would be joined by each later attempt for the id. When the store is gone, the hash is
    // gone too and is left alone.
    struct Forget {
        QHash<QUuid, parlume::SharedTask<QString>>& saving;
        QUuid id;
        parlume::CancellationToken alive;
        ~Forget()
        {
            if (!alive.isCancelled()) saving.remove(id);
        }
    } forget{saving_, id, alive};
    QCoro::Task<QString> joining = task.join();
    QString path = co_await joining;
    co_return path;
}

// The conditions are read when the write gets its turn, not when save was called, so a switch
// turned off while an automatic save waited in the queue still stops it.
QCoro::Task<QString> AttachmentDownloads::write(parlume::AttachmentBytes bytes, QString name, QUuid id, bool automatic)
{
    // Written without a click: only into a folder the user chose, while the switch is on.
    if (automatic && (!hasChosenDestination() || !automaticAttachmentDownloadsEnabled(settings_)))
        throw parlume::CancelledError();
    const auto folder = destination();
    if (!folder) throw MessagingError(MessagingError::Case::invalidFile);
    // The Downloads folder the desktop names may not have been made yet on this account (a fresh
    // profile, or a desktop that leaves it to the first program that saves there): it is made
    // then. A folder the user chose is never made again: its absence is an error.
    const bool fallback = !hasChosenDestination();
    const QString safe = safeFileName(name);
    const parlume::CancellationToken alive = lifetime_.token();
    // The worker receives copies of all it needs and uses no member, so it can finish even if the
    // store is destroyed meanwhile.
    QCoro::Task<QString> writing = runOffThread([folder = *folder, fallback, safe, bytes]() {
        // An empty path stands for failure, both here and in writeNewFile, and becomes invalidFile
        // back on the main thread.
        if (!QFileInfo(folder).isDir() && !(fallback && QDir().mkpath(folder))) return QString();
        return writeNewFile(folder, safe, bytes);
    });
    const QString path = co_await writing;
    // The store went meanwhile (the application ends): the file stays, nothing is recorded.
    alive.throwIfCancelled();
    if (path.isEmpty()) throw MessagingError(MessagingError::Case::invalidFile);
    // The copy itself is remembered, so that it is found again after a rename in its folder.
    const auto reference = FileReference::make(path);
    if (!reference) throw MessagingError(MessagingError::Case::invalidFile);
    record({reference->encoded(), std::nullopt}, id);
    // Plays only for a copy just written and recorded; a save answered with an existing copy does
    // not get here.
    if (playDownloadSound_) playDownloadSound_();
    co_return path;
}

} // namespace zelvo

#include "moc_AttachmentDownloads.cpp"
