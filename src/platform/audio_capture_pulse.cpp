/*
 * Records what the default output plays through PulseAudio and hands it to a sink as mono blocks.
 * start() brings up a threaded mainloop, a context and a record stream in that order, waiting for
 * each connection to become ready; from then on onRead() delivers on the mainloop's thread. Two
 * locks are involved: mu_ serialises the public calls, and the mainloop lock covers PulseAudio
 * objects while the loop runs. mu_ is taken first.
 */
#include <pulse/pulseaudio.h>

#include <mutex>
#include <vector>

#include "platform/audio_capture.h"

namespace ovik::platform {

namespace {

constexpr double kRate = 48000;
// How long a connection step may take before we give up: a server that
// accepts the socket but never answers must not hold the caller.
constexpr pa_usec_t kStepTimeout = 3 * PA_USEC_PER_SEC;

class PulseCapture final : public AudioCapture {
  public:
    ~PulseCapture() override { stop(); }

    bool start(Sink sink, std::string& error) override {
        std::lock_guard guard(mu_);
        // A start while running replaces the old connection, so nothing of it may remain.
        teardown();
        sink_ = std::move(sink);
        ml_ = pa_threaded_mainloop_new();
        if (ml_ == nullptr) return fail(error, "pa_threaded_mainloop_new");
        pa_threaded_mainloop_set_name(ml_, "ovik.audio.in");
        ctx_ = pa_context_new(pa_threaded_mainloop_get_api(ml_), "Ovik");
        if (ctx_ == nullptr) return fail(error, "pa_context_new");
        pa_context_set_state_callback(ctx_, &PulseCapture::signal, this);
        // Without autospawn, a missing server is an error here instead of being launched.
        if (pa_context_connect(ctx_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            return fail(error, pa_strerror(pa_context_errno(ctx_)));
        }
        if (pa_threaded_mainloop_start(ml_) < 0) return fail(error, "pa_threaded_mainloop_start");
        pa_threaded_mainloop_lock(ml_);
        const bool ready = waitUntil([this] {
            const pa_context_state_t s = pa_context_get_state(ctx_);
            // Failure ends the wait as well, so a refused connection does not sit out the
            // time-out. That is why the state is checked again below.
            return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
        });
        if (!ready || pa_context_get_state(ctx_) != PA_CONTEXT_READY) {
            const std::string why = ready ? pa_strerror(pa_context_errno(ctx_)) : "timeout";
            // Released before fail(): teardown() takes this lock itself, and the loop must not be
            // stopped by a thread that holds it.
            pa_threaded_mainloop_unlock(ml_);
            return fail(error, why);
        }
        pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, uint32_t(kRate), 2};
        stream_ = pa_stream_new(ctx_, "Ovik 音乐律动", &spec, nullptr);
        if (stream_ == nullptr) {
            const std::string why = pa_strerror(pa_context_errno(ctx_));
            pa_threaded_mainloop_unlock(ml_);
            return fail(error, why);
        }
        pa_stream_set_state_callback(stream_, &PulseCapture::signal, this);
        pa_stream_set_read_callback(stream_, &PulseCapture::onRead, this);
        // About 10 ms per delivery: one analysis hop at 48 kHz.
        pa_buffer_attr attr{};
        attr.maxlength = uint32_t(-1);
        // In bytes: 512 frames x 2 channels x 4 bytes = 4096, or 10.7 ms at 48 kHz.
        attr.fragsize = 512 * 2 * sizeof(float);
        const int rc =
            pa_stream_connect_record(stream_, "@DEFAULT_MONITOR@", &attr, PA_STREAM_ADJUST_LATENCY);
        bool ok = rc >= 0 && waitUntil([this] {
                      const pa_stream_state_t s = pa_stream_get_state(stream_);
                      return s == PA_STREAM_READY || !PA_STREAM_IS_GOOD(s);
                  });
        ok = ok && pa_stream_get_state(stream_) == PA_STREAM_READY;
        // Read while the lock is held and the context still exists; fail() frees it.
        const std::string why = ok ? "" : pa_strerror(pa_context_errno(ctx_));
        pa_threaded_mainloop_unlock(ml_);
        if (!ok) return fail(error, why);
        return true;
    }

    void stop() override {
        std::lock_guard guard(mu_);
        teardown();
    }

    // Needs a started capture, otherwise there is no connection to ask. mu_ is held for the whole
    // question, so start() and stop() can wait behind it until the step times out.
    std::optional<std::string> defaultOutput() override {
        std::lock_guard guard(mu_);
        if (ml_ == nullptr || ctx_ == nullptr) return std::nullopt;
        pa_threaded_mainloop_lock(ml_);
        std::optional<std::string> name;
        struct Query {
            PulseCapture* self;
            std::optional<std::string>* out;
            bool done = false;
        } q{this, &name};
        pa_operation* op = pa_context_get_server_info(
            ctx_,
            [](pa_context*, const pa_server_info* info, void* user) {
                auto* qq = static_cast<Query*>(user);
                if (info != nullptr && info->default_sink_name != nullptr) {
                    *qq->out = std::string(info->default_sink_name);
                }
                // Set even when the server sent no info, so the waiting caller wakes up either
                // way.
                qq->done = true;
                pa_threaded_mainloop_signal(qq->self->ml_, 0);
            },
            &q);
        if (op != nullptr) {
            // The callback writes to q on this stack frame; cancelling keeps a late answer from
            // reaching it after the return.
            if (!waitUntil([&] { return q.done; })) pa_operation_cancel(op);
            pa_operation_unref(op);
        }
        pa_threaded_mainloop_unlock(ml_);
        return q.done ? name : std::nullopt;
    }

