#pragma once

// The update feed of the program the end-to-end tests drive: when ZELVOCHAT_TEST_UPDATES names a
// JSON file, its "feed", "keys" (base64 public keys), "prefix" and "program" stand for the build's
// own feed, release keys and installation folder, and the TLS certificates of its "certificates"
// file are trusted as well, so a story serves its releases from a loopback server of its own. The
// shipped program reads its feed and keys from its build settings only.

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace zelvo {

struct TestUpdateFeed {
    QString feed;
    QList<QByteArray> releaseKeys;
    QString prefix;
    QString program;
};

std::optional<TestUpdateFeed> updateFeedFromTestEnvironment();

} // namespace zelvo
