/*
 * Turns the device monitor's list into cameras that can be opened by node, and tests a node by
 * opening it. Each device is reduced to its /dev/ path, then to a by-id link where one exists, and
 * that link serves as the key that drops duplicates. The functions share no state beyond the
 * one-time GStreamer initialisation.
 */
#include "ZelvoChat/Platform/linux/GStreamerCameras.h"

#include <gst/gst.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

namespace zelvo {

namespace {

QString textProperty(GstStructure* properties, const char* key)
{
    const gchar* value = properties ? gst_structure_get_string(properties, key) : nullptr;
    return value ? QString::fromUtf8(value) : QString();
}

} // namespace

QString stableCameraName(const QString& node, const QString& folder)
{
    const QString target = QFileInfo(node).canonicalFilePath();
    // A missing node has an empty canonical path, which would otherwise match a dangling link,
    // whose path is empty too.
    if (target.isEmpty()) return node;
    const QDir links(folder);
    // Links to device nodes are listed only with `QDir::System`; sorting by name makes the choice
    // repeatable when several links reach one node.
    const QFileInfoList entries = links.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        if (entry.isSymLink() && entry.canonicalFilePath() == target) return entry.absoluteFilePath();
    }
    return node;
}

std::vector<CameraDevice> listGStreamerCameras()
{
    static std::once_flag once;
    std::call_once(once, [] { gst_init(nullptr, nullptr); });
    std::vector<CameraDevice> cameras;
    GstDeviceMonitor* monitor = gst_device_monitor_new();
    GstCaps* caps = gst_caps_new_empty_simple("video/x-raw");
    gst_device_monitor_add_filter(monitor, "Video/Source", caps);
    gst_caps_unref(caps);
    // Only the Video4Linux provider names nodes; the others (a sound server's cameras, say) are
    // not opened by the calls.
    if (!gst_device_monitor_start(monitor)) {
        gst_object_unref(monitor);
        return cameras;
    }
    GList* devices = gst_device_monitor_get_devices(monitor);
    for (GList* item = devices; item; item = item->next) {
        GstDevice* device = GST_DEVICE(item->data);
        GstStructure* properties = gst_device_get_properties(device);
        QString node = textProperty(properties, "api.v4l2.path");
        if (node.isEmpty()) node = textProperty(properties, "device.path");
        // The strings were copied into `node`, so the structure can go before the `continue`
        // below.
        if (properties) gst_structure_free(properties);
        if (node.isEmpty() || !node.startsWith(u"/dev/")) continue;
        gchar* shown = gst_device_get_display_name(device);
        CameraDevice camera;
        camera.node = node;
        camera.id = stableCameraName(node);
        camera.name = shown ? QString::fromUtf8(shown) : node;
        g_free(shown);
        // A node reported twice resolves to the same id, and the first entry stays.
        const bool seen = std::any_of(cameras.begin(), cameras.end(),
                                      [&](const CameraDevice& other) { return other.id == camera.id; });
        if (!seen) cameras.push_back(camera);
    }
    g_list_free_full(devices, gst_object_unref);
    gst_device_monitor_stop(monitor);
    gst_object_unref(monitor);
    return cameras;
}

bool cameraNodeAllowed(const QString& node)
{
    const QByteArray path = QFile::encodeName(node);
    const int descriptor = ::open(path.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (descriptor >= 0) {
        ::close(descriptor);
        return true;
    }
    // `errno` still holds the failed open's reason: ENOENT or EBUSY gives true, EACCES false.
    return errno != EACCES && errno != EPERM;
}

} // namespace zelvo
