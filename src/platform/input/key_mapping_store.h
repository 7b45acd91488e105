#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ovik::platform {

// The per-keyboard key mapping: for each keyboard service, a list of
// (source, destination) pairs of 64-bit values (usage page << 32 | usage)
// that swap one key for another before anything else sees the key. Setting a
// list replaces the whole mapping of that service; an empty list clears it.
//
// Linux has no system-wide store of this kind: the event tap grabs each
// keyboard and re-emits its keys, and it applies the pairs it finds here for
// that keyboard. The tap registers the keyboards it has grabbed and reads
// their mappings; the remapping engine reads and writes them. Safe from any
// thread.
struct KeyMappingService {
    uint64_t id = 0;  // stable for as long as the device is attached
    bool hasId = true;
    bool keyboard = true;  // generic desktop page, keyboard usage
    int64_t vendorId = 0;
    int64_t productId = 0;
    int64_t locationId = 0;
    std::optional<std::string> product;
};

struct KeyMappingPair {
    int64_t src = 0;
    int64_t dst = 0;
    bool operator==(const KeyMappingPair&) const = default;
};

class KeyMappingStore {
  public:
    virtual ~KeyMappingStore() = default;

    // Every service present now, in a fixed order.
    virtual std::vector<KeyMappingService> services() const = 0;
    // The service's mapping; empty when it has none or is gone.
    virtual std::vector<KeyMappingPair> mapping(uint64_t id) const = 0;
    // Replaces the service's mapping. Whether it took is learnt by reading
    // it back.
    virtual void setMapping(uint64_t id, const std::vector<KeyMappingPair>& pairs) = 0;
    // Moves with every change of any mapping or service: a reader that
    // caches mappings reads again once it has moved.
    virtual uint64_t generation() const = 0;
};

// The in-process store: the event tap adds the keyboards it grabs and
// removes them when they go; a removed keyboard's mapping goes with it.
class LocalKeyMappingStore : public KeyMappingStore {
  public:
    std::vector<KeyMappingService> services() const override;
    std::vector<KeyMappingPair> mapping(uint64_t id) const override;
    void setMapping(uint64_t id, const std::vector<KeyMappingPair>& pairs) override;
    uint64_t generation() const override;

    // Adds or replaces the service with the same id.
    void addService(const KeyMappingService& s);
    void removeService(uint64_t id);

  protected:
    mutable std::mutex mu_;  // guards services_, mappings_ and generation_
    std::vector<KeyMappingService> services_;
    std::map<uint64_t, std::vector<KeyMappingPair>> mappings_;
    uint64_t generation_ = 0;
};

// A store for tests: keyboards are added by hand, every write is counted, and
// a filter can make the store keep something other than what was written (a
// keyboard that refuses pairs).
class FakeKeyMappingStore final : public LocalKeyMappingStore {
  public:
    using Filter =
        std::function<std::vector<KeyMappingPair>(uint64_t id, std::vector<KeyMappingPair>)>;

    void setMapping(uint64_t id, const std::vector<KeyMappingPair>& pairs) override;
    // Sets a mapping as other software would, without counting a write.
    void preset(uint64_t id, const std::vector<KeyMappingPair>& pairs);
    void setFilter(Filter f);
    int writes() const;
    int writesTo(uint64_t id) const;

  private:
    Filter filter_;                   // guarded by mu_
    std::map<uint64_t, int> writes_;  // guarded by mu_
};

// The installed store; until one is installed, a LocalKeyMappingStore.
std::shared_ptr<KeyMappingStore> keyMappingStore();
void installKeyMappingStore(std::shared_ptr<KeyMappingStore> store);

}  // namespace ovik::platform
