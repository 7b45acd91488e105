#pragma once

#include <functional>
#include <vector>

#include "boards/frame_link.h"
#include "boards/raw_leds.h"

namespace ovik::test {

// A link that records every call and answers with settable values.
class RecordingLink : public FrameLink, public RawLedLink {
  public:
    bool isConnected = true;
    bool sendResult = true;
    bool barsResult = true;
    double interval = 0.04;
    bool paced = true;
    bool beforeResult = true;

    std::vector<Frame> frames;
    std::vector<Bars> bars;
    std::vector<bool> hints;
    int releases = 0;
    int stops = 0;
    int beforeRenders = 0;
    bool newPressSeen = false;
    bool rawLeds = false;  // addressRawLeds() was called

    bool connected() const override { return isConnected; }
    bool send(const Frame& frame) override {
        // Recorded before the answer is given, so a frame refused with sendResult false is still
        // in the list.
        frames.push_back(frame);
        return sendResult;
    }
    void release() override { ++releases; }
    void stopped() override { ++stops; }
    bool sendBars(const Bars& b) override {
        bars.push_back(b);
        return barsResult;
    }
    double frameInterval() const override { return interval; }
    bool selfPaced() const override { return paced; }
    void hint(bool keysChanged) override { hints.push_back(keysChanged); }
    bool beforeRender(const std::function<bool()>& newPress) override {
        ++beforeRenders;
        // Asked once per call whatever beforeResult says; an empty function would throw here. The
        // field keeps the latest answer only.
        newPressSeen = newPress();
        return beforeResult;
    }
    void addressRawLeds() override { rawLeds = true; }
};

// A link with only the three required operations; everything else is the
// interface's default.
class MinimalLink : public FrameLink {
  public:
    int releases = 0;
    bool connected() const override { return true; }
    bool send(const Frame&) override { return true; }
    void release() override { ++releases; }
};

}  // namespace ovik::test
