#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace zelvo {

// The photo-viewer window and the album it shows. Main thread only.
class AttachmentImagePresenter {
public:
    static AttachmentImagePresenter& shared();

    const QStringList& presentedAlbum() const { return album_; }
    bool isOpen() const { return open_; }

    // Closes the window and forgets the album.
    void close();
    // A message left the transcript: its photo leaves the album (ids as upper-case text), and the
    // window closes when no photo is left. An id not shown changes nothing.
    void discard(const QUuid& attachment);
    // A message was deleted or given a new expiry: its cached preview and its photos go when it is
    // deleted or its expiry has come by `now`.
    void applyMessageChange(const QUuid& message, bool removed, const std::optional<QDateTime>& expiresAt,
                            const QDateTime& now);

private:
    QStringList album_;
    bool open_ = false;
};

} // namespace zelvo
