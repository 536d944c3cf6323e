/*
 * Turns a list of releases into the rows of the version history, and remembers which rows are open
 * by build number. The shipped catalogue is decoded once and handed out by reference; a model
 * keeps its own copy of the list it is given. Rows are not stored: each call of rows() builds them
 * from the releases and the open builds, so changed() is all a view needs to read them again.
 */
#include "ZelvoChat/Updates/ReleaseHistoryModel.h"

#include "ParlumeCore/Codec/Json.h"

#include <limits>

namespace zelvo {

namespace {

QStringList bulleted(const QList<QString>& changes)
{
    QStringList lines;
    for (const QString& change : changes)
        lines << QStringLiteral("• ") + change;
    return lines;
}

ReleaseNotesGroup group(QString title, const QList<QString>& changes)
{
    // An empty group is still returned, with its title and its flag set, so that the view can say
    // there is nothing in it.
    return {.title = std::move(title), .lines = bulleted(changes), .empty = changes.isEmpty()};
}

} // namespace

std::vector<parlume::SoftwareRelease> ReleaseHistoryModel::readCatalogue(const QByteArray& json)
{
    try {
        return parlume::SoftwareRelease::history(parlume::decodeJson<std::vector<parlume::SoftwareRelease>>(json), 0,
                                                 std::numeric_limits<std::int64_t>::max());
    } catch (const std::exception&) {
        // One bad record spoils the file: a history that leaves some out would mislead.
        return {};
    }
}

const std::vector<parlume::SoftwareRelease>& ReleaseHistoryModel::shipped()
{
    // A local static is filled once, even with several threads calling, and lives as long as the
    // process. An unreadable catalogue stays empty until the next start.
    static const std::vector<parlume::SoftwareRelease> catalogue =
        readCatalogue(parlume::SoftwareRelease::shippedCatalogue());
    return catalogue;
}

ReleaseHistoryModel::ReleaseHistoryModel(std::vector<parlume::SoftwareRelease> releases, QObject* parent)
    : QObject(parent), releases_(std::move(releases))
{
    // The first release counts as the newest, so the list must come in sorted.
    if (!releases_.empty()) expanded_.insert(releases_.front().build);
}

QList<ReleaseNotesRow> ReleaseHistoryModel::rows() const
{
    QList<ReleaseNotesRow> rows;
    for (const parlume::SoftwareRelease& release : releases_) {
        ReleaseNotesRow row{.build = release.build,
                            .title = QStringLiteral("ZelvoChat ") + release.version,
                            .expanded = expanded_.contains(release.build)};
        if (release.sections)
            row.groups = {group(QStringLiteral("Nouvelles fonctionnalités"), release.sections->features),
                          group(QStringLiteral("Problèmes reggae"), release.sections->fixes),
                          group(QStringLiteral("Esthéticienne"), release.sections->visuals)};
        else
            row.lines = bulleted(release.changes);
        rows << row;
    }
    return rows;
}

void ReleaseHistoryModel::setExpanded(qint64 build, bool open)
{
    // Opening build 42 twice signals once, as the second insert adds nothing. The local variable
    // hides the signal of the same name, hence `this->` below.
    const bool changed = open ? expanded_.insert(build).second : expanded_.erase(build) > 0;
    if (changed) Q_EMIT this->changed();
}

} // namespace zelvo

#include "moc_ReleaseHistoryModel.cpp"
