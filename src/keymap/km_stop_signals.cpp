#include "keymap/km_stop_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>

#include "boards/lights_log.h"
#include "keymap/km_tap.h"

namespace ovik {

namespace {

// The pipe between the handler and the event loop. Plain ints: the handler
// may only touch lock-free atomics and call async-signal-safe functions.
std::atomic<int> g_readFd{-1};
std::atomic<int> g_writeFd{-1};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void onStopSignal(int signal) {
    const int savedErrno = errno;
    const int fd = g_writeFd.load(std::memory_order_relaxed);
    if (fd >= 0) {
        const auto byte = static_cast<unsigned char>(signal);
        // A full pipe already holds a pending stop.
        [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

}  // namespace

KeyboardsOnStop::KeyboardsOnStop(Hooks hooks, QObject* parent)
    : QObject(parent), hooks_(std::move(hooks)) {
    if (!hooks_.release) hooks_.release = [] { Tap::shared().suspendGrab(true); };
    if (!hooks_.retake) hooks_.retake = [] { Tap::shared().suspendGrab(false); };
    if (!hooks_.stop) hooks_.stop = [] { ::raise(SIGSTOP); };
    if (g_writeFd.load() >= 0) return;  // another instance owns the handlers
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    g_readFd.store(fds[0]);
    g_writeFd.store(fds[1]);
    owner_ = true;
    for (int sig : {SIGTSTP, SIGTTIN, SIGTTOU}) {
        struct sigaction sa {};
        sa.sa_handler = onStopSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        Saved saved{sig, {}};
        if (::sigaction(sig, &sa, &saved.action) != 0) {
            uninstall();
            return;
        }
        previous_.push_back(saved);
    }
    notifier_ = new QSocketNotifier(fds[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { drain(); });
    installed_ = true;
}

KeyboardsOnStop::~KeyboardsOnStop() {
    if (owner_) uninstall();
}

void KeyboardsOnStop::uninstall() {
    for (auto it = previous_.rbegin(); it != previous_.rend(); ++it) {
        ::sigaction(it->signal, &it->action, nullptr);
    }
    previous_.clear();
    if (notifier_ != nullptr) {
        notifier_->setEnabled(false);
        delete notifier_;
        notifier_ = nullptr;
    }
    const int w = g_writeFd.exchange(-1);
    const int r = g_readFd.exchange(-1);
    if (w >= 0) ::close(w);
    if (r >= 0) ::close(r);
    installed_ = false;
    owner_ = false;
}

void KeyboardsOnStop::drain() {
    const int fd = g_readFd.load();
    if (fd < 0) return;
    unsigned char buf[16];
    bool any = false;
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            any = true;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;  // empty (EAGAIN) or closed
    }
    if (!any) return;
    // Several stop signals in a row stop the process once.
    hooks_.release();
    // The whole process is about to freeze: the log's writer thread gets to
    // put down the hand-back first, so the log tells what a stopped
    // program did.
    LightsLog::flush();
    hooks_.stop();
    // Here only after SIGCONT.
    hooks_.retake();
}

}  // namespace ovik
