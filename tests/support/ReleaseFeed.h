#pragma once

// The update feed the tests serve on a loopback TLS server: a build's feed offering another one,
// its manifest signed by a release key of the test's own, and the archive it names.

#include <QCryptographicHash>
#include <QString>

#include "support/LoopbackWebServer.h"
#include "support/ReleaseArchives.h"
#include "update-driver/ReleaseDriver.h"

#include <cstdint>

namespace parlume::testing {

// A ustar archive of one program "zelvochat".
inline QByteArray programArchive(const QByteArray& body)
{
    return tarEntry("zelvochat", body) + tarEnd();
}

// The feed that build `running` reads offers `build`: a manifest of `archive` signed by `signer`,
// the archive itself served as `served` (tampered, when they differ).
inline void publishRelease(TrustedLoopbackService& service, std::int64_t running, std::int64_t build,
                           const QByteArray& archive, const QByteArray& served, const ReleaseKey& signer)
{
    const QByteArray manifest =
        QStringLiteral(R"({"build":%1,"version":"9.%1","sha256":"%2","length":%3})")
            .arg(build)
            .arg(QString::fromLatin1(QCryptographicHash::hash(archive, QCryptographicHash::Sha256).toHex()))
            .arg(archive.size())
            .toUtf8();
    const QByteArray path = "/desktop/zelvochat-" + QByteArray::number(build) + ".tar";
    const QByteArray feed =
        "<rss xmlns:z=\"" + QByteArray(zelvo::updates::appcastNamespace) + "\"><channel><item><z:version>" +
        QByteArray::number(build) + "</z:version><z:shortVersionString>9." + QByteArray::number(build) +
        "</z:shortVersionString><z:manifest>" + manifest.toBase64() + "</z:manifest><z:signature>" +
        signer.sign(manifest).toBase64() + "</z:signature><enclosure url=\"" + service.origin().toUtf8() + path +
        "\" length=\"" + QByteArray::number(served.size()) + "\"/></item></channel></rss>";
    service.server().serve("/desktop/from-" + QByteArray::number(running) + ".xml",
                           [feed](const LoopbackWebServer::Request&) {
                               return LoopbackWebServer::Answer{200, feed, {}, {}};
                           });
    service.server().serve(path, LoopbackWebServer::Answer{200, served, {}, {}});
}

// How many times the feed was read: plain checks, or the fresh checks that confirm an install.
inline int feedReads(TrustedLoopbackService& service, bool verification)
{
    int count = 0;
    for (const QByteArray& path : service.server().requested())
        if (path.startsWith("/desktop/from-") && path.contains("?check=") == verification) ++count;
    return count;
}

} // namespace parlume::testing
