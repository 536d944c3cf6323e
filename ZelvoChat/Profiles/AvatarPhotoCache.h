#pragma once

// The photos every avatar of the process draws, decoded once: a photo's bytes get a key (the digest
// of the bytes, computed once for a given byte array), the decoding runs on the thread that asks
// for the picture (the views' image loader, never the GUI thread) at no more than 768 pixels on the
// longer side, so one bitmap serves every size an avatar is drawn at, and the bitmaps stay in
// memory up to 128 pictures and 32 MiB, the least recently drawn going first. Bytes that are not
// a picture are refused once and never tried again. Thread-safe.

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QMutex>
#include <QSet>
#include <QString>

#include <functional>
#include <list>
#include <optional>

namespace zelvo {

class AvatarPhotoCache {
public:
    using Decoder = std::function<std::optional<QImage>(const QByteArray& bytes, int maximumSide)>;

    static constexpr int maximumSide = 768;
    static constexpr int countLimit = 128;
    static constexpr qint64 costLimit = qint64(32) * 1024 * 1024;
    // A peer's photo is small: a profile photo is at most 128 KiB, a group image 8 KiB.
    static constexpr qsizetype maximumBytes = 2 * 1024 * 1024;

    // The picture decoder of every peer's photo by default (format from the bytes, allocation limit).
    explicit AvatarPhotoCache(Decoder decoder = {});
    AvatarPhotoCache(const AvatarPhotoCache&) = delete;
    AvatarPhotoCache& operator=(const AvatarPhotoCache&) = delete;

    // The one cache of the process, made on first use.
    static AvatarPhotoCache& shared();

    // The key the views ask for these bytes by; empty when they cannot be a picture: none, too
    // many, a header that announces no accepted picture, or bytes that already failed to decode.
    // The bytes are kept (shared with the caller's copy) for the decoding.
    QString keyOf(const QByteArray& bytes);
    // The picture under `key`: from memory, else decoded now from the bytes given to keyOf on the
    // calling thread; none when it does not decode, which is remembered.
    std::optional<QImage> picture(const QString& key);
    // From memory only: what an avatar draws at once, without a decoding.
    std::optional<QImage> cached(const QString& key);

private:
    struct Entry {
        QImage image;
        qint64 cost = 0;
        std::list<QString>::iterator use;
    };

    void insertLocked(const QString& key, QImage image);
    QString digestLocked(const QByteArray& bytes);

    Decoder decoder_;
    QMutex mutex_;
    // Digests already computed, by the byte array they were computed for (kept here, so its
    // storage cannot be reused by other bytes while its digest is remembered).
    QHash<const char*, std::pair<QByteArray, QString>> digests_;
    // The bytes behind each key, for the decoding and for a decoding again after an eviction.
    QHash<QString, QByteArray> bytes_;
    QHash<QString, Entry> images_;
    // Most recently drawn first.
    std::list<QString> uses_;
    qint64 cost_ = 0;
    QSet<QString> refused_;
};

} // namespace zelvo
