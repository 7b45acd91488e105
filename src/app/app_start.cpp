#include "app/app_start.h"

#include <utility>

#include "platform/threads/main_queue.h"
#include "platform/threads/serial_queue.h"

namespace ovik {

// Read and written on the main thread only; the read's answer holds it so
// that an answer coming after this object went does nothing.
struct AppStart::Alive {
    AppStart* start = nullptr;
};

AppStart::AppStart(InstanceChannel& channel, Steps steps, QObject* parent)
    : QObject(parent), steps_(std::move(steps)), alive_(std::make_shared<Alive>(Alive{this})) {
    using Message = InstanceChannel::Message;
    connect(&channel, &InstanceChannel::reopenRequested, this, [this] {
        serve(Message{Message::Kind::reopen, {}});
    });
    connect(&channel, &InstanceChannel::urlReceived, this, [this](const QString& url) {
        serve(Message{Message::Kind::url, url});
    });
}

AppStart::~AppStart() {
    alive_->start = nullptr;
}

void AppStart::begin() {
    auto work = [read = steps_.read, alive = alive_] {
        auto layout = std::make_shared<BoardShelf::Layout>(read());
        platform::dispatchMain([alive, layout] {
            if (alive->start != nullptr) alive->start->boardsIn(std::move(*layout));
        });
    };
    if (steps_.offMain) {
        steps_.offMain(std::move(work));
    } else {
        platform::sharedQueue("ovik.catalogue").async(std::move(work));
    }
}

void AppStart::boardsIn(BoardShelf::Layout layout) {
    if (app_ || (steps_.ending && steps_.ending())) return;
    app_ = std::make_unique<App>(steps_.env(std::move(layout)));
    if (steps_.built) steps_.built(*app_);
    app_->startUp();
    // Served in place, in order: whatever comes over the channel while one
    // of them runs waits behind the rest.
    while (!waiting_.empty()) {
        const InstanceChannel::Message m = waiting_.front();
        waiting_.erase(waiting_.begin());
        act(m);
    }
    serving_ = true;
}

void AppStart::serve(const InstanceChannel::Message& m) {
    if (serving_) {
        act(m);
    } else {
        waiting_.push_back(m);
    }
}

void AppStart::act(const InstanceChannel::Message& m) {
    if (m.kind == InstanceChannel::Message::Kind::reopen) {
        (void)app_->handleReopen();
    } else {
        app_->handleURL(m.url);
    }
}

}  // namespace ovik
