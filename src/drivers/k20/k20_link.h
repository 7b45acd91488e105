#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "drivers/common/link_core.h"
#include "drivers/common/reply_queue.h"
#include "drivers/k20/k20_proto.h"
#include "platform/hid/hid_service.h"
#include "platform/threads/run_loop.h"
#include "platform/threads/thread_check.h"

namespace ovik {

namespace K20 {
// A speaker (either of its interfaces) is attached.
bool isPresent();
}  // namespace K20

// The speaker's transport: one thread "k20.link" that owns the open 64-byte
// interface, runs queued jobs one at a time in queue order, writes reports
// and waits for the matching reply. Every device operation (send, query,
// set) must run inside a job: the device's input reports arrive on this
// thread's run loop, which the waits turn.
//
// Opening and closing are the link core's, the link thread its owner: every
// exchange is one write under the core's fence, and each tries to open the
// speaker anew, without a gap and without a log line when it is not there.
// The speaker is never taken over, so the quit only stops the exchanges (a
// wait for a reply ends at once) and closes the interface after the last.
class K20Link {
  public:
    using Bytes = K20::Bytes;
    using Job = std::function<void()>;
    using Notify = std::function<void(uint8_t code)>;

    static constexpr double kQueryTimeout = 1.5;
    static constexpr size_t kDebugRx = 20;
    // Replies to the question asked kept at most; a speaker that floods
    // them pushes out its oldest.
    static constexpr size_t kReplies = 32;

    // Starts the thread and returns once it runs. Opens nothing yet.
    K20Link();
    // Stops the thread after the job that runs now; jobs still queued are
    // dropped. Closes the device.
    ~K20Link();
    // The same before the link goes: its owner stops the thread while
    // everything a running job touches still exists. Main thread; once.
    void stop();
    K20Link(const K20Link&) = delete;
    K20Link& operator=(const K20Link&) = delete;

    // Queues a job on the link thread; any thread; returns at once.
    void async(Job job);
    // Queues a job and waits for its result; never on the link thread.
    template <typename F>
    auto call(F fn) -> decltype(fn()) {
        platform::assertNotOnQueue(thread_.get_id() == std::this_thread::get_id());
        auto task = std::make_shared<std::packaged_task<decltype(fn())()>>(std::move(fn));
        auto result = task->get_future();
        async([task] { (*task)(); });
        return result.get();
    }

    // Link thread only (inside a job).
    // Writes one frame; with `want`, waits up to `timeout` for the first
    // reply with that command pair and this parameter and answers its
    // payload; without, answers an empty list once written. None when the
    // speaker cannot be opened, the command is not one the program sends,
    // the frame cannot be built, the write fails, no reply came in time or
    // the quit began.
    std::optional<Bytes> send(K20::Pair cmd, uint8_t param, std::span<const uint8_t> payload,
                              bool check, std::optional<K20::Pair> want,
                              double timeout = kQueryTimeout);
    // Reads one state block.
    std::optional<Bytes> query(uint8_t param);
    // Writes one setting; nothing is awaited. False when it was not written
    // (as send() answers none).
    [[nodiscard]] bool set(uint8_t param, std::span<const uint8_t> payload);
    bool isOpen() const;

    // Called on the link thread with the code of every notification.
    void setOnNotify(Notify fn);

    // Diagnostics, readable from any thread.
    // Every input report delivered to any speaker link, accepted or not.
    static uint64_t rawCount();
    // The first bytes (at most 10) of the last one.
    static Bytes rawLast();
    // The last 20 accepted reports of this link without their report id.
    std::vector<Bytes> debugRx() const;

  private:
    void loop(std::promise<void>& ready);
    void drain();
    // The first speaker interface that takes 64-byte reports.
    static platform::HidDeviceRef find();
    // One write and its wait, under a pass of the core's fence.
    std::optional<Bytes> exchange(uint8_t param, const std::array<uint8_t, K20::reportSize>& report,
                                  std::optional<K20::Pair> want, double timeout);
    // Writes the report and, when `awaited`, waits for the first reply
    // kept (within a write, the device open).
    std::optional<Bytes> awaitReply(const std::array<uint8_t, K20::reportSize>& report,
                                    bool awaited, double timeout);
    // From now on no reply is kept, and those kept are forgotten.
    void awaitNothing();
    // Closes the device unless the quit has begun (which closes it itself).
    void close();
    void onInput(std::span<const uint8_t> report);

    std::thread thread_;
    std::shared_ptr<platform::RunLoop> loop_;  // the link thread's loop
    std::mutex qlock_;                         // guards jobs_, stopping_
    std::deque<Job> jobs_;
    bool stopping_ = false;
    // Link thread only.
    bool draining_ = false;
    // The replies to the question an exchange asks, filled on the link
    // thread's loop: nothing else is kept, and nothing while no answer is
    // awaited.
    ReplyQueue replies_{kReplies};

    ReplyQueue debugRx_{kDebugRx};
    mutable std::mutex notifyLock_;  // guards onNotify_
    Notify onNotify_;
    // Last, so it goes first: its hooks reach every field above.
    LinkCore core_;
};

// The developer switch --k20-probe: a one-shot look at the K20 GT speaker's
// HID interfaces instead of the tray application. It lists them, counts
// what each reports for a while after one status request written by hand,
// asks a speaker link for three state blocks and reads one input report.
// Output goes to standard output, to the file named by PROBE_OUT, or with
// --to-file to k20probe.txt in the user's runtime folder.
//
// Exit status: 0 when the speaker answered, 1 when no speaker is attached
// (the whole report is printed all the same, and a last line says so), 2
// when it is attached but answered no query.
struct K20Probe {
    static constexpr const char* kOutVar = "PROBE_OUT";
    static constexpr const char* kFileName = "k20probe.txt";
    static constexpr double kListenSeconds = 2.0;

    // Runs the probe, writing its lines to `out`.
    static int run(std::ostream& out, double listenSeconds = kListenSeconds);
};

// The switch body: picks the output as above, then runs the probe.
int k20ProbeSwitchBody(const std::vector<std::string>& args);

}  // namespace ovik
