/*
 * Starts other applications through GIO: each function looks up an application record, returns
 * false when there is none, and otherwise launches it and lets succeeded turn GIO's result and
 * error into one bool.
 */
#include "ZelvoChat/Platform/linux/GioApplications.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <memory>

#include "ZelvoChat/Build/Logging.h"

namespace zelvo {

namespace {

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using GioObject = std::unique_ptr<T, ObjectUnref>;

// Logs and frees a launch error; true when there was none.
bool succeeded(gboolean launched, GError* error, const char* what)
{
    if (error) {
        qCWarning(lcShell) << what << "refused:" << error->message;
        g_error_free(error);
    }
    return launched && !error;
}

} // namespace

bool launchDesktopApplication(const QString& desktopId)
{
    const QByteArray id = desktopId.toUtf8();
    // The lookup returns a reference of our own, or null; unique_ptr skips its deleter on null.
    GioObject<GDesktopAppInfo> info(g_desktop_app_info_new(id.constData()));
    if (!info) return false;
    GError* error = nullptr;
    const gboolean launched = g_app_info_launch(G_APP_INFO(info.get()), nullptr, nullptr, &error);
    return succeeded(launched, error, id.constData());
}

bool openWithSchemeHandler(const QUrl& link)
{
    const QByteArray scheme = link.scheme().toUtf8();
    // A relative link has no scheme, so there is no handler to ask for.
    if (scheme.isEmpty()) return false;
    GioObject<GAppInfo> handler(g_app_info_get_default_for_uri_scheme(scheme.constData()));
    if (!handler) return false;
    const QByteArray uri = link.toString(QUrl::FullyEncoded).toUtf8();
    // A one-element list on the stack: zeroed links end it, and it borrows the bytes of `uri`,
    // which must live until the launch returns.
    GList uris{};
    uris.data = const_cast<char*>(uri.constData());
    GError* error = nullptr;
    const gboolean launched = g_app_info_launch_uris(handler.get(), &uris, nullptr, &error);
    return succeeded(launched, error, scheme.constData());
}

} // namespace zelvo
