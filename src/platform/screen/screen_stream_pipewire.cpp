// The pictures of a display shared by the desktop portal: a PipeWire video
// stream on the remote the portal opened. Frames come on the stream's own
// thread; each one that is due is thinned to about 512 pixels wide, turned
// into blue, green, red order and kept as the newest picture.
#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <spa/param/video/type-info.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>

#include "platform/screen/screen_portal.h"

namespace ovik::platform {

namespace {

// The meter reads at most 20 pictures a second, 256 pixels wide: more is
// thinned out where it arrives.
constexpr int kKeepWidth = 512;
constexpr auto kGap = std::chrono::milliseconds(45);

std::optional<PixelOrder> orderOf(uint32_t format) {
    switch (format) {
        case SPA_VIDEO_FORMAT_BGRx:
        case SPA_VIDEO_FORMAT_BGRA:
            return PixelOrder::bgrx;
        case SPA_VIDEO_FORMAT_RGBx:
        case SPA_VIDEO_FORMAT_RGBA:
            return PixelOrder::rgbx;
        case SPA_VIDEO_FORMAT_xRGB:
        case SPA_VIDEO_FORMAT_ARGB:
            return PixelOrder::xrgb;
        case SPA_VIDEO_FORMAT_xBGR:
        case SPA_VIDEO_FORMAT_ABGR:
            return PixelOrder::xbgr;
        default:
            return std::nullopt;
    }
}

class PipeWireStream final : public FrameStream {
  public:
    ~PipeWireStream() override { teardown(); }

    bool start(int fd, uint32_t node, int width, int height, std::string& error) {
        static std::once_flag once;
        std::call_once(once, [] { pw_init(nullptr, nullptr); });
        loop_ = pw_thread_loop_new("ovik.screen.pw", nullptr);
        if (loop_ == nullptr) {
            ::close(fd);
            error = "PipeWire 起不来";
            return false;
        }
        context_ = pw_context_new(pw_thread_loop_get_loop(loop_), nullptr, 0);
        if (context_ == nullptr || pw_thread_loop_start(loop_) < 0) {
            ::close(fd);
            error = "PipeWire 起不来";
            return false;
        }
        pw_thread_loop_lock(loop_);
        // The core owns the descriptor from here, also when it fails.
        core_ = pw_context_connect_fd(context_, fd, nullptr, 0);
        if (core_ == nullptr) {
            pw_thread_loop_unlock(loop_);
            error = "连不上桌面门户给的 PipeWire";
            return false;
        }
        stream_ = pw_stream_new(core_, "ovik-screen",
                                pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY,
                                                  "Capture", PW_KEY_MEDIA_ROLE, "Screen", nullptr));
        if (stream_ == nullptr) {
            pw_thread_loop_unlock(loop_);
            error = "PipeWire 建不了画面流";
            return false;
        }
        static const pw_stream_events events = [] {
            pw_stream_events e{};
            e.version = PW_VERSION_STREAM_EVENTS;
            e.state_changed = [](void* self, pw_stream_state, pw_stream_state state,
                                 const char* why) {
                static_cast<PipeWireStream*>(self)->stateChanged(state, why);
            };
            e.param_changed = [](void* self, uint32_t id, const spa_pod* param) {
                static_cast<PipeWireStream*>(self)->paramChanged(id, param);
            };
            e.process = [](void* self) { static_cast<PipeWireStream*>(self)->process(); };
            return e;
        }();
        pw_stream_add_listener(stream_, &listener_, &events, this);

