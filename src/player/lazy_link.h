#pragma once

#include <atomic>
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
// makes it, on whatever thread that is (the player thread or a test's
// stepping thread), and every later use of any thread finds that one. The
// main thread only looks (made()), never uses: making a link reads the
// board's calibration file and sets up its family's driver, and a first
// use running elsewhere meanwhile would hold it until that is done.
class LazyLink {
  public:
    using Make = std::function<std::shared_ptr<FrameLink>()>;

    explicit LazyLink(Make make) : make_(std::move(make)) {}
    LazyLink(const LazyLink&) = delete;
    LazyLink& operator=(const LazyLink&) = delete;

    FrameLink* operator->() const { return &get(); }
    FrameLink& get() const {
        // Every use but the first finds the link made: one load, without
        // the once flag's call (the player asks its link several times a
        // frame).
        if (FrameLink* link = made_.load(std::memory_order_acquire)) return *link;
        std::call_once(once_, [this] {
            link_ = make_();
            make_ = nullptr;
            made_.store(link_.get(), std::memory_order_release);
        });
        return *link_;
    }
    // The link if some use made it already, else null; never makes it and
    // never waits for a making under way.
    const FrameLink* made() const { return made_.load(std::memory_order_acquire); }

  private:
    mutable Make make_;                         // let go once the link is made
    mutable std::once_flag once_;               // the one making of link_
    mutable std::shared_ptr<FrameLink> link_;   // written once, under once_
    mutable std::atomic<FrameLink*> made_{nullptr};  // link_ once it is made
};

}  // namespace ovik
