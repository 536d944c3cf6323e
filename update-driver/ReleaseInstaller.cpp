/*
 * Unpacks a release into a hidden staging folder under the prefix, renames that folder to its
 * build number, then turns the links that name the running and the replaced copy. Until the last
 * rename, "current" still leads to the copy that was there, so a failure while unpacking costs
 * only the staging folder. Most failures are thrown as ReleaseRefusal with the reason
 * unsafeArchive. The lookup functions at the end resolve links, so they compare and return real
 * paths.
 */
#include "update-driver/ReleaseInstaller.h"

#include "update-driver/ReleaseVerification.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <cstdio>
#include <memory>

namespace zelvo::updates {

namespace {

using Reason = ReleaseRefusal::Reason;

// Compares whole path parts: "a/../b" is refused, while "a..b" is an ordinary name.
bool safeEntryPath(const QString& path)
{
    if (path.isEmpty() || path.startsWith(u'/')) return false;
    for (const QString& part : path.split(u'/', Qt::SkipEmptyParts))
        if (part == u"..") return false;
    return true;
}

// Throws at the first entry it refuses and may leave earlier entries in `folder`; installRelease
// removes them.
void extract(const QString& archivePath, const QString& folder)
{
    std::unique_ptr<archive, decltype(&archive_read_free)> reader(archive_read_new(), archive_read_free);
    archive_read_support_filter_all(reader.get());
    archive_read_support_format_tar(reader.get());
    std::unique_ptr<archive, decltype(&archive_write_free)> writer(archive_write_disk_new(), archive_write_free);
    // Each entry is written under the fresh staging folder by its absolute path there, so the
    // library's guards against absolute paths and links on the way cannot apply (the prefix itself
    // may lie behind a link); ours refuse absolute names, "..", links and devices before any
    // write, nothing can put a link inside the staging folder, and the library's ".." guard stays.
    archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                     ARCHIVE_EXTRACT_NO_OVERWRITE);
    if (archive_read_open_filename(reader.get(), QFile::encodeName(archivePath).constData(), 1 << 16) != ARCHIVE_OK)
        throw ReleaseRefusal(Reason::unsafeArchive);
    archive_entry* entry = nullptr;
    int entries = 0;
    for (int status; (status = archive_read_next_header(reader.get(), &entry)) != ARCHIVE_EOF;) {
        // Warnings count as failures too: any status but ARCHIVE_OK refuses the archive.
        if (status != ARCHIVE_OK) throw ReleaseRefusal(Reason::unsafeArchive);
        const QString path = QString::fromUtf8(archive_entry_pathname(entry));
        const mode_t type = archive_entry_filetype(entry);
        // A hard link can carry the type of a regular file, so it is asked for separately.
        if (!safeEntryPath(path) || (type != AE_IFREG && type != AE_IFDIR) || archive_entry_hardlink(entry))
            throw ReleaseRefusal(Reason::unsafeArchive);
        const QByteArray target = QFile::encodeName(folder + u'/' + path);
        archive_entry_set_pathname(entry, target.constData());
        // No set-id bits and nothing writable by others, whatever the archive says.
        archive_entry_set_perm(entry, archive_entry_perm(entry) & 0755);
        if (archive_write_header(writer.get(), entry) != ARCHIVE_OK) throw ReleaseRefusal(Reason::unsafeArchive);
        if (type == AE_IFREG) {
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            // Copied block by block, so a large file is never held whole in memory. Each block is
            // written at its own offset, as a sparse file may skip ranges.
            for (int r; (r = archive_read_data_block(reader.get(), &block, &size, &offset)) != ARCHIVE_EOF;) {
                if (r != ARCHIVE_OK || archive_write_data_block(writer.get(), block, size, offset) != ARCHIVE_OK)
                    throw ReleaseRefusal(Reason::unsafeArchive);
            }
        }
        // Finishing the entry can report an error that the writes did not, so its status counts as
        // well.
        if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK) throw ReleaseRefusal(Reason::unsafeArchive);
        ++entries;
    }
    const QFileInfo program(folder + u'/' + QLatin1String(installedProgram));
    // isFile follows links, hence the separate link test. An archive with no entries, or without
    // the program at its root, is refused here.
    if (entries == 0 || !program.isFile() || program.isSymLink()) throw ReleaseRefusal(Reason::unsafeArchive);
}

} // namespace

// For "current" this makes the link ".current-new" and renames it over "current". Both lie in the
// same folder, so the rename replaces the old link in one step. `target` stays a relative name,
// resolved beside the link.
bool pointLink(const QString& prefix, const QString& link, const QString& target)
{
    const QString staged = prefix + QStringLiteral("/.") + link + QStringLiteral("-new");
    // A link left by an interrupted call would make QFile::link fail.
    QFile::remove(staged);
    if (!QFile::link(target, staged)) return false;
    // std::rename replaces an existing link, which QFile::rename refuses to do.
    return std::rename(QFile::encodeName(staged).constData(), QFile::encodeName(prefix + u'/' + link).constData()) == 0;
}

QString installRelease(const QString& archive, const QString& prefix, std::int64_t build)
{
    if (!QDir().mkpath(prefix)) throw ReleaseRefusal(Reason::unsafeArchive);
    const QString name = QString::number(build);
    const QString staging = prefix + QStringLiteral("/.staging-") + name;
    // An interrupted installation of the same build may have left files here, and extraction must
    // start from an empty folder.
    QDir(staging).removeRecursively();
    if (!QDir().mkpath(staging)) throw ReleaseRefusal(Reason::unsafeArchive);
    try {
        extract(archive, staging);
    } catch (...) {
        QDir(staging).removeRecursively();
        throw;
    }
    const QString folder = prefix + u'/' + name;
    // A folder with content cannot be renamed over, so an earlier copy of the same build goes
    // first.
    QDir(folder).removeRecursively();
    if (!QDir().rename(staging, folder)) {
        QDir(staging).removeRecursively();
        throw ReleaseRefusal(Reason::unsafeArchive);
    }
    const QString previous = QFileInfo(prefix + QStringLiteral("/current")).symLinkTarget();
    // Installing the current build again leaves "previous" alone, otherwise it would name the same
    // build as "current". It is turned before "current", so the copy to go back to is already
    // named when the new one takes over. On a first installation there is no link to read and
    // nothing to do.
    if (!previous.isEmpty() && QFileInfo(previous).fileName() != name)
        pointLink(prefix, QStringLiteral("previous"), QFileInfo(previous).fileName());
    if (!pointLink(prefix, QStringLiteral("current"), name)) throw ReleaseRefusal(Reason::unsafeArchive);
    return folder;
}

QString currentProgram(const QString& prefix)
{
    const QFileInfo program(prefix + QStringLiteral("/current/") + QLatin1String(installedProgram));
    // The build folder itself: the copy keeps running from it if "current" turns again.
    return program.isFile() ? program.canonicalFilePath() : QString();
}

// Both paths are resolved first, since either may pass through a link. A path that does not exist
// resolves to an empty one and answers false.
bool installedUnder(const QString& program, const QString& prefix)
{
    if (program.isEmpty() || prefix.isEmpty()) return false;
    const QString real = QFileInfo(program).canonicalFilePath();
    const QString root = QFileInfo(prefix).canonicalFilePath();
    // The added slash keeps "/opt/app2/x" from counting as under "/opt/app".
    return !real.isEmpty() && !root.isEmpty() && real.startsWith(root + u'/');
}

} // namespace zelvo::updates
