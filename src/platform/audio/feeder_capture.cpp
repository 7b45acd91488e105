/*
 * Keeps a capture's state in memory and forwards fed samples to the stored sink on the caller's
 * thread. start() stores the sink and marks the capture running, feed() uses that sink until
 * stop() drops it, and the setters prepare what later starts and queries report. The fields are
 * touched under mu_, which feed() releases before it calls the sink.
 */
#include "platform/audio/feeder_capture.h"

namespace ovik::platform {

bool FeederCapture::start(Sink sink, std::string& error) {
    std::lock_guard guard(mu_);
    // A refused start changes nothing: sink, running state and start count stay as they were.
    if (fail_) {
        error = *fail_;
        return false;
    }
    sink_ = std::move(sink);
    running_ = true;
    heard_.clear();
    ++starts_;
    return true;
}

std::vector<AudioCapture::Stream> FeederCapture::streams() {
    std::lock_guard guard(mu_);
    return streams_;
}

bool FeederCapture::startStreams(Sink sink, const std::vector<uint32_t>& ids, std::string& error) {
    if (!start(std::move(sink), error)) return false;
    // start() takes mu_ itself and clears heard_, so the ids are stored under a second lock, after
    // it has returned.
    std::lock_guard guard(mu_);
    heard_ = ids;
    return true;
}

void FeederCapture::setStreams(std::vector<Stream> s) {
    std::lock_guard guard(mu_);
    streams_ = std::move(s);
}

std::vector<uint32_t> FeederCapture::heard() const {
    std::lock_guard guard(mu_);
    return heard_;
}

void FeederCapture::stop() {
    std::lock_guard guard(mu_);
    // Stopping what is not running is not counted.
    if (!running_) return;
    running_ = false;
    sink_ = nullptr;
    ++stops_;
}

std::optional<std::string> FeederCapture::defaultOutput() {
    std::lock_guard guard(mu_);
    return output_;
}

bool FeederCapture::feed(std::span<const float> mono, double rate) {
    Sink sink;
    {
        std::lock_guard guard(mu_);
        if (!running_) return false;
        sink = sink_;
    }
    // Called outside the lock, as a real capture thread would: the sink may
    // take the meter's lock.
    sink(mono, rate);
    return true;
}

void FeederCapture::failWith(std::optional<std::string> error) {
    std::lock_guard guard(mu_);
    fail_ = std::move(error);
}

void FeederCapture::setDefaultOutput(std::optional<std::string> name) {
    std::lock_guard guard(mu_);
    output_ = std::move(name);
}

bool FeederCapture::running() const {
    std::lock_guard guard(mu_);
    return running_;
}

int FeederCapture::starts() const {
    std::lock_guard guard(mu_);
    return starts_;
}

int FeederCapture::stops() const {
    std::lock_guard guard(mu_);
    return stops_;
}

}  // namespace ovik::platform
