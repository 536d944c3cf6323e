/*
 * Rebuilds the volume rows from the room's remote participants and the call's voice volumes when
 * either announces a change, then merges them into the shown rows by identity. Edits go the other
 * way: the setters write to the voice volumes and leave `rows_` alone, so a new value reaches its
 * row through a refresh.
 */
#include "ZelvoChat/Calls/CallParticipantVolumesModel.h"

#include <cmath>
#include <set>

#include "ZelvoChat/Calls/CallVoiceVolumes.h"
#include "ZelvoChat/Calls/MicrophoneEffectsPanelModel.h"
#include "ZelvoChat/Calls/VideoCallModel.h"

namespace zelvo {

CallParticipantVolumesModel::CallParticipantVolumesModel(VideoCallModel& video, QObject* parent)
    : KeyedRowsModel(parent), video_(video)
{
    connect(&video_, &VideoCallModel::changed, this, &CallParticipantVolumesModel::refresh);
    connect(&video_.capture().voiceVolumes(), &CallVoiceVolumes::changed, this, &CallParticipantVolumesModel::refresh);
    // The connections report later changes only; this reads the state already there.
    refresh();
}

QVariant CallParticipantVolumesModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(rows_.size())) return {};
    const Row& row = rows_[std::size_t(index.row())];
    switch (role) {
    case IdentityRole:
        return row.identity;
    case NameRole:
    case Qt::DisplayRole:
        return row.name;
    case VolumeRole:
        return row.volume;
    case VolumeTextRole:
        return MicrophoneEffectsPanelModel::percentText(row.volume);
    case AccessibleNameRole:
        return QStringLiteral("Volume de ") + row.name;
    default:
        return {};
    }
}

QHash<int, QByteArray> CallParticipantVolumesModel::roleNames() const
{
    return {{IdentityRole, "identity"},
            {NameRole, "name"},
            {VolumeRole, "volume"},
            {VolumeTextRole, "volumeText"},
            {AccessibleNameRole, "accessibleName"}};
}

bool CallParticipantVolumesModel::adjustsVolume() const
{
    return video_.capture().voiceVolumes().adjustsParticipantVolume();
}

void CallParticipantVolumesModel::setVolume(const QString& identity, double volume)
{
    // NaN and infinity would survive the rounding below, so they stop here. A finite value snaps
    // to the nearest twentieth: 0.43 * 20 = 8.6 rounds to 9, which gives 0.45.
    if (!std::isfinite(volume)) return;
    video_.capture().voiceVolumes().setVolume(std::round(volume * 20.0) / 20.0, identity);
}

void CallParticipantVolumesModel::resetVolume(const QString& identity)
{
    video_.capture().voiceVolumes().setVolume(1.0, identity);
}

void CallParticipantVolumesModel::setAdjustsVolume(bool on)
{
    video_.capture().voiceVolumes().setAdjustsParticipantVolume(on);
}

void CallParticipantVolumesModel::refresh()
{
    std::vector<Row> rows;
    // Without a room, or in a guest session, `rows` stays empty and the merge below clears what
    // was shown.
    if (const MediaRoom* room = video_.context().room.get(); room && !video_.context().guestSession) {
        // Two devices of one account share its identity in the room: one row for the person.
        std::set<QString> listed;
        for (const MediaParticipant& participant : room->remoteParticipants()) {
            // A participant without an identity has no key for a volume and gets no row.
            if (!participant.identity || !listed.insert(*participant.identity).second) continue;
            const auto named = video_.context().screenOwnerNames.find(*participant.identity);
            rows.push_back(
                {*participant.identity,
                 named != video_.context().screenOwnerNames.end() ? named->second : VideoCallModel::temporaryGuestName,
                 video_.capture().voiceVolumes().volume(*participant.identity)});
        }
    }
    applyByKey(
        rows_, std::move(rows), [](const Row& row) { return row.identity; },
        [](const Row& a, const Row& b) { return a == b; });
    // Sent even when the rows are equal, because `adjustsVolume` shares this signal and is no part
    // of them.
    Q_EMIT changed();
}

} // namespace zelvo

#include "moc_CallParticipantVolumesModel.cpp"
