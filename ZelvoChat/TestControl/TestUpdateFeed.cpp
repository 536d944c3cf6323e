/*
 * Turns the JSON file named by an environment variable into an optional feed description, and may
 * also extend the TLS trust of the whole process.
 */
#include "ZelvoChat/TestControl/TestUpdateFeed.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslCertificate>
#include <QSslConfiguration>

namespace zelvo {

std::optional<TestUpdateFeed> updateFeedFromTestEnvironment()
{
    const QString path = qEnvironmentVariable("ZELVOCHAT_TEST_UPDATES");
    if (path.isEmpty()) return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    // Text that doesn't parse yields an empty object, so the caller then gets a feed with empty
    // fields, not nullopt.
    const QJsonObject given = QJsonDocument::fromJson(file.readAll()).object();
    TestUpdateFeed updates{
        .feed = given.value(QStringLiteral("feed")).toString(),
        .releaseKeys = {},
        .prefix = given.value(QStringLiteral("prefix")).toString(),
        .program = given.value(QStringLiteral("program")).toString(),
    };
    for (const QJsonValue& key : given.value(QStringLiteral("keys")).toArray())
        updates.releaseKeys.append(QByteArray::fromBase64(key.toString().toLatin1()));
    if (const QString certificates = given.value(QStringLiteral("certificates")).toString(); !certificates.isEmpty()) {
        QSslConfiguration trusting = QSslConfiguration::defaultConfiguration();
        trusting.addCaCertificates(QSslCertificate::fromPath(certificates));
        // The default configuration applies to connections set up afterwards, so this function
        // must run before the first one that needs these certificates.
        QSslConfiguration::setDefaultConfiguration(trusting);
    }
    return updates;
}

} // namespace zelvo
