#pragma once

#include <QString>
#include <QStringList>

namespace zelvo {

// The photo-viewer window and the album it shows. Main thread only.
class AttachmentImagePresenter {
public:
    static AttachmentImagePresenter& shared();

    const QStringList& presentedAlbum() const { return album_; }
    bool isOpen() const { return open_; }

    // Closes the window and forgets the album.
    void close();

private:
    QStringList album_;
    bool open_ = false;
};

} // namespace zelvo
