/*
 * Records what the computer plays through the PulseAudio client API: stereo float blocks from
 * monitor sources are averaged to mono, summed across streams and passed to the sink. Callers take
 * mu_ first and the mainloop lock second, then sleep in waitUntil() while callbacks on the
 * mainloop thread fill in replies and signal them. The reading path, onRead() and mix(), runs on
 * that thread under the mainloop lock and does not take mu_, so teardown() can wait for the thread
 * to end while mu_ is held. Starting a run first tears down the previous one.
 */
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/audio/audio_capture.h"

namespace ovik::platform {

namespace {

constexpr double kRate = 48000;
// How long a connection step may take before we give up: a server that
// accepts the socket but never answers must not hold the caller.
constexpr pa_usec_t kStepTimeout = 3 * PA_USEC_PER_SEC;

class PulseCapture final : public AudioCapture {
  public:
    // The callbacks hold a pointer to this object, so the mainloop thread must have ended before
    // the members go.
    ~PulseCapture() override { stop(); }

    bool start(Sink sink, std::string& error) override {
        std::lock_guard guard(mu_);
        teardown();
        // Set after teardown(), which clears it, and before any stream exists that could deliver
        // to it.
        sink_ = std::move(sink);
        if (!connect(error)) return false;
        pa_threaded_mainloop_lock(ml_);
        std::string why;
        const bool ok = record("@DEFAULT_MONITOR@", std::nullopt, why);
        // Unlocked before fail(): its teardown() joins the mainloop thread, which would hang if
        // this thread still held the lock.
        pa_threaded_mainloop_unlock(ml_);
        if (!ok) return fail(error, why);
        return true;
    }

    bool startStreams(Sink sink, const std::vector<uint32_t>& ids, std::string& error) override {
        std::lock_guard guard(mu_);
        teardown();
        sink_ = std::move(sink);
        if (!connect(error)) return false;
        pa_threaded_mainloop_lock(ml_);
        // Stays the answer when the list is empty or no id leads to a monitor; a stream that fails
        // to open replaces it with its own reason.
        std::string why = "没有可听的软件";
        for (uint32_t id : ids) {
            // A stream is heard through the monitor of the output it plays
            // on, limited to that one stream.
            const std::optional<std::string> monitor = monitorOf(id);
            if (!monitor) continue;
            std::string err;
            if (!record(*monitor, id, err)) why = err;
        }
        // One opened stream is enough for success; the ids that failed are left out of the mix.
        const bool ok = !streams_.empty();
        pa_threaded_mainloop_unlock(ml_);
        if (!ok) return fail(error, why);
        return true;
    }

    std::vector<Stream> streams() override {
        std::lock_guard guard(mu_);
        // A short connection of its own when capture is not running.
        const bool own = ml_ == nullptr;
        if (own) {
            std::string error;
            if (!connect(error)) return {};
        }
        pa_threaded_mainloop_lock(ml_);
        // Lives on this stack frame while the callback writes to it, so the request must have
        // finished or been cancelled before the function returns.
        struct Query {
            PulseCapture* self;
            std::vector<Stream> out;
            bool done = false;
        } q{this, {}};
        pa_operation* op = pa_context_get_sink_input_info_list(
            ctx_,
            [](pa_context*, const pa_sink_input_info* info, int eol, void* user) {
                auto* qq = static_cast<Query*>(user);
                // A nonzero eol marks the end of the list or an error, and carries no entry; both
                // end the wait.
                if (eol != 0 || info == nullptr) {
                    qq->done = true;
                    pa_threaded_mainloop_signal(qq->self->ml_, 0);
                    return;
                }
                Stream st;
                st.id = info->index;
                st.output = info->corked == 0;
                const char* pid = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID);
                if (pid != nullptr) st.pid = int32_t(std::strtol(pid, nullptr, 10));
                // The first key with a non-empty value wins: the application id, then the process
                // binary, then the display name.
                for (const char* key : {PA_PROP_APPLICATION_ID, PA_PROP_APPLICATION_PROCESS_BINARY,
                                        PA_PROP_APPLICATION_NAME}) {
                    const char* v = pa_proplist_gets(info->proplist, key);
                    if (v != nullptr && *v != 0) {
                        st.app = v;
                        break;
                    }
                }
                if (qq->out.size() < 1024) qq->out.push_back(std::move(st));
            },
            &q);
        if (op != nullptr) {
            // Cancelling keeps a late reply from being written into q after it is gone.
            if (!waitUntil([&] { return q.done; })) pa_operation_cancel(op);
            pa_operation_unref(op);
        }
        pa_threaded_mainloop_unlock(ml_);
        // Only the connection opened here is closed; a running capture keeps its own.
        if (own) teardown();
        // A list cut short by the timeout is dropped whole rather than returned in part.
        return q.done ? q.out : std::vector<Stream>{};
    }

