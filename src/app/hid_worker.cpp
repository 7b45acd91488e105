#include "app/hid_worker.h"

#include <condition_variable>
#include <limits>
#include <mutex>

#include "boards/key_activity.h"
#include "drivers/families.h"
#include "drivers/logitech/hidpp_link.h"
#include "platform/threads/main_queue.h"
#include "platform/threads/run_loop.h"
#include "platform/threads/thread_check.h"
#include "platform/threads/thread_util.h"

namespace ovik {

struct HidWorker::MainSide {
    bool busy = false;
    Completion handler;
};

HidWorkerSources HidWorkerSources::standard() {
    HidWorkerSources s;
    s.receivers = familyBoards().receivers();
    s.hidpp = [] { return Hidpp::scan(); };
    return s;
}

std::string idleSkipText(double idleSeconds) {
    const auto minutes = static_cast<long long>(idleSeconds / 60.0);
    return "键盘 " + std::to_string(minutes) + " 分钟没按键,暂停查询让它休眠";
}

HidWorker::HidWorker(HidWorkerSources sources, MainExecutor toMain)
    : sources_(std::move(sources)),
      toMain_(toMain ? std::move(toMain) : MainExecutor(&platform::dispatchMain)),
      main_(std::make_shared<MainSide>()) {
    std::mutex readyMu;  // guards ready
    std::condition_variable readyCv;
    bool ready = false;
    thread_ = std::thread([this, &readyMu, &readyCv, &ready] {
        platform::setCurrentThreadName("hidpp.worker");
        loop_ = platform::RunLoop::current();
        state_.store(State::running);
        {
            // Notified under the lock: the constructor's locals must not go
            // away before the notification is done.
            std::lock_guard lock(readyMu);
            ready = true;
            readyCv.notify_all();
        }
        loop();
    });
    std::unique_lock lock(readyMu);
    readyCv.wait(lock, [&] { return ready; });
}

HidWorker::~HidWorker() {
    state_.store(State::stopping);
    loop_->stop();
    thread_.join();
}

void HidWorker::abandon(std::unique_ptr<HidWorker> worker) {
    if (!worker) return;
    worker->state_.store(State::stopping);
    worker->loop_->stop();
    // Not joined: the thread ends with the process.
    (void)worker.release();
}

void HidWorker::loop() {
    // The loop sleeps with no deadline until work comes (a scan posted to
    // it runs inside the wait) or the destructor stops it: between scans the
    // thread never wakes on its own. The queries turn the same loop in short
    // slices while they wait. A stop used up by such a slice still ends the
    // wait: the state is looked at after every item.
    const auto stopping = [this] { return state_.load() != State::running; };
    while (!stopping()) loop_->runFor(std::numeric_limits<double>::infinity(), stopping);
}

void HidWorker::scan(Completion done) {
    platform::assertMainThread();
    if (main_->busy) return;
    main_->busy = true;
    main_->handler = std::move(done);
    loop_->post([this, weakMain = std::weak_ptr<MainSide>(main_)] {
        platform::assertNotMainThread();
        auto readings = work();
        toMain_([weakMain, readings = std::move(readings)]() mutable {
            platform::assertMainThread();
            auto side = weakMain.lock();
            if (!side) return;
            side->busy = false;
            if (side->handler) side->handler(std::move(readings));
        });
    });
}

void HidWorker::look(std::function<DeviceAnswers()> ask, std::function<void(DeviceAnswers)> done) {
    loop_->post([this, ask = std::move(ask), done = std::move(done),
                 weakMain = std::weak_ptr<MainSide>(main_)]() mutable {
        DeviceAnswers answers = ask ? ask() : DeviceAnswers{};
        toMain_([weakMain, answers, done = std::move(done)] {
            if (!weakMain.lock()) return;
            if (done) done(answers);
        });
    });
}

void HidWorker::post(std::function<void()> work) {
    if (work) loop_->post(std::move(work));
}

bool HidWorker::busy() const {
    platform::assertMainThread();
    return main_->busy;
}

std::vector<Reading> HidWorker::work() {
    KeyActivity& activity = sources_.activity ? *sources_.activity : KeyActivity::shared();
    std::vector<Reading> receivers;
    for (const ReceiverQuery& q : sources_.receivers) {
        if (q.prepare) q.prepare(activity);
        const IdleSubject sleeper = q.sleeper ? q.sleeper(activity) : IdleSubject{};
        if (!sleeper.id.empty() && activity.isIdle(sleeper)) {
            if (q.setDiag) q.setDiag(idleSkipText(activity.idle(sleeper.id)));
            continue;
        }
        if (!q.scan) continue;
        auto found = q.scan();
        receivers.insert(receivers.end(), found.begin(), found.end());
    }
    std::vector<Reading> all = sources_.hidpp ? sources_.hidpp() : std::vector<Reading>{};
    all.insert(all.end(), receivers.begin(), receivers.end());
    return all;
}

}  // namespace ovik
