/*
 * Computes magnitude spectra with single-precision FFTW. The constructor allocates the buffers and
 * makes one plan tied to them, and each magnitudes() call copies samples in, runs the plan and
 * scales the result. Calls on one object share those buffers, so they must not overlap.
 */
#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "platform/audio/real_fft.h"

namespace ovik::platform {

namespace {

// FFTW's planner is not thread-safe; only fftwf_execute is.
std::mutex& plannerLock() {
    static std::mutex m;  // guards every FFTW plan creation and destruction
    return m;
}

class FftwRealFft final : public RealFft {
  public:
    explicit FftwRealFft(int n) : n_(n) {
        in_ = fftwf_alloc_real(size_t(n));
        // A real transform of n samples yields n/2 + 1 bins: 5 for n = 8, of which magnitudes()
        // hands out the first 4.
        out_ = fftwf_alloc_complex(size_t(n / 2 + 1));
        // Leaves plan_ null, which ok() reports and makeRealFft() turns into null.
        if (in_ == nullptr || out_ == nullptr) return;
        std::lock_guard guard(plannerLock());
        plan_ = fftwf_plan_dft_r2c_1d(n, in_, out_, FFTW_ESTIMATE);
    }
    ~FftwRealFft() override {
        if (plan_ != nullptr) {
            std::lock_guard guard(plannerLock());
            fftwf_destroy_plan(plan_);
        }
        fftwf_free(in_);
        fftwf_free(out_);
    }
    FftwRealFft(const FftwRealFft&) = delete;
    FftwRealFft& operator=(const FftwRealFft&) = delete;

    bool ok() const { return plan_ != nullptr; }
    int size() const override { return n_; }

    void magnitudes(std::span<const float> in, std::span<float> mag) override {
        const size_t n = std::min(in.size(), size_t(n_));
        std::copy_n(in.begin(), n, in_);
        // Short input is padded with zeros, so no samples of the previous call remain.
        std::fill(in_ + n, in_ + n_, 0.0f);
        fftwf_execute(plan_);
        const size_t bins = std::min(mag.size(), size_t(n_ / 2));
        for (size_t k = 0; k < bins; ++k) {
            const float re = out_[k][0], im = out_[k][1];
            mag[k] = 2.0f * std::sqrt(re * re + im * im);
        }
    }

  private:
    int n_;
    float* in_ = nullptr;
    fftwf_complex* out_ = nullptr;
    fftwf_plan plan_ = nullptr;
};

}  // namespace

std::unique_ptr<RealFft> makeRealFft(int n) {
    // A power of two shares no bit with its predecessor: 1024 & 1023 is 0, while 1000 & 999 is 992
    // and is refused.
    if (n < 2 || (n & (n - 1)) != 0) return nullptr;
    auto fft = std::make_unique<FftwRealFft>(n);
    if (!fft->ok()) return nullptr;
    return fft;
}

}  // namespace ovik::platform
