#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include "boards/frame_link.h"

namespace ovik {

// A player's device link, made on its first use: most boards of the
// catalogue are never there, and their links (with what each family keeps
// for a keyboard it talks to, and its hand-back at quit) are then never
// made. Used like the link itself (`link->send(frame)`); the first use
// makes it, on whatever thread that is (the player thread, a test's
// stepping thread, or the main thread asking whether it is connected), and
// every later use of any thread finds that one.
class LazyLink {
  public:
    using Make = std::function<std::shared_ptr<FrameLink>()>;

    explicit LazyLink(Make make) : make_(std::move(make)) {}
    LazyLink(const LazyLink&) = delete;
    LazyLink& operator=(const LazyLink&) = delete;

    FrameLink* operator->() const { return &get(); }
    FrameLink& get() const {
        std::call_once(once_, [this] {
            link_ = make_();
            make_ = nullptr;
        });
        return *link_;
    }

  private:
    mutable Make make_;                         // let go once the link is made
    mutable std::once_flag once_;               // the one making of link_
    mutable std::shared_ptr<FrameLink> link_;   // written once, under once_
};

}  // namespace ovik
