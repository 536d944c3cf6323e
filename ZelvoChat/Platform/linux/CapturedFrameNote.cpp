/*
 * Carries a CapturedFrameNote through a pipeline as a custom GStreamer meta. The writer stores the
 * note as named fields of the meta's structure, the registered transform copies those fields onto
 * buffers made from the noted one, and the reader turns them back into a CapturedFrameInfo. An
 * optional part that is not known is left out as a field, so its absence carries meaning. Writer
 * and reader must agree on field names and types.
 */
#include "ZelvoChat/Platform/linux/CapturedFrameNote.h"

#include <gst/gst.h>

#include <mutex>

namespace zelvo {

namespace {

const char* const noteName = "ZelvoCapturedFrameNote";

// Each field of `from` onto `to`.
void copyFields(const GstStructure* from, GstStructure* to)
{
    gst_structure_foreach(
        from,
        [](GQuark field, const GValue* value, gpointer into) -> gboolean {
            gst_structure_id_set_value(static_cast<GstStructure*>(into), field, value);
            return TRUE;
        },
        to);
}

// The note's kind, registered once. It has no tags, and it goes onto every buffer made from one
// that has it, whatever the making (a copy, a conversion, a scaling): what it says is in the
// source's points, which no scaling changes.
void registerNote()
{
    // Both the writer and the reader come through here, possibly on different threads, and the
    // name must be registered before a buffer is asked for its meta.
    static std::once_flag once;
    std::call_once(once, [] {
        static const gchar* tags[] = {nullptr};
        gst_meta_register_custom(
            noteName, tags,
            [](GstBuffer* made, GstCustomMeta* meta, GstBuffer*, GQuark, gpointer, gpointer) -> gboolean {
                GstCustomMeta* copy = gst_buffer_add_custom_meta(made, noteName);
                if (!copy) return FALSE;
                copyFields(gst_custom_meta_get_structure(meta), gst_custom_meta_get_structure(copy));
                return TRUE;
            },
            nullptr, nullptr);
    });
}

} // namespace

void noteCapturedFrame(GstBuffer* buffer, const CapturedFrameNote& note)
{
    registerNote();
    GstCustomMeta* meta = gst_buffer_get_custom_meta(buffer, noteName);
    if (!meta) meta = gst_buffer_add_custom_meta(buffer, noteName);
    if (!meta) return;
    GstStructure* fields = gst_custom_meta_get_structure(meta);
    // A reused meta may hold "dirty" or "screen" fields from the note before, which would pass for
    // this note's when it has none.
    gst_structure_remove_all_fields(fields);
    gst_structure_set(fields, "status", G_TYPE_INT, int(note.status), "width", G_TYPE_DOUBLE, note.source.width(),
                      "height", G_TYPE_DOUBLE, note.source.height(), nullptr);
    // An empty list is still written, as zero bytes: it says that nothing changed, while a missing
    // field says that the changes are not known.
    if (note.dirty) {
        // Four numbers a rectangle: x, y, width, height.
        std::vector<double> numbers;
        numbers.reserve(note.dirty->size() * 4);
        for (const QRectF& rect : *note.dirty)
            numbers.insert(numbers.end(), {rect.x(), rect.y(), rect.width(), rect.height()});
        GBytes* bytes = g_bytes_new(numbers.data(), numbers.size() * sizeof(double));
        gst_structure_set(fields, "dirty", G_TYPE_BYTES, bytes, nullptr);
        // The structure holds a reference of its own, so the one from g_bytes_new is given up
        // here.
        g_bytes_unref(bytes);
    }
    if (note.screen) {
        gst_structure_set(fields, "screen-x", G_TYPE_DOUBLE, note.screen->x(), "screen-y", G_TYPE_DOUBLE,
                          note.screen->y(), "screen-width", G_TYPE_DOUBLE, note.screen->width(), "screen-height",
                          G_TYPE_DOUBLE, note.screen->height(), nullptr);
    }
}

void readCapturedFrameNote(GstBuffer* buffer, QSize size, CapturedFrameInfo& info)
{
    registerNote();
    GstCustomMeta* meta = gst_buffer_get_custom_meta(buffer, noteName);
    if (!meta) return;
    const GstStructure* fields = gst_custom_meta_get_structure(meta);
    int status = 0;
    double width = 0;
    double height = 0;
    // These three are written with every note; if one is missing, return before anything in info
    // has been touched.
    if (!gst_structure_get_int(fields, "status", &status) || !gst_structure_get_double(fields, "width", &width) ||
        !gst_structure_get_double(fields, "height", &height))
        return;
    info.status = CapturedFrameInfo::Status(status);
    // Pixels a point, from the width alone: a picture of 1920 pixels from a source 960 points wide
    // gives 2. A source without a size leaves the scale as it was.
    if (width > 0 && height > 0) info.scale = size.width() / width;
    info.dirty.reset();
    if (const GValue* value = gst_structure_get_value(fields, "dirty"); value && G_VALUE_HOLDS(value, G_TYPE_BYTES)) {
        gsize length = 0;
        const auto* numbers =
            static_cast<const double*>(g_bytes_get_data(static_cast<GBytes*>(g_value_get_boxed(value)), &length));
        std::vector<QRectF> dirty;
        // Takes whole groups of four: 64 bytes are eight numbers, so two rectangles; a shorter
        // rest is dropped.
        for (gsize i = 0; i + 4 <= length / sizeof(double); i += 4)
            dirty.emplace_back(numbers[i], numbers[i + 1], numbers[i + 2], numbers[i + 3]);
        info.dirty = std::move(dirty);
    }
    double x = 0;
    double y = 0;
    double w = 0;
    double h = 0;
    if (gst_structure_get_double(fields, "screen-x", &x) && gst_structure_get_double(fields, "screen-y", &y) &&
        gst_structure_get_double(fields, "screen-width", &w) && gst_structure_get_double(fields, "screen-height", &h))
        info.screen = QRectF(x, y, w, h);
}

} // namespace zelvo
