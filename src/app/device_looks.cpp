/*
 * Runs one device look at a time through run_, keeps its answers, and folds the calls made
 * meanwhile into a single follow-up look.
 */
#include "app/device_looks.h"

#include <utility>

namespace ovik {

DeviceLooks::DeviceLooks(Ask ask, Run run, In in)
    : ask_(std::move(ask)),
      run_(std::move(run)),
      in_(std::move(in)),
      self_(std::make_shared<DeviceLooks*>(this)) {}

DeviceLooks::~DeviceLooks() = default;

void DeviceLooks::look(bool request) {
    if (looking_) {
        lookAgain_ = true;
        // One call with `request` is enough: look(false), look(true) and look(false) during a run
        // become one look(true).
        requestAgain_ = requestAgain_ || request;
        return;
    }
    looking_ = true;
    auto weak = std::weak_ptr<DeviceLooks*>(self_);
    run_([ask = ask_, request] { return ask(request); },
         [weak](DeviceAnswers a) {
             if (const auto self = weak.lock()) (*self)->in(a);
         });
}

void DeviceLooks::in(const DeviceAnswers& answers) {
    looking_ = false;
    const DeviceAnswers was = answers_;
    answers_ = answers;
    answered_ = true;
    // Called after answers_ is replaced, so the listener can compare old and new.
    if (in_) in_(was);
    if (lookAgain_) {
        // The devices changed while the look ran: it may have missed that.
        lookAgain_ = false;
        look(std::exchange(requestAgain_, false));
    }
}

}  // namespace ovik
