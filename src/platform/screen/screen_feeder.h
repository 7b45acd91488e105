#pragma once

#include <deque>
#include <mutex>

#include "platform/screen/screen_capture.h"

namespace ovik::platform {

// The screen capture of tests: every grab hands out the next picture a test
// queued (the last one again once the queue is empty). It can be told to
// fail its open or its grabs.
class ScreenFeeder final : public ScreenCapture {
  public:
    [[nodiscard]] bool open(std::string& error) override;
    int displayWidth() const override;
    int displayHeight() const override;
    [[nodiscard]] std::optional<ScreenPicture> grab(int width, int height,
                                                    std::string& error) override;
    void close() override;

    // A picture to hand out, already at the size the meter asks for.
    void push(ScreenPicture p);
    void setDisplay(int width, int height);
    // The text open() fails with; absent lets it succeed.
    void failOpen(std::optional<std::string> error);
    // The text grab() fails with; absent lets it succeed.
    void failGrab(std::optional<std::string> error);
    int opens() const;
    int grabs() const;
    // The size the last grab asked for.
    std::pair<int, int> asked() const;

  private:
    mutable std::mutex mu_;  // guards every field below
    std::deque<ScreenPicture> queue_;
    std::optional<ScreenPicture> last_;
    int width_ = 1920, height_ = 1080;
    std::optional<std::string> failOpen_, failGrab_;
    int opens_ = 0, grabs_ = 0;
    std::pair<int, int> asked_{0, 0};
};

// A picture of one colour.
ScreenPicture solidPicture(int width, int height, uint8_t r, uint8_t g, uint8_t b);

}  // namespace ovik::platform
