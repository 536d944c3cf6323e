/*
 * Keeps the trial of a new build in a marker file holding the build number and a count of starts,
 * and goes back to the previous copy when the trial fails. begin writes "7 0", failedEarlier lets
 * that first start through, and countStart makes it "7 1". If passed has not removed the marker by
 * the next start, failedEarlier sees the 1 and rolls back. So failedEarlier must run before
 * countStart in each start.
 */
#include "update-driver/ReleaseTrial.h"

#include "update-driver/ReleaseDriver.h"
#include "update-driver/ReleaseInstaller.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace zelvo::updates {

// "<prefix>/7/zelvochat" gives "<prefix>": one step to the build's folder, one more above it.
ReleaseTrial ReleaseTrial::of(const QString& program)
{
    QDir folder = QFileInfo(program).absoluteDir();
    folder.cdUp();
    return ReleaseTrial(folder.absolutePath());
}

std::optional<ReleaseTrial::State> ReleaseTrial::read() const
{
    QFile file(markerPath());
    const QFileInfo info(file);
    // A few bytes of our own: anything else is no trial.
    if (info.isSymLink() || info.size() > 64 || !file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QList<QByteArray> words = file.readAll().simplified().split(' ');
    if (words.size() != 2) return std::nullopt;
    const auto build = parseBuildNumber(QString::fromLatin1(words[0]));
    bool ok = false;
    const int starts = words[1].toInt(&ok);
    // A marker with a build of zero or less, or a negative count, is treated as no trial.
    if (!build || *build <= 0 || !ok || starts < 0) return std::nullopt;
    return State{*build, starts};
}

// QSaveFile replaces the marker only on commit, so an interrupted write leaves the old one whole.
// An earlier write error also makes commit answer false.
bool ReleaseTrial::write(State state) const
{
    QSaveFile file(markerPath());
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write(QByteArray::number(state.build) + ' ' + QByteArray::number(state.starts) + '\n');
    return file.commit();
}

std::optional<std::int64_t> ReleaseTrial::buildOf(const QString& program) const
{
    if (!installedUnder(program, prefix_)) return std::nullopt;
    const QFileInfo real(QFileInfo(program).canonicalFilePath());
    QDir folder = real.absoluteDir();
    const QString name = folder.dirName();
    folder.cdUp();
    // The program must lie directly in a build's folder: "<prefix>/7/bin/x" is under the prefix,
    // yet gives none.
    if (folder.canonicalPath() != QFileInfo(prefix_).canonicalFilePath()) return std::nullopt;
    const auto build = parseBuildNumber(name);
    if (!build || *build <= 0) return std::nullopt;
    return build;
}

bool ReleaseTrial::begin(std::int64_t build) const
{
    return build > 0 && write({build, 0});
}

QString ReleaseTrial::failedEarlier(const QString& program) const
{
    const auto state = read();
    // An empty buildOf never equals the build on trial, so a copy from elsewhere does not roll
    // anything back.
    if (!state || state->starts < 1 || buildOf(program) != state->build) return {};
    return rollBack();
}

bool ReleaseTrial::countStart(const QString& program) const
{
    auto state = read();
    if (!state || buildOf(program) != state->build) return false;
    ++state->starts;
    return write(*state);
}

void ReleaseTrial::passed() const
{
    QFile::remove(markerPath());
}

QString ReleaseTrial::rollBack() const
{
    const auto state = read();
    // Removed before the checks, so a rollback that turns out impossible still ends the trial and
    // is not tried again at the next start.
    QFile::remove(markerPath());
    if (!state) return {};
    const QString failed = QString::number(state->build);
    // Only the build on trial is turned back: a copy installed since stays.
    if (QFileInfo(QFileInfo(prefix_ + QStringLiteral("/current")).symLinkTarget()).fileName() != failed) return {};
    const QString previous = QFileInfo(QFileInfo(prefix_ + QStringLiteral("/previous")).symLinkTarget()).fileName();
    const QFileInfo program(prefix_ + u'/' + previous + u'/' + QLatin1String(installedProgram));
    if (previous.isEmpty() || previous == failed || !program.isFile() || program.isSymLink()) return {};
    // The link turns before the failed folder goes, so "current" does not point at a deleted
    // build.
    if (!pointLink(prefix_, QStringLiteral("current"), previous)) return {};
    // It now names the same build as "current", so it no longer offers a copy to go back to.
    QFile::remove(prefix_ + QStringLiteral("/previous"));
    QDir(prefix_ + u'/' + failed).removeRecursively();
    return program.canonicalFilePath();
}

} // namespace zelvo::updates