  private:
    static void signal(pa_context*, void* user) {
        pa_threaded_mainloop_signal(static_cast<PulseCapture*>(user)->ml_, 0);
    }
    static void signal(pa_stream*, void* user) {
        pa_threaded_mainloop_signal(static_cast<PulseCapture*>(user)->ml_, 0);
    }

    // Runs on the mainloop's own thread.
    static void onRead(pa_stream* s, size_t, void* user) {
        auto* self = static_cast<PulseCapture*>(user);
        const void* data = nullptr;
        size_t bytes = 0;
        while (pa_stream_readable_size(s) > 0) {
            // Nothing was handed out, so there is no fragment to drop.
            if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0) return;
            if (data != nullptr) {
                const size_t frames = bytes / (2 * sizeof(float));
                const auto* in = static_cast<const float*>(data);
                std::vector<float>& mono = self->mono_;
                // Only ever grows, so it may be longer than this block; the span below is limited
                // to `frames`.
                if (mono.size() < frames) mono.resize(frames);
                // The mean of left and right: 0.8 and 0.2 give 0.5. It cannot exceed the louder
                // channel, but opposite signals cancel out.
                for (size_t i = 0; i < frames; ++i) mono[i] = 0.5f * (in[2 * i] + in[2 * i + 1]);
                self->sink_(std::span<const float>(mono.data(), frames), kRate);
            }
            // A hole (data == nullptr) is dropped like data.
            pa_stream_drop(s);
        }
    }

    // Waits on the mainloop (its lock held) until `done` holds or the step
    // times out; true when `done` held.
    template <class F>
    bool waitUntil(F done) {
        struct Timer {
            pa_threaded_mainloop* ml;
            bool fired = false;
        } timer{ml_};
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(ml_);
        timeval when{};
        pa_gettimeofday(&when);
        pa_timeval_add(&when, kStepTimeout);
        // pa_threaded_mainloop_wait() has no time-out of its own, so a timer on the loop wakes the
        // waiter.
        pa_time_event* ev = api->time_new(
            api, &when,
            [](pa_mainloop_api*, pa_time_event*, const timeval*, void* user) {
                auto* t = static_cast<Timer*>(user);
                t->fired = true;
                pa_threaded_mainloop_signal(t->ml, 0);
            },
            &timer);
        // Tested before the first wait, since the state may already be reached and no further
        // signal would come.
        bool ok = done();
        while (!ok && !timer.fired) {
            // Gives up the loop lock while asleep, which lets the callbacks run, and holds it
            // again on return. Any signal can wake it, so `done` is asked each time.
            pa_threaded_mainloop_wait(ml_);
            ok = done();
        }
        // The event points at the local `timer` and must be gone before this function returns.
        if (ev != nullptr) api->time_free(ev);
        return ok;
    }

    // Called with mu_ held and the mainloop lock free.
    bool fail(std::string& error, const std::string& why) {
        error = why;
        teardown();
        return false;
    }

    // mu_ held.
    void teardown() {
        // Each handle is checked on its own, since a failed start() can leave only some of them
        // set.
        if (ml_ != nullptr && stream_ != nullptr) {
            pa_threaded_mainloop_lock(ml_);
            // Callbacks go first, so that disconnecting does not call back into this object.
            pa_stream_set_read_callback(stream_, nullptr, nullptr);
            pa_stream_set_state_callback(stream_, nullptr, nullptr);
            pa_stream_disconnect(stream_);
            pa_stream_unref(stream_);
            stream_ = nullptr;
            pa_threaded_mainloop_unlock(ml_);
        }
        // Waits for the loop's thread to end, so the lock must be free here. After it no callback
        // runs, and the context can be taken down without the lock.
        if (ml_ != nullptr) pa_threaded_mainloop_stop(ml_);
        if (ctx_ != nullptr) {
            pa_context_set_state_callback(ctx_, nullptr, nullptr);
            pa_context_disconnect(ctx_);
            pa_context_unref(ctx_);
            ctx_ = nullptr;
        }
        if (ml_ != nullptr) {
            pa_threaded_mainloop_free(ml_);
            ml_ = nullptr;
        }
        // Only now, because until the loop stopped a delivery could still be using the sink.
        sink_ = nullptr;
    }

    std::mutex mu_;  // guards the connection handles below across start, stop and queries
    pa_threaded_mainloop* ml_ = nullptr;
    pa_context* ctx_ = nullptr;
    pa_stream* stream_ = nullptr;
    Sink sink_;                // called on the mainloop thread only
    std::vector<float> mono_;  // reused between deliveries
};

}  // namespace

// Connects to nothing yet; the server is first contacted in start().
std::shared_ptr<AudioCapture> makePulseCapture() {
    return std::make_shared<PulseCapture>();
}

}  // namespace ovik::platform
