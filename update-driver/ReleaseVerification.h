#pragma once

// What the update layer checks before a downloaded build may run: the feed this build reads, the
// version an offer must reach, and the signed manifest {build, version, SHA-256, length} with the
// archive it describes. A manifest counts only when one of the release keys built into the
// application signed it (Ed25519); an archive only when its length and digest are the manifest's
// and its build is newer than the running one. Anything else is refused with its reason, in
// French, and the download is deleted by the caller.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <cstdint>
#include <optional>
#include <stdexcept>

namespace zelvo::updates {

// The feed written for `build`: the configured feed's last path component replaced by
// "from-<build>.xml", with the query item "check" (the key as upper-case UUID text) during a
// verification check. None for an address that is not a URL or a build of 0 or less.
std::optional<QUrl> feedAddress(const QString& configuredFeed, std::int64_t build,
                                std::optional<QUuid> checkKey = std::nullopt);

// Version texts compared by runs of digits as numbers ("2.10" after "2.9"): negative, 0, positive.
int compareVersions(const QString& a, const QString& b);

struct ReleaseManifest {
    std::int64_t build = 0;
    QString version;
    QByteArray sha256; // 32 bytes
    qint64 length = 0;

    bool operator==(const ReleaseManifest&) const = default;
};

class ReleaseRefusal : public std::runtime_error {
public:
    enum class Reason {
        badSignature, // missing, malformed, or made by no key of this build
        badManifest,
        olderBuild,
        wrongLength,
        wrongDigest,
        // an entry outside its folder, a link or a device, or no program at its root
        unsafeArchive,
    };
    explicit ReleaseRefusal(Reason reason);
    Reason reason() const { return reason_; }
    // What the update dialog says.
    QString text() const;

private:
    Reason reason_;
};

// The manifest `signature` (64 bytes) makes good under one of `keys` (raw 32-byte Ed25519 public
// keys), for a build newer than `runningBuild`. Throws ReleaseRefusal.
ReleaseManifest verifiedManifest(const QByteArray& manifest, const QByteArray& signature, const QList<QByteArray>& keys,
                                 std::int64_t runningBuild);

// The file at `path` is the archive `manifest` describes: its length, then its digest, read in
// pieces. Throws ReleaseRefusal (wrongLength, wrongDigest; an unreadable file is wrongLength).
void verifyArchive(const QString& path, const ReleaseManifest& manifest);

} // namespace zelvo::updates
