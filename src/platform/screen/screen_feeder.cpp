#include "platform/screen/screen_feeder.h"

namespace ovik::platform {

bool ScreenFeeder::open(std::string& error) {
    std::lock_guard g(mu_);
    ++opens_;
    if (failOpen_) {
        error = *failOpen_;
        return false;
    }
    return true;
}

int ScreenFeeder::displayWidth() const {
    std::lock_guard g(mu_);
    return width_;
}

int ScreenFeeder::displayHeight() const {
    std::lock_guard g(mu_);
    return height_;
}

std::optional<ScreenPicture> ScreenFeeder::grab(int width, int height, std::string& error) {
    std::lock_guard g(mu_);
    ++grabs_;
    asked_ = {width, height};
    if (failGrab_) {
        error = *failGrab_;
        return std::nullopt;
    }
    if (!queue_.empty()) {
        last_ = std::move(queue_.front());
        queue_.pop_front();
    }
    if (!last_) {
        error = "还没有画面";
        return std::nullopt;
    }
    return last_;
}

void ScreenFeeder::close() {}

void ScreenFeeder::push(ScreenPicture p) {
    std::lock_guard g(mu_);
    queue_.push_back(std::move(p));
}

void ScreenFeeder::setDisplay(int width, int height) {
    std::lock_guard g(mu_);
    width_ = width;
    height_ = height;
}

void ScreenFeeder::failOpen(std::optional<std::string> error) {
    std::lock_guard g(mu_);
    failOpen_ = std::move(error);
}

void ScreenFeeder::failGrab(std::optional<std::string> error) {
    std::lock_guard g(mu_);
    failGrab_ = std::move(error);
}

int ScreenFeeder::opens() const {
    std::lock_guard g(mu_);
    return opens_;
}

int ScreenFeeder::grabs() const {
    std::lock_guard g(mu_);
    return grabs_;
}

std::pair<int, int> ScreenFeeder::asked() const {
    std::lock_guard g(mu_);
    return asked_;
}

ScreenPicture solidPicture(int width, int height, uint8_t r, uint8_t g, uint8_t b) {
    ScreenPicture p;
    p.width = width;
    p.height = height;
    p.stride = width * 4;
    p.bgra.resize(size_t(p.stride) * size_t(height));
    for (size_t i = 0; i + 3 < p.bgra.size(); i += 4) {
        p.bgra[i] = b;
        p.bgra[i + 1] = g;
        p.bgra[i + 2] = r;
        p.bgra[i + 3] = 255;
    }
    return p;
}

}  // namespace ovik::platform
