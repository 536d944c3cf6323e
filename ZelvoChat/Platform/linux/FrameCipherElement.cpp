/*
 * Defines a GStreamer element with one input and one output pad that runs each buffer through a
 * transformation. The maker function creates an element and hands it the transformation and the
 * counters, which it owns until it is finalized. Data enters at chain, which pushes a new buffer
 * downstream or drops the frame. Two free functions wrap sealed bytes for a VP8 payloader and
 * unwrap them, both taking the header length from the frame's first byte.
 */
#include "ZelvoChat/Platform/linux/FrameCipherElement.h"

#include <gst/gst.h>

#include <cstring>

namespace zelvo {

namespace {

// GObject allocates this memory without running C++ constructors, so the C++ objects are held by
// pointer and deleted in finalize. The parent must stay the first member, or the casts to
// GstElement break.
struct ZelvoFrameCipher {
    GstElement parent;
    GstPad* sink;
    GstPad* source;
    FrameTransform* transform;
    std::shared_ptr<FrameCounts>* counts;
};

struct ZelvoFrameCipherClass {
    GstElementClass parent;
};

GType zelvoFrameCipherType();

ZelvoFrameCipher* cipherOf(GstObject* object)
{
    return reinterpret_cast<ZelvoFrameCipher*>(
        G_TYPE_CHECK_INSTANCE_CAST(object, zelvoFrameCipherType(), ZelvoFrameCipher));
}

GstStaticPadTemplate sinkTemplate = GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);
GstStaticPadTemplate sourceTemplate = GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);

GstFlowReturn chain(GstPad*, GstObject* parent, GstBuffer* buffer)
{
    ZelvoFrameCipher* self = cipherOf(parent);
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        gst_buffer_unref(buffer);
        return GST_FLOW_OK;
    }
    std::optional<QByteArray> out;
    // With no transformation set, out stays empty and the frame is dropped, so nothing passes
    // untransformed. The view ends with the unmap below, so the result must own its bytes.
    if (self->transform && *self->transform)
        out = (*self->transform)(QByteArrayView(reinterpret_cast<const char*>(map.data), qsizetype(map.size)));
    gst_buffer_unmap(buffer, &map);
    if (!out) {
        // An undecryptable or unsealable frame goes no further; the stream goes on without it.
        if (self->counts && *self->counts) {
            (*self->counts)->dropped.fetch_add(1, std::memory_order_relaxed);
            (*self->counts)->lastPassed.store(false, std::memory_order_relaxed);
        }
        gst_buffer_unref(buffer);
        return GST_FLOW_OK;
    }
    if (self->counts && *self->counts) {
        (*self->counts)->passed.fetch_add(1, std::memory_order_relaxed);
        (*self->counts)->lastPassed.store(true, std::memory_order_relaxed);
    }
    // The result may differ in length from the input, so it gets its own memory. Flags and times
    // come from the old buffer, which must be held until they are copied; the push takes over the
    // result's reference.
    GstBuffer* result = gst_buffer_new_allocate(nullptr, gsize(out->size()), nullptr);
    gst_buffer_fill(result, 0, out->constData(), gsize(out->size()));
    gst_buffer_copy_into(result, buffer, GstBufferCopyFlags(GST_BUFFER_COPY_FLAGS | GST_BUFFER_COPY_TIMESTAMPS), 0,
                         gsize(-1));
    gst_buffer_unref(buffer);
    return gst_pad_push(self->source, result);
}

void initInstance(GTypeInstance* instance, gpointer)
{
    ZelvoFrameCipher* self = reinterpret_cast<ZelvoFrameCipher*>(instance);
    self->sink = gst_pad_new_from_static_template(&sinkTemplate, "sink");
    gst_pad_set_chain_function(self->sink, chain);
    // Caps queries are forwarded through to the other side, so the neighbours negotiate as if
    // linked directly.
    GST_PAD_SET_PROXY_CAPS(self->sink);
    GST_PAD_SET_PROXY_ALLOCATION(self->sink);
    gst_element_add_pad(GST_ELEMENT(self), self->sink);
    self->source = gst_pad_new_from_static_template(&sourceTemplate, "src");
    GST_PAD_SET_PROXY_CAPS(self->source);
    gst_element_add_pad(GST_ELEMENT(self), self->source);
    self->transform = nullptr;
    self->counts = nullptr;
}

