/*
 * Asks a keyboard for its model text on a handle opened for that one query and remembers the
 * outcome by registry id in a process-wide cache. A call looks in the cache first; failing that it
 * sends the query and runs the calling thread's run loop until the input callback has filled a
 * shared box or the deadline passes.
 */
#include "drivers/nuvoton/fl_model_link.h"

#include <map>
#include <memory>
#include <mutex>

#include "log/lights_log.h"
#include "drivers/nuvoton/nuvoton_proto.h"
#include "platform/threads/run_loop.h"

namespace ovik::FlModel {

namespace {

struct Cache {
    std::mutex lock;  // guards text and failedAt
    std::map<uint64_t, std::string> text;
    std::map<uint64_t, double> failedAt;
};

Cache& cache() {
    static Cache c;
    return c;
}

// Filled by the input callback on the asking thread.
struct Box {
    std::optional<std::string> text;
};

}  // namespace

std::optional<std::string> of(const platform::HidDeviceRef& device) {
    return of(device, *LinkTime::system());
}

std::optional<std::string> of(const platform::HidDeviceRef& device, LinkTime& time) {
    if (!device) return std::nullopt;
    const uint64_t id = device->info().registryId;
    {
        std::lock_guard g(cache().lock);
        if (const auto it = cache().text.find(id); it != cache().text.end()) return it->second;
        // A silence noted at 100.0 s holds until 110.0 s; after that the keyboard is asked again
        // and the old entry is overwritten or, on an answer, erased.
        if (const auto it = cache().failedAt.find(id);
            it != cache().failedAt.end() && time.now() - it->second < kRetryAfter) {
            return std::nullopt;
        }
    }

    const platform::HidHandleRef h = platform::hidOpen(device);
    if (!h) return std::nullopt;
    auto box = std::make_shared<Box>();
    h->setInputCallback([box, &time](uint8_t, std::span<const uint8_t> report) {
        // The first model text wins. Reports that carry none leave the box empty, so the wait goes
        // on.
        if (box->text) return;
        if (auto t = NuvotonProto::modelText(report)) {
            box->text = std::move(t);
            time.wake();
        }
    });
    h->schedule(platform::RunLoop::current());

    std::optional<std::string> answer;
    const auto request = NuvotonProto::build(NuvotonProto::modelQuery, 0, 0, {});
    // A query that could not be written notes no silence, so the next call may try again at once.
    if (request && NuvotonProto::allowed(*request) &&
        h->setReport(platform::HidReportType::output, NuvotonProto::reportId, *request) ==
            platform::HidResult::ok) {
        const double deadline = time.now() + kWait;
        while (!box->text && time.now() < deadline) time.runLoop(kSlice);
        if (box->text) {
            answer = box->text;
            {
                std::lock_guard g(cache().lock);
                cache().text[id] = *answer;
                cache().failedAt.erase(id);
            }
            LightsLog::write("[腹灵] 型号 " + *answer);
        } else {
            {
                std::lock_guard g(cache().lock);
                cache().failedAt[id] = time.now();
            }
            LightsLog::write("[腹灵] 读型号没有回包");
        }
    }
    h->unschedule();
    // The callback refers to the caller's time, so it is taken off before this function returns.
    h->setInputCallback({});
    h->close();
    return answer;
}

void forgetForTesting() {
    std::lock_guard g(cache().lock);
    cache().text.clear();
    cache().failedAt.clear();
}

}  // namespace ovik::FlModel
