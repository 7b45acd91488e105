#pragma once

#include <memory>
#include <span>

namespace ovik::platform {

// A real FFT of a fixed power-of-two length n. magnitudes() fills bins
// 0 .. n/2 - 1 with twice the plain DFT magnitude |2 * sum x[k] e^(-2 pi i kn/N)|,
// the scale every dB threshold of the music analysis is written for.
class RealFft {
  public:
    virtual ~RealFft() = default;
    virtual int size() const = 0;
    // `in` holds size() samples, `mag` size() / 2 entries. Allocates nothing.
    virtual void magnitudes(std::span<const float> in, std::span<float> mag) = 0;
};

// The FFTW backend; null when the plan cannot be made.
std::unique_ptr<RealFft> makeRealFft(int n);

}  // namespace ovik::platform
