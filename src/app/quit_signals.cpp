#include "app/quit_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <atomic>
#include <cerrno>

namespace ovik {

namespace {

// The pipe between the handler and the event loop. Plain ints: the handler
// may only touch lock-free atomics and call async-signal-safe functions.
std::atomic<int> g_readFd{-1};
std::atomic<int> g_writeFd{-1};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void onQuitSignal(int signal) {
    const int savedErrno = errno;
    const int fd = g_writeFd.load(std::memory_order_relaxed);
    if (fd >= 0) {
        const auto byte = static_cast<unsigned char>(signal);
        // A full pipe already holds a pending quit; dropping this one is fine.
        [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

}  // namespace

QuitOnSignals::QuitOnSignals(QObject* parent) : QObject(parent) {
    if (g_writeFd.load() >= 0) return;  // another instance owns the handlers
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    g_readFd.store(fds[0]);
    g_writeFd.store(fds[1]);

    for (int sig : {SIGINT, SIGTERM}) {
        struct sigaction sa {};
        sa.sa_handler = onQuitSignal;
        sigemptyset(&sa.sa_mask);
        // Restart interrupted system calls elsewhere in the program; the
        // handler's only effect is the byte in the pipe.
        sa.sa_flags = SA_RESTART;
        Saved saved{sig, {}};
        if (::sigaction(sig, &sa, &saved.action) != 0) {
            uninstall();
            return;
        }
        previous_.push_back(saved);
    }

    notifier_ = new QSocketNotifier(fds[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &QuitOnSignals::drain);
    installed_ = true;
}

QuitOnSignals::~QuitOnSignals() {
    if (installed_) uninstall();
}

void QuitOnSignals::uninstall() {
    // Handlers first, so that no signal writes into a pipe being closed.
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
}

void QuitOnSignals::drain() {
    const int fd = g_readFd.load();
    if (fd < 0) return;
    unsigned char buf[16];
    int last = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            last = buf[n - 1];
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;  // empty (EAGAIN) or closed
    }
    if (last == 0) return;
    lastSignal_ = last;
    emit quitRequested(last);
    QCoreApplication::quit();
}

}  // namespace ovik