    void stop() override {
        std::lock_guard guard(mu_);
        teardown();
    }

    std::optional<std::string> defaultOutput() override {
        std::lock_guard guard(mu_);
        // Unlike streams(), this opens no connection of its own, so it has an answer only during a
        // run.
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
                qq->done = true;
                pa_threaded_mainloop_signal(qq->self->ml_, 0);
            },
            &q);
        if (op != nullptr) {
            if (!waitUntil([&] { return q.done; })) pa_operation_cancel(op);
            pa_operation_unref(op);
        }
        pa_threaded_mainloop_unlock(ml_);
        return q.done ? name : std::nullopt;
    }

  private:
    // mu_ held, mainloop not locked: a running mainloop with a ready context.
    bool connect(std::string& error) {
        // Each failure below leaves through fail(), which releases whatever has been built up to
        // that point, so callers need no cleanup after a false.
        ml_ = pa_threaded_mainloop_new();
        if (ml_ == nullptr) return fail(error, "pa_threaded_mainloop_new");
        pa_threaded_mainloop_set_name(ml_, "ovik.audio.in");
        ctx_ = pa_context_new(pa_threaded_mainloop_get_api(ml_), "Ovik");
        if (ctx_ == nullptr) return fail(error, "pa_context_new");
        // Set before connecting so that no state change goes by without waking waitUntil().
        pa_context_set_state_callback(ctx_, &PulseCapture::signal, this);
        // The flag keeps the client library from launching a sound server when none is running.
        // The mainloop thread has not started yet, so no lock is needed here.
        if (pa_context_connect(ctx_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            return fail(error, pa_strerror(pa_context_errno(ctx_)));
        }
        if (pa_threaded_mainloop_start(ml_) < 0) return fail(error, "pa_threaded_mainloop_start");
        pa_threaded_mainloop_lock(ml_);
        const bool ready = waitUntil([this] {
            const pa_context_state_t s = pa_context_get_state(ctx_);
            // A failed or terminated context ends the wait as well, so a refused connection is
            // reported at once and not after the full timeout.
            return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
        });
        if (!ready || pa_context_get_state(ctx_) != PA_CONTEXT_READY) {
            // The text is copied while the context still exists, since fail() releases it.
            const std::string why = ready ? pa_strerror(pa_context_errno(ctx_)) : "timeout";
            pa_threaded_mainloop_unlock(ml_);
            return fail(error, why);
        }
        pa_threaded_mainloop_unlock(ml_);
        return true;
    }

    // Mainloop locked: opens one record stream on `device`, limited to one
    // application stream when `only` is given.
    bool record(const std::string& device, std::optional<uint32_t> only, std::string& why) {
        // The server converts to this format whatever the device uses, so onRead() can count on
        // interleaved pairs of floats at kRate.
        pa_sample_spec format{PA_SAMPLE_FLOAT32NE, uint32_t(kRate), 2};
        pa_stream* st = pa_stream_new(ctx_, "Ovik 音乐律动", &format, nullptr);
        if (st == nullptr) {
            why = pa_strerror(pa_context_errno(ctx_));
            return false;
        }
        // The limit to one application stream has to be set before the record stream is connected.
        if (only && pa_stream_set_monitor_stream(st, *only) < 0) {
            why = pa_strerror(pa_context_errno(ctx_));
            pa_stream_unref(st);
            return false;
        }
        // Allocated on the heap because the read callback keeps its address, which must not move
        // when streams_ grows.
        auto in = std::make_unique<Input>();
        in->self = this;
        pa_stream_set_state_callback(st, &PulseCapture::signal, this);
        pa_stream_set_read_callback(st, &PulseCapture::onRead, in.get());
        // About 10 ms per delivery: one analysis hop at 48 kHz.
        pa_buffer_attr attr{};
        attr.maxlength = uint32_t(-1);
        // 512 frames of two 4-byte floats make 4096 bytes, or 10.7 ms at 48 kHz.
        attr.fragsize = 512 * 2 * sizeof(float);
        const int rc =
            pa_stream_connect_record(st, device.c_str(), &attr, PA_STREAM_ADJUST_LATENCY);
        bool ok = rc >= 0 && waitUntil([st] {
                      const pa_stream_state_t s = pa_stream_get_state(st);
                      return s == PA_STREAM_READY || !PA_STREAM_IS_GOOD(s);
                  });
        ok = ok && pa_stream_get_state(st) == PA_STREAM_READY;
        if (!ok) {
            why = pa_strerror(pa_context_errno(ctx_));
            // The callbacks are detached before disconnecting because the Input they point to is
            // freed on return.
            pa_stream_set_read_callback(st, nullptr, nullptr);
            pa_stream_set_state_callback(st, nullptr, nullptr);
            pa_stream_disconnect(st);
            pa_stream_unref(st);
            return false;
        }
        in->stream = st;
        // mix() takes the stream into account only from here on; the mainloop lock held by the
        // caller keeps it from seeing the list half changed.
        streams_.push_back(std::move(in));
        return true;
    }

    // Mainloop locked: the monitor source of the output a stream plays on.
    std::optional<std::string> monitorOf(uint32_t id) {
        // Two requests share this state: the first finds the output that stream `id` plays on, the
        // second the monitor name of that output.
        struct Query {
            PulseCapture* self;
            uint32_t sink = PA_INVALID_INDEX;
            std::optional<std::string> monitor;
            bool done = false;
        } q{this, PA_INVALID_INDEX, std::nullopt, false};
        auto run = [&](pa_operation* op) {
            // Reset for each request, or the second wait would end at once on the first one's
            // result. A request that could not be created leaves the fields untouched, and they
            // then read as not found.
            q.done = false;
            if (op == nullptr) return;
            if (!waitUntil([&] { return q.done; })) pa_operation_cancel(op);
            pa_operation_unref(op);
        };
        run(pa_context_get_sink_input_info(
            ctx_, id,
            [](pa_context*, const pa_sink_input_info* info, int eol, void* user) {
                auto* qq = static_cast<Query*>(user);
                if (eol == 0 && info != nullptr) qq->sink = info->sink;
                // The wait ends on the end marker and not on the entry before it, so the operation
                // is complete when it is released.
                if (eol != 0) {
                    qq->done = true;
                    pa_threaded_mainloop_signal(qq->self->ml_, 0);
                }
            },
            &q));
        // Still unset when the stream has ended, the id is unknown or the server did not answer in
        // time.
        if (q.sink == PA_INVALID_INDEX) return std::nullopt;
        run(pa_context_get_sink_info_by_index(
            ctx_, q.sink,
            [](pa_context*, const pa_sink_info* info, int eol, void* user) {
                auto* qq = static_cast<Query*>(user);
                if (eol == 0 && info != nullptr && info->monitor_source_name != nullptr) {
                    qq->monitor = std::string(info->monitor_source_name);
                }
                if (eol != 0) {
                    qq->done = true;
                    pa_threaded_mainloop_signal(qq->self->ml_, 0);
                }
            },
            &q));
        return q.monitor;
    }

    // Two overloads share this name; the type each PulseAudio setter expects picks the right one.
    // Both just wake waitUntil(), which checks the state itself.
    static void signal(pa_context*, void* user) {
        pa_threaded_mainloop_signal(static_cast<PulseCapture*>(user)->ml_, 0);
    }
    static void signal(pa_stream*, void* user) {
        pa_threaded_mainloop_signal(static_cast<PulseCapture*>(user)->ml_, 0);
    }

    // One record stream and the mono samples it delivered that are not yet
    // mixed.
    struct Input {
        PulseCapture* self = nullptr;
        pa_stream* stream = nullptr;
        std::vector<float> pending;
    };
    // A stream that stays silent (paused) must not hold the others back:
    // past this many samples the others count as silence.
    static constexpr size_t kMixLag = 4800;

    // Runs on the mainloop's own thread.
    static void onRead(pa_stream* s, size_t, void* user) {
        auto* in = static_cast<Input*>(user);
        PulseCapture* self = in->self;
        const void* data = nullptr;
        size_t bytes = 0;
        // Drains everything buffered, so one call may take in several fragments before mixing
        // once.
        while (pa_stream_readable_size(s) > 0) {
            // Zero bytes means the buffer is empty and there is nothing to drop.
            if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0) return;
            if (data != nullptr) {
                const size_t frames = bytes / (2 * sizeof(float));
                const auto* f = static_cast<const float*>(data);
                for (size_t i = 0; i < frames; ++i) {
                    // Mean of the two channels: 0.8 and 0.4 give 0.6.
                    in->pending.push_back(0.5f * (f[2 * i] + f[2 * i + 1]));
                }
            }
            // A hole (data == nullptr) is dropped like data.
            pa_stream_drop(s);
        }
        self->mix();
    }

    // Mainloop thread: hands on what every stream has delivered, summed.
    void mix() {
        if (streams_.empty()) return;
        // n is what the slowest stream can supply, most what the fastest has waiting. With 1000
        // and 700 samples pending, 700 are mixed and 300 stay for the next round.
        size_t n = SIZE_MAX, most = 0;
        for (const auto& in : streams_) {
            n = std::min(n, in->pending.size());
            most = std::max(most, in->pending.size());
        }
        // 4800 samples are 0.1 s. With 5000 pending on one stream and none on a paused one, all
        // 5000 go out and the paused stream adds nothing.
        if (most > kMixLag) n = most;
        if (n == 0) return;
        mono_.assign(n, 0.0f);
        for (const auto& in : streams_) {
            const size_t k = std::min(n, in->pending.size());
            // The sum is neither scaled nor clipped, so two streams at 0.8 give 1.6.
            for (size_t i = 0; i < k; ++i) mono_[i] += in->pending[i];
            in->pending.erase(in->pending.begin(), in->pending.begin() + std::ptrdiff_t(k));
        }
        // Runs with the mainloop lock held, on the thread that teardown() joins, so the sink must
        // not call start() or stop() on this object. The samples sit in mono_ and are overwritten
        // by the next delivery.
        sink_(std::span<const float>(mono_.data(), n), kRate);
    }

    // Waits on the mainloop (its lock held) until `done` holds or the step
    // times out; true when `done` held.
    template <class F>
    bool waitUntil(F done) {
        // On the stack, which holds because the event is freed before returning and cannot fire
        // afterwards.
        struct Timer {
            pa_threaded_mainloop* ml;
            bool fired = false;
        } timer{ml_};
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(ml_);
        timeval when{};
        pa_gettimeofday(&when);
        pa_timeval_add(&when, kStepTimeout);
        pa_time_event* ev = api->time_new(
            api, &when,
            [](pa_mainloop_api*, pa_time_event*, const timeval*, void* user) {
                auto* t = static_cast<Timer*>(user);
                t->fired = true;
                pa_threaded_mainloop_signal(t->ml, 0);
            },
            &timer);
        // Tested before the first wait, since a reply that is already there would send no further
        // signal.
        bool ok = done();
        while (!ok && !timer.fired) {
            // Waiting releases the lock so that callbacks can run. A signal may concern something
            // else, such as another stream's state, so the condition is tested after each wake-up;
            // it also wins over a timer that fired at the same moment.
            pa_threaded_mainloop_wait(ml_);
            ok = done();
        }
        if (ev != nullptr) api->time_free(ev);
        return ok;
    }

    // Call with mu_ held and the mainloop unlocked, as teardown() needs.
    bool fail(std::string& error, const std::string& why) {
        error = why;
        teardown();
        return false;
    }

    // mu_ held.
    void teardown() {
        // Copes with a connection built only in part, or none at all, so it serves failed starts
        // and repeated stops alike. The order matters: streams first, then the thread, the context
        // and last the mainloop.
        if (ml_ != nullptr && !streams_.empty()) {
            pa_threaded_mainloop_lock(ml_);
            for (auto& in : streams_) {
                // Detached first so that disconnecting triggers no callback and none can reach an
                // Input that clear() is about to free.
                pa_stream_set_read_callback(in->stream, nullptr, nullptr);
                pa_stream_set_state_callback(in->stream, nullptr, nullptr);
                pa_stream_disconnect(in->stream);
                pa_stream_unref(in->stream);
            }
            streams_.clear();
            pa_threaded_mainloop_unlock(ml_);
        }
        streams_.clear();
        // Joins the thread, so the lock must be free here. No callback runs after this, which is
        // why the context and the sink can be released without locking.
        if (ml_ != nullptr) pa_threaded_mainloop_stop(ml_);
        if (ctx_ != nullptr) {
            pa_context_set_state_callback(ctx_, nullptr, nullptr);
            pa_context_disconnect(ctx_);
            pa_context_unref(ctx_);
            ctx_ = nullptr;
        }
        if (ml_ != nullptr) {
            // Freed after the context, which works through this mainloop's API.
            pa_threaded_mainloop_free(ml_);
            ml_ = nullptr;
        }
        // Also lets go of whatever the sink captured.
        sink_ = nullptr;
    }

    std::mutex mu_;  // guards the connection handles below across start, stop and queries
    // Null whenever nothing is connected; streams() and defaultOutput() use that to tell whether a
    // run is on.
    pa_threaded_mainloop* ml_ = nullptr;
    pa_context* ctx_ = nullptr;
    std::vector<std::unique_ptr<Input>> streams_;  // touched with the mainloop locked
    Sink sink_;                                    // called on the mainloop thread only
    std::vector<float> mono_;                      // reused between deliveries
};

}  // namespace

std::shared_ptr<AudioCapture> makePulseCapture() {
    return std::make_shared<PulseCapture>();
}

}  // namespace ovik::platform