        uint8_t buffer[1024];
        spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
        spa_rectangle size{static_cast<uint32_t>(std::max(width, 1)),
                           static_cast<uint32_t>(std::max(height, 1))};
        spa_rectangle smallest{1, 1}, largest{16384, 16384};
        spa_fraction rate{20, 1}, slowest{0, 1}, fastest{240, 1};
        const spa_pod* params[1];
        params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
            SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype,
            SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
            SPA_POD_CHOICE_ENUM_Id(
                9, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRA,
                SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_RGBA, SPA_VIDEO_FORMAT_xRGB,
                SPA_VIDEO_FORMAT_ARGB, SPA_VIDEO_FORMAT_xBGR, SPA_VIDEO_FORMAT_ABGR),
            SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&size, &smallest, &largest),
            SPA_FORMAT_VIDEO_framerate, SPA_POD_CHOICE_RANGE_Fraction(&rate, &slowest, &fastest)));
        const int rc = pw_stream_connect(
            stream_, PW_DIRECTION_INPUT, node,
            static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS),
            params, 1);
        pw_thread_loop_unlock(loop_);
        if (rc < 0) {
            error = "PipeWire 接不上屏幕画面";
            return false;
        }
        return true;
    }

    std::optional<ScreenPicture> latest(std::string& error) override {
        std::lock_guard g(mu_);
        if (!failed_.empty()) {
            error = failed_;
            return std::nullopt;
        }
        return picture_;
    }

  private:
    void teardown() {
        if (loop_ != nullptr) pw_thread_loop_lock(loop_);
        if (stream_ != nullptr) {
            spa_hook_remove(&listener_);
            pw_stream_destroy(stream_);
            stream_ = nullptr;
        }
        if (core_ != nullptr) {
            pw_core_disconnect(core_);
            core_ = nullptr;
        }
        if (loop_ != nullptr) {
            pw_thread_loop_unlock(loop_);
            pw_thread_loop_stop(loop_);
        }
        if (context_ != nullptr) {
            pw_context_destroy(context_);
            context_ = nullptr;
        }
        if (loop_ != nullptr) {
            pw_thread_loop_destroy(loop_);
            loop_ = nullptr;
        }
    }

    // On the stream's thread, from here on.
    void stateChanged(pw_stream_state state, const char* why) {
        if (state != PW_STREAM_STATE_ERROR && state != PW_STREAM_STATE_UNCONNECTED) return;
        std::lock_guard g(mu_);
        failed_ = state == PW_STREAM_STATE_ERROR
                      ? "屏幕画面流出错：" + std::string(why != nullptr ? why : "未知原因")
                      : std::string("屏幕画面流断开了");
    }

    void paramChanged(uint32_t id, const spa_pod* param) {
        if (param == nullptr || id != SPA_PARAM_Format) return;
        uint32_t mediaType = 0, mediaSubtype = 0;
        if (spa_format_parse(param, &mediaType, &mediaSubtype) < 0) return;
        if (mediaType != SPA_MEDIA_TYPE_video || mediaSubtype != SPA_MEDIA_SUBTYPE_raw) return;
        spa_video_info_raw info{};
        if (spa_format_video_raw_parse(param, &info) < 0) return;
        order_ = orderOf(info.format);
        width_ = static_cast<int>(info.size.width);
        height_ = static_cast<int>(info.size.height);
        // Buffers the program can read where they are: mapped memory only.
        uint8_t buffer[256];
        spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
        const spa_pod* params[1];
        params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_dataType,
            SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemPtr) | (1 << SPA_DATA_MemFd))));
        pw_stream_update_params(stream_, params, 1);
    }

    void process() {
        pw_buffer* b = pw_stream_dequeue_buffer(stream_);
        if (b == nullptr) return;
        const auto now = std::chrono::steady_clock::now();
        const spa_buffer* buf = b->buffer;
        if (order_ && now - lastKept_ >= kGap && buf != nullptr && buf->n_datas > 0) {
            const spa_data& d = buf->datas[0];
            const spa_chunk* c = d.chunk;
            const bool whole = c != nullptr && (c->flags & SPA_CHUNK_FLAG_CORRUPTED) == 0;
            const int stride = c != nullptr && c->stride > 0 ? c->stride : width_ * 4;
            const size_t need = size_t(stride) * size_t(std::max(height_, 0));
            if (whole && d.data != nullptr && width_ > 0 && height_ > 0 &&
                size_t(c->offset) + need <= size_t(d.maxsize)) {
                const auto* src = static_cast<const uint8_t*>(d.data) + c->offset;
                const int step = std::max(1, (width_ + kKeepWidth - 1) / kKeepWidth);
                ScreenPicture p = thinPicture(src, width_, height_, stride, *order_, step);
                lastKept_ = now;
                std::lock_guard g(mu_);
                picture_ = std::move(p);
            }
        }
        pw_stream_queue_buffer(stream_, b);
    }

    pw_thread_loop* loop_ = nullptr;
    pw_context* context_ = nullptr;
    pw_core* core_ = nullptr;
    pw_stream* stream_ = nullptr;
    spa_hook listener_{};

    // Written on the stream's thread only.
    std::optional<PixelOrder> order_;
    int width_ = 0, height_ = 0;
    std::chrono::steady_clock::time_point lastKept_{};

    std::mutex mu_;  // guards picture_ and failed_
    std::optional<ScreenPicture> picture_;
    std::string failed_;
};

}  // namespace

std::unique_ptr<FrameStream> openPipeWireStream(int fd, uint32_t node, int width, int height,
                                                std::string& error) {
    auto s = std::make_unique<PipeWireStream>();
    if (!s->start(fd, node, width, height, error)) return nullptr;
    return s;
}

}  // namespace ovik::platform
