#include "drivers/common/link_threads.h"

#include <QCoreApplication>
#include <QThread>
#include <algorithm>

namespace ovik {

namespace {

using Mark = std::shared_ptr<const int>;

// Each thread's marker: a weak pointer to it tells whether the thread still
// runs, and its address tells threads that run apart.
const Mark& threadMark() {
    thread_local const Mark mark = std::make_shared<const int>(0);
    return mark;
}

thread_local bool t_sender = false;

// A thread that may own a device.
bool mayOwn() {
    return platform::isPlayerThread() || t_sender;
}

bool isThread(const std::weak_ptr<const int>& who, const int* me) {
    const Mark alive = who.lock();
    return alive && alive.get() == me;
}

// The main thread inside the Qt event loop: where the windows are drawn and
// the user's clicks handled.
bool onGuiThread() {
    if (!platform::isMainThread() || platform::isPlayerThread()) return false;
    if (QCoreApplication::instance() == nullptr) return false;
    return QThread::currentThread()->loopLevel() > 0;
}

}  // namespace

void LinkThreads::checkOwner(const platform::CallSite& where) {
    checkOffGui(where);
    const Mark& me = threadMark();
    bool broken = false;
    {
        std::lock_guard lock(mu_);
        if (isThread(quit_, me.get())) return;
        const Mark owner = owner_.lock();
        if (owner) {
            broken = owner != me;
        } else if (mayOwn()) {
            owner_ = me;  // the first owner, or the one after an owner that ended
        }
    }
    if (broken) platform::threadCheckFailed("the link's owner thread", where);
}

void LinkThreads::checkLoop(const platform::CallSite& where) {
    const Mark& me = threadMark();
    bool broken = false;
    {
        std::lock_guard lock(mu_);
        if (isThread(quit_, me.get())) return;
        const Mark owner = owner_.lock();
        broken = owner && owner != me;
    }
    if (broken) platform::threadCheckFailed("the owner's run loop", where);
}

void LinkThreads::noteWriting(bool on) {
    const int* const me = threadMark().get();
    std::lock_guard lock(mu_);
    if (on) {
        writers_.push_back(me);
    } else if (const auto it = std::find(writers_.begin(), writers_.end(), me);
               it != writers_.end()) {
        writers_.erase(it);
    }
}

void LinkThreads::checkHandBack(const platform::CallSite& where) {
    checkOffGui(where);
    const Mark& me = threadMark();
    bool broken = false;
    {
        std::lock_guard lock(mu_);
        // A write of the calling thread's own (the owner quitting from inside
        // its write) is no write on its way.
        broken = std::any_of(writers_.begin(), writers_.end(),
                             [&](const int* w) { return w != me.get(); });
        quit_ = me;
    }
    if (broken) platform::threadCheckFailed("the quit's hand-back after the last write", where);
}

void LinkThreads::endHandBack() {
    std::lock_guard lock(mu_);
    quit_.reset();
}

void LinkThreads::markSender() {
    t_sender = true;
}

void LinkThreads::checkOffGui(const platform::CallSite& where) {
    if (onGuiThread()) platform::threadCheckFailed("off the GUI thread", where);
}

}  // namespace ovik
