#pragma once

namespace ovik {

// A link that can be told to take frame slot n to LED n: every LED the
// keyboard has, none left out or moved by the link's own key list. The
// calibration window asks this of the fresh link it walks the LEDs with,
// before its first frame; links that already take slot n to LED n are not
// one of these. Called before the link is shared with any other thread.
class RawLedLink {
  public:
    virtual void addressRawLeds() = 0;

  protected:
    ~RawLedLink() = default;
};

}  // namespace ovik
