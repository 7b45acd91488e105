#pragma once

#include <cstddef>
#include <memory>

#include "boards/key_slot.h"

namespace ovik {

// A board's key list, read like a `const KeySlots` and shared by every board
// whose list is the same: a catalogue of a few hundred boards holds each
// layout once, not a copy per board and per calibration. The list never
// changes once made, so any thread reads it without a lock.
class SharedKeys {
  public:
    using value_type = KeySlot;
    using const_iterator = KeySlots::const_iterator;
    using iterator = const_iterator;
    using size_type = KeySlots::size_type;
    using const_reference = const KeySlot&;
    using reference = const_reference;

    // An empty list.
    SharedKeys();
    // The one shared list with these keys: a list equal to one already kept
    // is given that one's storage, and this copy is let go.
    SharedKeys(KeySlots keys);  // NOLINT(google-explicit-constructor): read as the list

    const KeySlots& list() const { return *keys_; }
    operator const KeySlots&() const { return *keys_; }  // NOLINT(google-explicit-constructor)

    const_iterator begin() const { return keys_->begin(); }
    const_iterator end() const { return keys_->end(); }
    const_iterator cbegin() const { return keys_->cbegin(); }
    const_iterator cend() const { return keys_->cend(); }
    size_type size() const { return keys_->size(); }
    bool empty() const { return keys_->empty(); }
    const KeySlot& operator[](size_type i) const { return (*keys_)[i]; }
    const KeySlot& at(size_type i) const { return keys_->at(i); }
    const KeySlot& front() const { return keys_->front(); }
    const KeySlot& back() const { return keys_->back(); }
    const KeySlot* data() const { return keys_->data(); }

    // Whether two lists share their storage (equal lists made through the
    // constructor always do).
    bool sharesWith(const SharedKeys& other) const { return keys_ == other.keys_; }

    friend bool operator==(const SharedKeys& a, const SharedKeys& b) {
        return a.keys_ == b.keys_ || *a.keys_ == *b.keys_;
    }
    friend bool operator==(const SharedKeys& a, const KeySlots& b) { return *a.keys_ == b; }

  private:
    std::shared_ptr<const KeySlots> keys_;
};

}  // namespace ovik
