#pragma once

// A PipeWire daemon of the test's own (its configuration and socket in a temporary folder, no
// session manager), and a video node on it that plays a still pattern as a desktop's screen cast
// would: 64 × 48 BGRx, its left half red and its right half blue, with a crop, one damaged region
// and a 4 × 4 green pointer described in the buffers' metadata; the pointer can move alone or be
// said to be gone, the crop can change, and a burst of pictures can be played, then nothing more.
// The pattern stands for the session manager too: each video capture stream that appears is
// linked to it.

#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/buffers.h>
#include <spa/param/param.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QTemporaryDir>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "support/TaskRunner.h"

// PipeWire's calling macros compare its versions' signed and unsigned numbers.
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wsign-compare"

namespace parlume::testing {

// The daemon; `running()` says whether its socket is there.
class PrivatePipeWire {
public:
    PrivatePipeWire()
    {
        QFile config(dir_.filePath(QStringLiteral("test.conf")));
        if (!dir_.isValid() || !config.open(QIODevice::WriteOnly)) return;
        config.write("context.properties = { core.daemon = true core.name = pipewire-0 support.dbus = false\n"
                     "  mem.allow-mlock = false log.level = 1 }\n"
                     "context.spa-libs = { support.* = support/libspa-support }\n"
                     "context.modules = [ { name = libpipewire-module-protocol-native }\n"
                     "  { name = libpipewire-module-access } { name = libpipewire-module-client-node }\n"
                     "  { name = libpipewire-module-link-factory } ]\n");
        config.close();
        QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir_.path());
        environment.insert(QStringLiteral("PIPEWIRE_RUNTIME_DIR"), dir_.path());
        daemon_.setProcessEnvironment(environment);
        daemon_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        daemon_.start(QStringLiteral("pipewire"), {QStringLiteral("-c"), config.fileName()});
        running_ =
            daemon_.waitForStarted() &&
            processEventsUntil([this] { return QFile::exists(socket()) || daemon_.state() != QProcess::Running; }) &&
            daemon_.state() == QProcess::Running;
    }
    ~PrivatePipeWire()
    {
        daemon_.terminate();
        if (!daemon_.waitForFinished(5000)) daemon_.kill();
        daemon_.waitForFinished();
    }
    PrivatePipeWire(const PrivatePipeWire&) = delete;
    PrivatePipeWire& operator=(const PrivatePipeWire&) = delete;

    bool running() const { return running_; }
    QString socket() const { return dir_.filePath(QStringLiteral("pipewire-0")); }
    // A new connection to the daemon, as a portal hands one out; -1 when it cannot be made.
    int connect() const
    {
        const QByteArray path = QFile::encodeName(socket());
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (std::size_t(path.size()) >= sizeof(address.sun_path)) return -1;
        std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return -1;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

private:
    QTemporaryDir dir_;
    QProcess daemon_;
    bool running_ = false;
};

class PipeWireTestPattern {
public:
    static constexpr int width = 64;
    static constexpr int height = 48;
    static constexpr QRect crop{8, 4, 40, 32};
    static constexpr QRect damage{0, 0, 64, 24};
    // The pointer's place and its hot spot in its 4 × 4 picture; where it goes when it moves alone.
    static constexpr QPoint pointer{20, 10};
    static constexpr QPoint hotspot{1, 1};
    static constexpr QPoint movedPointer{44, 30};

