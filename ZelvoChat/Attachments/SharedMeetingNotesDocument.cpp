#include "ZelvoChat/Attachments/SharedMeetingNotesDocument.h"

#include <QResource>
#include <QUuid>
#include <QtEndian>

#include <vector>

#include "ZelvoChat/Platform/SceneGraphChoice.h"

namespace zelvo {

namespace {

const QString documentName = QStringLiteral("notes.html");

// The name hash the resource system looks a path's parts up by.
quint32 resourceNameHash(const QString& name)
{
    quint32 hash = 0;
    for (const QChar c : name) {
        hash = (hash << 4) + c.unicode();
        hash ^= (hash & 0xf0000000) >> 23;
        hash &= 0x0fffffff;
    }
    return hash;
}

template <typename Number>
void appendBigEndian(QByteArray& out, Number value)
{
    char bytes[sizeof(Number)];
    qToBigEndian(value, bytes);
    out.append(bytes, sizeof(Number));
}

// A resource image (format 1) of one uncompressed file at the root: a header, the file's bytes,
// its name, and a tree of the root folder and that file.
QByteArray resourceImage(const QString& name, const QByteArray& bytes)
{
    constexpr quint32 headerSize = 20;
    QByteArray data;
    appendBigEndian<quint32>(data, quint32(bytes.size()));
    data.append(bytes);
    QByteArray names;
    appendBigEndian<quint16>(names, quint16(name.size()));
    appendBigEndian<quint32>(names, resourceNameHash(name));
    for (const QChar c : name)
        appendBigEndian<quint16>(names, c.unicode());
    QByteArray tree;
    // The root folder: its name unused, one child, the next node.
    appendBigEndian<quint32>(tree, 0);
    appendBigEndian<quint16>(tree, 0x02);
    appendBigEndian<quint32>(tree, 1);
    appendBigEndian<quint32>(tree, 1);
    // The file: the first name, for any territory in the C locale, the first data.
    appendBigEndian<quint32>(tree, 0);
    appendBigEndian<quint16>(tree, 0);
    appendBigEndian<quint16>(tree, 0);
    appendBigEndian<quint16>(tree, 1);
    appendBigEndian<quint32>(tree, 0);

    QByteArray image("qres");
    const quint32 dataOffset = headerSize;
    const quint32 namesOffset = dataOffset + quint32(data.size());
    const quint32 treeOffset = namesOffset + quint32(names.size());
    appendBigEndian<quint32>(image, 1);
    appendBigEndian<quint32>(image, treeOffset);
    appendBigEndian<quint32>(image, dataOffset);
    appendBigEndian<quint32>(image, namesOffset);
    image.reserve(qsizetype(treeOffset) + tree.size());
    image.append(data).append(names).append(tree);
    return image;
}

// Images withdrawn before their view finished reading them: the engine may still hold the file
// open, reading straight from the image, so they are kept for the rest of the run.
std::vector<QByteArray>& unfinishedImages()
{
    static std::vector<QByteArray> images;
    return images;
}

} // namespace

SharedMeetingNotesDocument::SharedMeetingNotesDocument(const QByteArray& bytes, QObject* parent)
    : QObject(parent),
      root_(QStringLiteral("/zelvochat-meeting-notes/") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    // The web view that will show it starts the web engine over the windows' context.
    prepareSharedGraphicsContext();
    image_ = resourceImage(documentName, QByteArray("\xEF\xBB\xBF") + text(bytes).toUtf8());
    registered_ = QResource::registerResource(reinterpret_cast<const uchar*>(image_.constData()), root_);
    url_ = QUrl(QStringLiteral("qrc:") + root_ + QLatin1Char('/') + documentName);
}

SharedMeetingNotesDocument::~SharedMeetingNotesDocument()
{
    const bool reading = registered_ && admitted_ && !finished_;
    withdraw();
    if (reading) unfinishedImages().push_back(std::move(image_));
}

QString SharedMeetingNotesDocument::text(const QByteArray& bytes)
{
    return securityPolicyTag + QString::fromUtf8(bytes);
}

bool SharedMeetingNotesDocument::admits(const QUrl& url, bool mainFrame)
{
    if (admitted_ || !mainFrame || !registered_ || url != url_) return false;
    admitted_ = true;
    return true;
}

void SharedMeetingNotesDocument::loaded()
{
    if (!admitted_) return;
    finished_ = true;
    withdraw();
}

void SharedMeetingNotesDocument::withdraw()
{
    if (!registered_) return;
    QResource::unregisterResource(reinterpret_cast<const uchar*>(image_.constData()), root_);
    registered_ = false;
}

} // namespace zelvo

#include "moc_SharedMeetingNotesDocument.cpp"
