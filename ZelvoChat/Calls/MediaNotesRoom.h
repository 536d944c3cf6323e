#pragma once

// The call's media room as the shared notes see it: its name, its connection, the local identity,
// its sealed data packets and who joins. Data arrives only sealed under the call's key (a packet
// that does not open never reaches here), so what arrives is end-to-end encrypted, and its sender
// is the participant the room opened it from.

#include <cstdint>
#include <memory>
#include <set>
#include <utility>

#include "ZelvoChat/CallSharedNotes/NotesRoom.h"
#include "ZelvoChat/Calls/MediaRoomClient.h"

namespace zelvo {

class MediaNotesRoom : public NotesRoom {
    Q_OBJECT

public:
    explicit MediaNotesRoom(std::shared_ptr<MediaRoom> room);

    std::optional<QString> name() const override;
    bool connected() const override { return room_->connected(); }
    std::optional<QString> localIdentity() const override;
    bool mayPublishData() const override { return true; }
    bool encryptsData() const override { return room_->sealsData(); }
    std::vector<std::optional<QString>> remoteIdentities() const override;
    QCoro::Task<void> publish(QString topic, QByteArray bytes) override;

private:
    void participantsChanged();

    std::shared_ptr<MediaRoom> room_;
    std::set<std::pair<QString, std::uint64_t>> present_;
};

} // namespace zelvo
