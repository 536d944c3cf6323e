#include "ZelvoChat/Attachments/AttachmentDownloads.h"

#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QtConcurrent>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include "ParlumeCore/Async/Completion.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Settings/SettingsStore.h"

namespace zelvo {

using parlume::MessagingError;

namespace {

// Room left in a 255-byte file name for the " (n)" a taken name gets.
constexpr qsizetype longestNameBytes = 200;
constexpr int attemptsBeforeGivingUp = 1000;

bool writeAll(int fd, QByteArrayView bytes)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        const auto n = ::write(fd, bytes.data() + written, static_cast<size_t>(bytes.size() - written));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        written += n;
    }
    return true;
}

QString candidate(const QString& name, int attempt)
{
    if (attempt == 1) return name;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString suffix = QStringLiteral(" (%1)").arg(attempt);
    if (dot <= 0) return name + suffix;
    return name.left(dot) + suffix + name.mid(dot);
}

// Writes the file under a hidden temporary name beside its destination, readable and writable by
// the user only, then gives it the first free name: never replacing a file, never through a link
// planted under the name, and never showing a partly written file under its name (a reader, or a
// write cut short, would otherwise find a truncated document there). Returns the path or an empty
// text.
QString writeNewFile(const QString& folder, const QString& name, const parlume::AttachmentBytes& bytes)
{
    QByteArray temporary = QFile::encodeName(QDir(folder).filePath(QStringLiteral(".zelvochat-XXXXXX")));
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return {};
    const bool written = writeAll(fd, bytes.view());
    if (::close(fd) != 0 || !written) {
        ::unlink(temporary.constData());
        return {};
    }
    for (int attempt = 1; attempt <= attemptsBeforeGivingUp; ++attempt) {
        const QString path = QDir(folder).filePath(candidate(name, attempt));
        const QByteArray local = QFile::encodeName(path);
        if (::renameat2(AT_FDCWD, temporary.constData(), AT_FDCWD, local.constData(), RENAME_NOREPLACE) == 0)
            return path;
        if (errno == EEXIST) continue;
        if (errno != EINVAL && errno != ENOSYS) break;
        // A file system without the no-replace rename: a hard link is just as exclusive.
        if (::link(temporary.constData(), local.constData()) == 0) {
            ::unlink(temporary.constData());
            return path;
        }
        if (errno != EEXIST) break;
    }
    ::unlink(temporary.constData());
    return {};
}

} // namespace

AttachmentDownloads::AttachmentDownloads(parlume::SettingsStore& settings, QString keyPrefix,
                                         std::optional<QString> defaultDirectory)
    : settings_(settings), folderKey_(keyPrefix + QStringLiteral(".folder")),
      defaultDirectory_(std::move(defaultDirectory))
{}

std::optional<QString> AttachmentDownloads::destination() const
{
    const QString chosen = settings_.value<QString>(folderKey_, QString());
    if (!chosen.isEmpty()) return chosen;
    if (defaultDirectory_ && !defaultDirectory_->isEmpty()) return defaultDirectory_;
    return std::nullopt;
}

bool AttachmentDownloads::hasDestination() const
{
    return destination().has_value();
}

bool AttachmentDownloads::hasChosenDestination() const
{
    return !settings_.value<QString>(folderKey_, QString()).isEmpty();
}

void AttachmentDownloads::setDestination(const QString& folder)
{
    settings_.setValue(folderKey_, folder);
}

QString AttachmentDownloads::safeFileName(const QString& name)
{
    QString base = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
    base.removeIf([](QChar c) { return c.isNull() || c.category() == QChar::Other_Control; });
    while (base.startsWith(QLatin1Char('.')))
        base.remove(0, 1);
    base = base.trimmed();
    if (base.isEmpty()) return fallbackName;
    if (base.toUtf8().size() > longestNameBytes) {
        // Shorten the stem, keeping the extension the desktop opens the file by.
        const qsizetype dot = base.lastIndexOf(QLatin1Char('.'));
        const QString extension = dot > 0 && base.size() - dot <= 16 ? base.mid(dot) : QString();
        QString stem = base.left(base.size() - extension.size());
        while (!stem.isEmpty() && (stem + extension).toUtf8().size() > longestNameBytes) {
            stem.chop(1);
            if (!stem.isEmpty() && stem.back().isHighSurrogate()) stem.chop(1);
        }
        base = (stem.isEmpty() ? fallbackName : stem) + extension;
    }
    return base;
}

QCoro::Task<QString> AttachmentDownloads::save(parlume::AttachmentBytes bytes, QString name, QUuid id, bool final)
{
    Q_UNUSED(id);
    Q_UNUSED(final);
    const auto folder = destination();
    if (!folder || !QFileInfo(*folder).isDir()) throw MessagingError(MessagingError::Case::invalidFile);
    const QString safe = safeFileName(name);
    QFutureWatcher<QString> watcher;
    parlume::Completion<> finished;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, [finished]() mutable { finished.resolve(); });
    watcher.setFuture(
        QtConcurrent::run([folder = *folder, safe, bytes]() { return writeNewFile(folder, safe, bytes); }));
    co_await finished;
    const QString path = watcher.result();
    if (path.isEmpty()) throw MessagingError(MessagingError::Case::invalidFile);
    co_return path;
}

} // namespace zelvo
