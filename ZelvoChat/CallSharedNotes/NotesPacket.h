#pragma once

// One packet of the call's shared notes, as the editor pages exchange them over the media room on
// "fr.parlume.call-notes.v1": a page joining ("hello"), its whole document ("state") or its edits
// ("update"), in base64 and cut by the page into at most 175 parts. The application never looks
// into `data`; it checks every bound, in both directions, and relays the bytes unchanged.

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <optional>

namespace zelvo {

struct NotesPacket {
    std::int64_t v = 1;
    // The media room's name: it scopes the document.
    QString scope;
    // The page instance that made it.
    QString from;
    // The media-room identity of the participant who sent it.
    QString sender;
    // The one page instance it is for; none for everyone.
    std::optional<QString> target;
    QString kind;
    QString id;
    std::int64_t part = 0;
    std::int64_t count = 1;
    QString data;

    bool operator==(const NotesPacket&) const = default;

    QJsonObject toJson() const;
    QByteArray encoded() const;
};

namespace notespackets {
inline constexpr const char* topic = "fr.parlume.call-notes.v1";
inline constexpr qsizetype largestPacket = 10000;
inline constexpr qsizetype largestScope = 256;
inline constexpr qsizetype largestSender = 128;
inline constexpr std::int64_t largestCount = 175;
inline constexpr qsizetype largestData = 8000;
inline constexpr qsizetype largestDecodedData = 6000;
inline constexpr qsizetype largestExportControl = 2048;

// The packet these bytes carry, or none when any bound or form is broken; no side effect, any
// thread. The size is refused before anything is parsed.
std::optional<NotesPacket> validated(QByteArrayView bytes);
} // namespace notespackets

} // namespace zelvo
