/*
 * Turns a file request into one call to the desktop portal and its answer into a list of URLs.
 * chooseFiles builds the portal's options, waits in portalRequest for the user, then tells two
 * outcomes apart: no value when the call itself failed, and a list, possibly empty, once the
 * portal answered.
 */
#include "ZelvoChat/Platform/linux/PortalFileChooser.h"

#include <QFile>
#include <QVariantMap>

#include <optional>

#include "ZelvoChat/Platform/linux/PortalRequest.h"

namespace zelvo {

PortalFileChooser::PortalFileChooser(QDBusConnection connection) : connection_(std::move(connection)) {}

QCoro::Task<std::optional<QList<QUrl>>> PortalFileChooser::chooseFiles(Request request)
{
    QVariantMap options{{QStringLiteral("modal"), true}};
    // The suggested name goes with SaveFile and `multiple` with OpenFile, so this test has to
    // agree with the choice of method below.
    if (request.saveAs)
        options.insert(QStringLiteral("current_name"), *request.saveAs);
    else
        options.insert(QStringLiteral("multiple"), request.multiple);
    // The folder as the portal takes it: the path's bytes, NUL-terminated.
    if (request.folder.isLocalFile())
        options.insert(QStringLiteral("current_folder"),
                       QFile::encodeName(request.folder.toLocalFile()) + QByteArray(1, '\0'));
    const std::optional<PortalResponse> response = co_await portalRequest(
        connection_, QStringLiteral("org.freedesktop.portal.FileChooser"),
        request.saveAs ? QStringLiteral("SaveFile") : QStringLiteral("OpenFile"), {QString(), request.title}, options);
    if (!response) co_return std::nullopt;
    // Anything but a choice (a cancel, an end otherwise) chose nothing.
    QList<QUrl> chosen;
    if (response->code == 0) {
        for (const QString& uri : response->results.value(QStringLiteral("uris")).toStringList())
            chosen.append(QUrl(uri));
    }
    co_return chosen;
}

} // namespace zelvo
