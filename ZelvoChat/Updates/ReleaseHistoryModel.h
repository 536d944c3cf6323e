#pragma once

// « Historique des versions »: the notes of every release the application ships, newest first,
// each in a row that opens and closes; only the newest is open when the sheet opens. The notes are
// read once per process from the catalogue shipped with the application, never from the network;
// a catalogue that is missing or does not read whole leaves the history empty
// (« Historique indisponible »).

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <set>
#include <vector>

#include "ParlumeCore/Reports/SoftwareRelease.h"

namespace zelvo {

// One titled group of a release's notes: its lines, or « Aucun élément. » dimmed.
struct ReleaseNotesGroup {
    Q_GADGET
    QML_VALUE_TYPE(releaseNotesGroup)
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(QStringList lines MEMBER lines)
    Q_PROPERTY(bool empty MEMBER empty)

public:
    QString title;
    // Each change with its bullet.
    QStringList lines;
    bool empty = false;
    bool operator==(const ReleaseNotesGroup&) const = default;
};

struct ReleaseNotesRow {
    Q_GADGET
    QML_VALUE_TYPE(releaseNotesRow)
    Q_PROPERTY(qint64 build MEMBER build)
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(bool expanded MEMBER expanded)
    Q_PROPERTY(QStringList lines MEMBER lines)
    Q_PROPERTY(QList<zelvo::ReleaseNotesGroup> groups MEMBER groups)

public:
    qint64 build = 0;
    // "ZelvoChat " and the version.
    QString title;
    bool expanded = false;
    // A release without groups: each change with its bullet.
    QStringList lines;
    // A release with groups: the features, the fixes and the visual changes, in that order.
    QList<ReleaseNotesGroup> groups;
    bool operator==(const ReleaseNotesRow&) const = default;
};

class ReleaseHistoryModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the about pane")
    Q_PROPERTY(QList<zelvo::ReleaseNotesRow> rows READ rows NOTIFY changed)
    // « Historique indisponible »: nothing to list.
    Q_PROPERTY(bool unavailable READ unavailable CONSTANT)

public:
    // The releases of a catalogue's text, at least build 1, one per build (the first wins), the
    // newest first; none when any record does not read.
    static std::vector<parlume::SoftwareRelease> readCatalogue(const QByteArray& json);
    // The shipped catalogue, read on first use.
    static const std::vector<parlume::SoftwareRelease>& shipped();

    explicit ReleaseHistoryModel(std::vector<parlume::SoftwareRelease> releases, QObject* parent = nullptr);

    QList<ReleaseNotesRow> rows() const;
    bool unavailable() const { return releases_.empty(); }

    // A row's disclosure: opening one keeps the others as they are.
    Q_INVOKABLE void setExpanded(qint64 build, bool open);

Q_SIGNALS:
    void changed();

private:
    std::vector<parlume::SoftwareRelease> releases_;
    std::set<qint64> expanded_;
};

} // namespace zelvo