    explicit PipeWireTestPattern(const PrivatePipeWire& daemon)
    {
        static std::once_flag once;
        std::call_once(once, [] { pw_init(nullptr, nullptr); });
        loop_ = pw_thread_loop_new("test-pattern", nullptr);
        context_ = pw_context_new(pw_thread_loop_get_loop(loop_), nullptr, 0);
        pw_thread_loop_start(loop_);
        const int fd = daemon.connect();
        if (fd < 0) return;
        pw_thread_loop_lock(loop_);
        core_ = pw_context_connect_fd(context_, fd, nullptr, 0);
        if (core_) play();
        pw_thread_loop_unlock(loop_);
    }
    ~PipeWireTestPattern()
    {
        pw_thread_loop_lock(loop_);
        if (timer_) pw_loop_destroy_source(pw_thread_loop_get_loop(loop_), timer_);
        for (pw_proxy* link : links_)
            pw_proxy_destroy(link);
        if (registry_) {
            spa_hook_remove(&registryListener_);
            pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry_));
        }
        if (stream_) {
            spa_hook_remove(&streamListener_);
            pw_stream_destroy(stream_);
        }
        if (core_) pw_core_disconnect(core_);
        pw_thread_loop_unlock(loop_);
        pw_thread_loop_stop(loop_);
        pw_context_destroy(context_);
        pw_thread_loop_destroy(loop_);
    }
    PipeWireTestPattern(const PipeWireTestPattern&) = delete;
    PipeWireTestPattern& operator=(const PipeWireTestPattern&) = delete;

    // The node's number once the daemon has it, SPA_ID_INVALID before.
    std::uint32_t node() const { return node_.load(); }
    int framesPlayed() const { return played_.load(); }
    // From now on the buffers bring no picture, only the pointer at `movedPointer` with no new
    // picture of it, as a desktop sends a pointer that moves over a still screen; or the pattern again.
    void movePointer(bool moved) { moved_ = moved; }
    // From now on the pointer is said to be gone (a cursor of id 0), as when it leaves the screen,
    // with the buffers bringing no picture when `alone`; or back with the pattern.
    void hidePointer(bool hidden, bool alone = false)
    {
        pw_thread_loop_lock(loop_);
        hidden_ = hidden;
        moved_ = alone;
        pw_thread_loop_unlock(loop_);
    }
    // From now on the buffers' crop.
    void cropTo(QRect crop)
    {
        pw_thread_loop_lock(loop_);
        crop_ = crop;
        pw_thread_loop_unlock(loop_);
    }
    // Plays a picture for each of `rightHalves` (its right half's colour, 0xRRGGBB), one each 20 ms
    // as fast as the pattern goes, then nothing more, as a desktop sends nothing while the screen is
    // still.
    void playBurst(std::vector<std::uint32_t> rightHalves)
    {
        pw_thread_loop_lock(loop_);
        still_ = true;
        burst_ = std::move(rightHalves);
        pw_thread_loop_unlock(loop_);
    }
    static constexpr std::uint32_t blue = 0x0000ff;

