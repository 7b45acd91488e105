#include "platform/session/signal_pipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>

namespace ovik::platform {

namespace {

// The write end of the pipe of each handled signal, plus one: zero, as
// every static starts, means none. Plain ints: the handler may only touch
// lock-free atomics and call async-signal-safe functions.
constexpr int kSignals = 65;
std::atomic<int> g_writeEnd[kSignals];
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void onSignal(int signal) {
    const int savedErrno = errno;
    const int fd = signal > 0 && signal < kSignals
                       ? g_writeEnd[signal].load(std::memory_order_relaxed) - 1
                       : -1;
    if (fd >= 0) {
        const auto byte = static_cast<unsigned char>(signal);
        // A full pipe already holds a pending signal; dropping this one is fine.
        [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

}  // namespace

SignalPipe::SignalPipe(std::initializer_list<int> handled, Handler onSignals, QObject* parent,
                       bool watchNow)
    : QObject(parent), onSignals_(std::move(onSignals)) {
    for (int sig : handled) {
        if (sig <= 0 || sig >= kSignals || g_writeEnd[sig].load() != 0) return;
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    readFd_ = fds[0];
    writeFd_ = fds[1];
    for (int sig : handled) {
        g_writeEnd[sig].store(writeFd_ + 1);
        struct sigaction sa {};
        sa.sa_handler = onSignal;
        sigemptyset(&sa.sa_mask);
        // Restart interrupted system calls elsewhere in the program; the
        // handler's only effect is the byte in the pipe.
        sa.sa_flags = SA_RESTART;
        Saved saved{sig, {}};
        if (::sigaction(sig, &sa, &saved.action) != 0) {
            g_writeEnd[sig].store(0);
            uninstall();
            return;
        }
        previous_.push_back(saved);
    }
    installed_ = true;
    if (watchNow) watch();
}

void SignalPipe::watch() {
    if (!installed_ || notifier_ != nullptr) return;
    notifier_ = new QSocketNotifier(readFd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { drain(); });
}

SignalPipe::~SignalPipe() {
    uninstall();
}

void SignalPipe::uninstall() {
    // Handlers first, so that no signal writes into a pipe being closed.
    for (auto it = previous_.rbegin(); it != previous_.rend(); ++it) {
        ::sigaction(it->signal, &it->action, nullptr);
        g_writeEnd[it->signal].store(0);
    }
    previous_.clear();
    if (notifier_ != nullptr) {
        notifier_->setEnabled(false);
        delete notifier_;
        notifier_ = nullptr;
    }
    if (writeFd_ >= 0) ::close(writeFd_);
    if (readFd_ >= 0) ::close(readFd_);
    writeFd_ = readFd_ = -1;
    installed_ = false;
}

void SignalPipe::drain() {
    const int last = takePending();
    if (last != 0 && onSignals_) onSignals_(last);
}

int SignalPipe::takePending() {
    if (readFd_ < 0) return 0;
    unsigned char buf[16];
    int last = 0;
    for (;;) {
        const ssize_t n = ::read(readFd_, buf, sizeof buf);
        if (n > 0) {
            last = buf[n - 1];
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;  // empty (EAGAIN) or closed
    }
    return last;
}

}  // namespace ovik::platform
