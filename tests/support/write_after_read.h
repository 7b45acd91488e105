#pragma once

#include <QVariant>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/files/settings.h"

namespace ovik::testing_support {

// A memory store on which one write lands right after the first read of a
// key once armed: a store's writer thread naming the copy it just made
// between a reader's look at the note and what the reader does next.
class WriteAfterRead final : public platform::Settings {
  public:
    WriteAfterRead(std::string key, QVariant then)
        : inner_(platform::makeMemorySettings()), key_(std::move(key)), then_(std::move(then)) {}
    void arm() { armed_ = true; }
    bool landed() const { return landed_; }

    QVariant value(const std::string& key) const override {
        QVariant v = inner_->value(key);
        if (key == key_ && armed_.exchange(false)) {
            inner_->setValue(key_, then_);
            landed_ = true;
        }
        return v;
    }
    void setValue(const std::string& key, const QVariant& v) override { inner_->setValue(key, v); }
    void remove(const std::string& key) override { inner_->remove(key); }
    bool removeIf(const std::string& key, const QVariant& expected) override {
        return inner_->removeIf(key, expected);
    }
    bool contains(const std::string& key) const override { return inner_->contains(key); }
    std::vector<std::string> keys() const override { return inner_->keys(); }

  private:
    std::unique_ptr<platform::Settings> inner_;
    const std::string key_;
    const QVariant then_;
    mutable std::atomic<bool> armed_{false};
    mutable std::atomic<bool> landed_{false};
};

}  // namespace ovik::testing_support