private:
    void play()
    {
        static const pw_stream_events streamEvents = [] {
            pw_stream_events events{};
            events.version = PW_VERSION_STREAM_EVENTS;
            events.state_changed = [](void* self, pw_stream_state, pw_stream_state state, const char*) {
                auto* pattern = static_cast<PipeWireTestPattern*>(self);
                pattern->node_ = pw_stream_get_node_id(pattern->stream_);
                pattern->streaming_ = state == PW_STREAM_STATE_STREAMING;
            };
            events.param_changed = [](void* self, std::uint32_t id, const spa_pod* param) {
                if (id == SPA_PARAM_Format && param) static_cast<PipeWireTestPattern*>(self)->formatChosen();
            };
            events.process = [](void* self) { static_cast<PipeWireTestPattern*>(self)->draw(); };
            return events;
        }();
        stream_ = pw_stream_new(
            core_, "test pattern",
            pw_properties_new(PW_KEY_MEDIA_CLASS, "Video/Source", PW_KEY_NODE_NAME, "test-pattern", nullptr));
        pw_stream_add_listener(stream_, &streamListener_, &streamEvents, this);
        std::uint8_t storage[512];
        spa_pod_builder builder = SPA_POD_BUILDER_INIT(storage, sizeof(storage));
        const spa_rectangle size{width, height};
        const spa_fraction rate{30, 1};
        const spa_pod* format = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
            SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw),
            SPA_FORMAT_VIDEO_format, SPA_POD_Id(SPA_VIDEO_FORMAT_BGRx), SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&size),
            SPA_FORMAT_VIDEO_framerate, SPA_POD_Fraction(&rate)));
        pw_stream_connect(stream_, PW_DIRECTION_OUTPUT, PW_ID_ANY,
                          pw_stream_flags(PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_MAP_BUFFERS), &format, 1);
        // The pattern drives its graph, a frame each 20 ms.
        timer_ = pw_loop_add_timer(
            pw_thread_loop_get_loop(loop_),
            [](void* self, std::uint64_t) {
                auto* pattern = static_cast<PipeWireTestPattern*>(self);
                if (pattern->streaming_ && !(pattern->still_ && pattern->burst_.empty()))
                    pw_stream_trigger_process(pattern->stream_);
            },
            this);
        timespec every{0, 20'000'000};
        pw_loop_update_timer(pw_thread_loop_get_loop(loop_), timer_, &every, &every, false);
        static const pw_registry_events registryEvents = [] {
            pw_registry_events events{};
            events.version = PW_VERSION_REGISTRY_EVENTS;
            events.global = [](void* self, std::uint32_t id, std::uint32_t, const char* type, std::uint32_t,
                               const spa_dict* props) {
                static_cast<PipeWireTestPattern*>(self)->seen(id, type, props);
            };
            return events;
        }();
        registry_ = pw_core_get_registry(core_, PW_VERSION_REGISTRY, 0);
        pw_registry_add_listener(registry_, &registryListener_, &registryEvents, this);
    }

    void formatChosen()
    {
        std::uint8_t storage[1024];
        spa_pod_builder builder = SPA_POD_BUILDER_INIT(storage, sizeof(storage));
        const spa_pod* params[4];
        params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
            SPA_POD_CHOICE_RANGE_Int(4, 2, 16), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1), SPA_PARAM_BUFFERS_size,
            SPA_POD_Int(width * height * 4), SPA_PARAM_BUFFERS_stride, SPA_POD_Int(width * 4),
            SPA_PARAM_BUFFERS_dataType, SPA_POD_CHOICE_FLAGS_Int(1 << SPA_DATA_MemFd)));
        const int cursorSize = int(sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap)) + 4 * 4 * 4;
        const std::pair<std::uint32_t, int> metas[] = {{SPA_META_VideoCrop, int(sizeof(spa_meta_region))},
                                                       {SPA_META_VideoDamage, int(sizeof(spa_meta_region)) * 4},
                                                       {SPA_META_Cursor, cursorSize}};
        for (std::size_t i = 0; i < 3; ++i)
            params[i + 1] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
                &builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(metas[i].first),
                SPA_PARAM_META_size, SPA_POD_Int(metas[i].second)));
        pw_stream_update_params(stream_, params, 4);
    }

    void draw()
    {
        pw_buffer* buffer = pw_stream_dequeue_buffer(stream_);
        if (!buffer) return;
        spa_buffer* frame = buffer->buffer;
        spa_data& data = frame->datas[0];
        const bool moved = moved_.load();
        // The burst's next picture, taken once a buffer is there to bring it.
        if (still_ && !burst_.empty()) {
            rightHalf_ = burst_.front();
            burst_.erase(burst_.begin());
        }
        if (moved) {
            data.chunk->size = 0;
        } else if (data.data && data.maxsize >= std::uint32_t(width * height * 4)) {
            for (int y = 0; y < height; ++y) {
                auto* row = static_cast<std::uint32_t*>(data.data) + y * width;
                // BGRx in memory: blue in the low byte; the padding byte is left at zero.
                for (int x = 0; x < width; ++x)
                    row[x] = x < width / 2 ? 0x00ff0000u : rightHalf_;
            }
            data.chunk->offset = 0;
            data.chunk->size = width * height * 4;
            data.chunk->stride = width * 4;
        }
        if (auto* region = static_cast<spa_meta_region*>(
                spa_buffer_find_meta_data(frame, SPA_META_VideoCrop, sizeof(spa_meta_region)))) {
            region->region =
                spa_region{{crop_.x(), crop_.y()}, {std::uint32_t(crop_.width()), std::uint32_t(crop_.height())}};
        }
        if (spa_meta* meta = spa_buffer_find_meta(frame, SPA_META_VideoDamage)) {
            auto* regions = static_cast<spa_meta_region*>(meta->data);
            const std::size_t room = meta->size / sizeof(spa_meta_region);
            std::memset(meta->data, 0, meta->size);
            if (room > 0)
                regions[0].region = spa_region{{damage.x(), damage.y()},
                                               {std::uint32_t(damage.width()), std::uint32_t(damage.height())}};
        }
        if (spa_meta* meta = spa_buffer_find_meta(frame, SPA_META_Cursor);
            meta && meta->size >= sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap) + 64) {
            auto* cursor = static_cast<spa_meta_cursor*>(meta->data);
            cursor->id = hidden_ ? 0 : 1;
            cursor->flags = 0;
            const QPoint at = moved ? movedPointer : pointer;
            cursor->position = spa_point{at.x(), at.y()};
            cursor->hotspot = spa_point{hotspot.x(), hotspot.y()};
            cursor->bitmap_offset = moved ? 0 : sizeof(spa_meta_cursor);
            auto* bitmap =
                reinterpret_cast<spa_meta_bitmap*>(static_cast<std::uint8_t*>(meta->data) + sizeof(spa_meta_cursor));
            bitmap->format = SPA_VIDEO_FORMAT_BGRA;
            bitmap->size = spa_rectangle{4, 4};
            bitmap->stride = 16;
            bitmap->offset = sizeof(spa_meta_bitmap);
            auto* pixels = reinterpret_cast<std::uint32_t*>(reinterpret_cast<std::uint8_t*>(bitmap) + bitmap->offset);
            for (int i = 0; i < 16; ++i)
                pixels[i] = 0xff00ff00u;
        }
        pw_stream_queue_buffer(stream_, buffer);
        ++played_;
    }

    // Links each video capture stream's input to the pattern, as a session manager would.
    void seen(std::uint32_t id, const char* type, const spa_dict* props)
    {
        if (!props) return;
        const char* mediaClass = spa_dict_lookup(props, PW_KEY_MEDIA_CLASS);
        if (std::strcmp(type, PW_TYPE_INTERFACE_Node) == 0 && mediaClass &&
            std::strcmp(mediaClass, "Stream/Input/Video") == 0)
            captures_.insert(id);
        if (std::strcmp(type, PW_TYPE_INTERFACE_Port) != 0) return;
        const char* node = spa_dict_lookup(props, PW_KEY_NODE_ID);
        const char* direction = spa_dict_lookup(props, PW_KEY_PORT_DIRECTION);
        if (!node || !direction || std::strcmp(direction, "in") != 0) return;
        const std::uint32_t capture = std::uint32_t(std::strtoul(node, nullptr, 10));
        if (!captures_.count(capture) || node_.load() == SPA_ID_INVALID) return;
        pw_properties* link = pw_properties_new(nullptr, nullptr);
        pw_properties_setf(link, PW_KEY_LINK_OUTPUT_NODE, "%u", node_.load());
        pw_properties_setf(link, PW_KEY_LINK_INPUT_NODE, "%u", capture);
        pw_properties_setf(link, PW_KEY_LINK_INPUT_PORT, "%u", id);
        links_.push_back(static_cast<pw_proxy*>(
            pw_core_create_object(core_, "link-factory", PW_TYPE_INTERFACE_Link, PW_VERSION_LINK, &link->dict, 0)));
        pw_properties_free(link);
    }

    pw_thread_loop* loop_ = nullptr;
    pw_context* context_ = nullptr;
    pw_core* core_ = nullptr;
    pw_stream* stream_ = nullptr;
    pw_registry* registry_ = nullptr;
    spa_source* timer_ = nullptr;
    spa_hook streamListener_{};
    spa_hook registryListener_{};
    std::atomic<std::uint32_t> node_{SPA_ID_INVALID};
    std::atomic<int> played_{0};
    std::atomic<bool> moved_{false};
    std::atomic<bool> hidden_{false};
    bool streaming_ = false;
    // The loop's, locked.
    QRect crop_ = crop;
    bool still_ = false;
    std::vector<std::uint32_t> burst_;
    std::uint32_t rightHalf_ = blue;
    std::set<std::uint32_t> captures_;
    std::vector<pw_proxy*> links_;
};

} // namespace parlume::testing

#pragma clang diagnostic pop
