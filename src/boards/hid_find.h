#pragma once

#include <functional>
#include <vector>

#include "platform/hid/hid_service.h"

namespace ovik {

// The one way the program looks for connected HID interfaces: device links,
// key capture and presence tests all ask here, so that snapshot mode keeps
// every one of them away from real devices.
namespace HidFind {

// The interfaces present now that match `matching` (a field left empty
// matches every value), in no particular order. Nothing in snapshot mode.
// Opens nothing; callable from any thread.
std::vector<platform::HidDeviceRef> devices(const platform::HidMatch& matching);

// While one of these lives on a thread, devices() on that thread answers
// from a single listing taken when it was made instead of listing the
// interfaces again: for a pass that asks every board of the catalogue
// whether its keyboard is present. Scopes nest; the innermost answers.
class OneListing {
  public:
    OneListing();
    ~OneListing();
    OneListing(const OneListing&) = delete;
    OneListing& operator=(const OneListing&) = delete;

  private:
    friend std::vector<platform::HidDeviceRef> devices(const platform::HidMatch& matching);
    OneListing* outer_;
    std::vector<platform::HidDeviceRef> all_;
};

// While one of these lives on a thread, devices() on that thread answers
// only the interfaces `take` takes: for a look for one keyboard among
// several of one model, through the lookups its family makes anyway. Scopes
// nest; each narrows what the outer one lets through.
class OnlyWhere {
  public:
    explicit OnlyWhere(std::function<bool(const platform::HidDeviceInfo&)> take);
    ~OnlyWhere();
    OnlyWhere(const OnlyWhere&) = delete;
    OnlyWhere& operator=(const OnlyWhere&) = delete;

    const OnlyWhere* outer() const { return outer_; }
    bool takes(const platform::HidDeviceInfo& info) const { return !take_ || take_(info); }

  private:
    OnlyWhere* outer_;
    std::function<bool(const platform::HidDeviceInfo&)> take_;
};

}  // namespace HidFind

}  // namespace ovik
