#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/files/settings.h"

namespace ovik::testing_support {

// A memory store that counts the reads that reach it, for tests of readers
// that keep settings in memory. The count lives outside the store: a store
// replaced by another stays alive (and counting) until the process ends.
class CountingSettings final : public platform::Settings {
  public:
    explicit CountingSettings(std::atomic<int>& reads)
        : inner_(platform::makeMemorySettings()), reads_(reads) {}
    QVariant value(const std::string& key) const override {
        ++reads_;
        return inner_->value(key);
    }
    void setValue(const std::string& key, const QVariant& v) override { inner_->setValue(key, v); }
    void remove(const std::string& key) override { inner_->remove(key); }
    bool removeIf(const std::string& key, const QVariant& expected) override {
        return inner_->removeIf(key, expected);
    }
    bool contains(const std::string& key) const override {
        ++reads_;
        return inner_->contains(key);
    }
    std::vector<std::string> keys() const override { return inner_->keys(); }

  private:
    std::unique_ptr<platform::Settings> inner_;
    std::atomic<int>& reads_;
};

}  // namespace ovik::testing_support
