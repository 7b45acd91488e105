#include "platform/input/key_mapping_store.h"

#include <algorithm>
#include <atomic>

namespace ovik::platform {

std::vector<KeyMappingService> LocalKeyMappingStore::services() const {
    std::lock_guard lock(mu_);
    return services_;
}

std::vector<KeyMappingPair> LocalKeyMappingStore::mapping(uint64_t id) const {
    std::lock_guard lock(mu_);
    const auto it = mappings_.find(id);
    return it == mappings_.end() ? std::vector<KeyMappingPair>{} : it->second;
}

void LocalKeyMappingStore::setMapping(uint64_t id, const std::vector<KeyMappingPair>& pairs) {
    std::lock_guard lock(mu_);
    const bool present = std::any_of(services_.begin(), services_.end(),
                                     [&](const KeyMappingService& s) { return s.id == id; });
    if (!present) return;  // a keyboard that went away keeps nothing
    if (pairs.empty()) {
        mappings_.erase(id);
    } else {
        mappings_[id] = pairs;
    }
    ++generation_;
}

uint64_t LocalKeyMappingStore::generation() const {
    std::lock_guard lock(mu_);
    return generation_;
}

void LocalKeyMappingStore::addService(const KeyMappingService& s) {
    std::lock_guard lock(mu_);
    const auto it = std::find_if(services_.begin(), services_.end(),
                                 [&](const KeyMappingService& o) { return o.id == s.id; });
    if (it != services_.end()) {
        *it = s;
    } else {
        services_.push_back(s);
    }
    ++generation_;
}

void LocalKeyMappingStore::removeService(uint64_t id) {
    std::lock_guard lock(mu_);
    std::erase_if(services_, [&](const KeyMappingService& s) { return s.id == id; });
    mappings_.erase(id);
    ++generation_;
}

void FakeKeyMappingStore::setMapping(uint64_t id, const std::vector<KeyMappingPair>& pairs) {
    Filter f;
    {
        std::lock_guard lock(mu_);
        ++writes_[id];
        f = filter_;
    }
    LocalKeyMappingStore::setMapping(id, f ? f(id, pairs) : pairs);
}

void FakeKeyMappingStore::preset(uint64_t id, const std::vector<KeyMappingPair>& pairs) {
    LocalKeyMappingStore::setMapping(id, pairs);
}

void FakeKeyMappingStore::setFilter(Filter f) {
    std::lock_guard lock(mu_);
    filter_ = std::move(f);
}

int FakeKeyMappingStore::writes() const {
    std::lock_guard lock(mu_);
    int n = 0;
    for (const auto& [id, c] : writes_) n += c;
    return n;
}

int FakeKeyMappingStore::writesTo(uint64_t id) const {
    std::lock_guard lock(mu_);
    const auto it = writes_.find(id);
    return it == writes_.end() ? 0 : it->second;
}

namespace {
std::mutex& storeMutex() {
    static std::mutex m;  // guards storeSlot()
    return m;
}
std::shared_ptr<KeyMappingStore>& storeSlot() {
    static std::shared_ptr<KeyMappingStore> s = std::make_shared<LocalKeyMappingStore>();
    return s;
}
}  // namespace

std::shared_ptr<KeyMappingStore> keyMappingStore() {
    std::lock_guard lock(storeMutex());
    return storeSlot();
}

void installKeyMappingStore(std::shared_ptr<KeyMappingStore> store) {
    std::lock_guard lock(storeMutex());
    storeSlot() = store ? std::move(store) : std::make_shared<LocalKeyMappingStore>();
}

}  // namespace ovik::platform
