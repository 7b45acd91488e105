/*
 * Keeps a per-thread player mark and one process-wide failure handler behind the inline checks,
 * and recognises the first thread by its kernel id. A broken rule reaches whichever handler is
 * installed at that moment.
 */
#include "platform/threads/thread_check.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "platform/threads/frame_path.h"

namespace ovik::platform {

namespace {

thread_local bool t_player = false;

void abortOnFailure(const char* rule, const CallSite& where) {
    std::fprintf(stderr, "ovik: called off its thread (%s): %s:%u %s\n", rule, where.file_name(),
                 unsigned(where.line()), where.function_name());
    std::abort();
}

// Never null, because setThreadCheckFailure() stores the default in place of null, so
// threadCheckFailed() calls it untested.
std::atomic<ThreadCheckFailure> g_failure{&abortOnFailure};

}  // namespace

bool isMainThread() {
    // The first thread's id is the process id.
    return static_cast<pid_t>(::syscall(SYS_gettid)) == ::getpid();
}

OVIK_FRAME_PATH void markPlayerThread(bool on) {
    t_player = on;
}

OVIK_FRAME_PATH bool isPlayerThread() {
    return t_player;
}

ThreadCheckFailure setThreadCheckFailure(ThreadCheckFailure handler) {
    return g_failure.exchange(handler != nullptr ? handler : &abortOnFailure);
}

// If a replacement handler returns, this returns too and the checked call carries on.
void threadCheckFailed(const char* rule, const CallSite& where) {
    g_failure.load()(rule, where);
}

}  // namespace ovik::platform
