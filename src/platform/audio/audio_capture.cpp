/*
 * Holds the process-wide capture behind one mutex, so concurrent first calls create a single
 * backend and later calls share it.
 */
#include "platform/audio/audio_capture.h"

#include <mutex>

namespace ovik::platform {

namespace {

std::mutex& installLock() {
    static std::mutex m;  // guards installed()
    return m;
}

std::shared_ptr<AudioCapture>& installed() {
    static std::shared_ptr<AudioCapture> c;
    return c;
}

}  // namespace

std::shared_ptr<AudioCapture> systemAudioCapture() {
    std::lock_guard guard(installLock());
    // After a null capture has been installed, the next call creates the sound-server backend.
    if (!installed()) installed() = makePulseCapture();
    return installed();
}

void installAudioCapture(std::shared_ptr<AudioCapture> capture) {
    std::lock_guard guard(installLock());
    installed() = std::move(capture);
}

}  // namespace ovik::platform