GObjectClass* parentClass = nullptr;

void finalize(GObject* object)
{
    ZelvoFrameCipher* self = reinterpret_cast<ZelvoFrameCipher*>(object);
    delete self->transform;
    delete self->counts;
    self->transform = nullptr;
    self->counts = nullptr;
    // Goes last: the parent's finalize tears down the base object, after which self must not be
    // touched.
    parentClass->finalize(object);
}

void initClass(gpointer klass, gpointer)
{
    parentClass = G_OBJECT_CLASS(g_type_class_peek_parent(klass));
    G_OBJECT_CLASS(klass)->finalize = finalize;
    GstElementClass* element = GST_ELEMENT_CLASS(klass);
    gst_element_class_add_static_pad_template(element, &sinkTemplate);
    gst_element_class_add_static_pad_template(element, &sourceTemplate);
    gst_element_class_set_static_metadata(element, "Frame cipher", "Filter/Encryption",
                                          "Seals or opens each encoded frame", "ZelvoChat");
}

GType zelvoFrameCipherType()
{
    // A type name can be registered only once per process; the static local ensures that, even
    // with concurrent first calls.
    static const GType type = [] {
        const GTypeInfo info{sizeof(ZelvoFrameCipherClass), nullptr, nullptr,      initClass, nullptr, nullptr,
                             sizeof(ZelvoFrameCipher),      0,       initInstance, nullptr};
        return g_type_register_static(GST_TYPE_ELEMENT, "ZelvoFrameCipher", &info, GTypeFlags(0));
    }();
    return type;
}

constexpr char onePartition[4] = {0, 0, 0, 0};

qsizetype vp8HeaderSize(QByteArrayView frame)
{
    if (frame.isEmpty()) return -1;
    // Bit 0 of the first byte is clear for a key frame.
    return (static_cast<unsigned char>(frame[0]) & 1) == 0 ? 10 : 3;
}

} // namespace

GstElement* makeFrameCipherElement(const char* name, FrameTransform transform, std::shared_ptr<FrameCounts> counts)
{
    GstElement* element = GST_ELEMENT(g_object_new(zelvoFrameCipherType(), "name", name, nullptr));
    ZelvoFrameCipher* self = reinterpret_cast<ZelvoFrameCipher*>(element);
    // Chain reads both pointers without a lock, so they are set before the caller can link the
    // element.
    self->transform = new FrameTransform(std::move(transform));
    self->counts = new std::shared_ptr<FrameCounts>(std::move(counts));
    return element;
}

QByteArray toVp8PayloaderForm(QByteArrayView frame, QByteArrayView sealed)
{
    const qsizetype header = vp8HeaderSize(frame);
    if (header < 0 || frame.size() < header) return {};
    QByteArray out;
    // A key frame with 100 sealed bytes gives 10 + 4 + 100 = 114 bytes; another frame gives 3 + 4
    // + 100 = 107.
    out.reserve(header + qsizetype(sizeof onePartition) + sealed.size());
    out.append(frame.first(header));
    out.append(onePartition, sizeof onePartition);
    out.append(sealed);
    return out;
}

std::optional<QByteArray> fromVp8PayloaderForm(QByteArrayView payload)
{
    const qsizetype header = vp8HeaderSize(payload);
    const qsizetype prefix = header + qsizetype(sizeof onePartition);
    // For a key frame the prefix is 14 bytes, so a payload of 114 gives back its last 100, and one
    // of exactly 14 is refused because it holds no sealed bytes.
    if (header < 0 || payload.size() <= prefix) return std::nullopt;
    if (std::memcmp(payload.data() + header, onePartition, sizeof onePartition) != 0) return std::nullopt;
    return payload.sliced(prefix).toByteArray();
}

} // namespace zelvo
