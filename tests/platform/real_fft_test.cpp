// The FFT behind the music analysis: its magnitudes are twice the plain DFT
// magnitude, the scale every level threshold of the analysis is written for.
#include "platform/audio/real_fft.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace ovik::platform {
namespace {

TEST(RealFft, MagnitudesAreTwiceThePlainDft) {
    constexpr int n = 64;
    auto fft = makeRealFft(n);
    ASSERT_NE(fft, nullptr);
    std::vector<float> x(n);
    for (int i = 0; i < n; ++i) {
        x[size_t(i)] = float(0.7 * std::sin(2 * std::numbers::pi * 5 * i / n) +
                             0.2 * std::cos(2 * std::numbers::pi * 11.5 * i / n) + 0.05 * (i % 7));
    }
    std::vector<float> mag(n / 2);
    fft->magnitudes(x, mag);
    for (int k = 1; k < n / 2; ++k) {
        std::complex<double> sum{};
        for (int i = 0; i < n; ++i) {
            sum += double(x[size_t(i)]) * std::polar(1.0, -2 * std::numbers::pi * k * i / n);
        }
        EXPECT_NEAR(mag[size_t(k)], 2 * std::abs(sum), 1e-3) << k;
    }
    // A pure tone on bin 5 of amplitude 0.7 reads 0.7 * n there.
    EXPECT_NEAR(mag[5], 0.7 * n, 0.5);
}

TEST(RealFft, RefusesLengthsItCannotServe) {
    EXPECT_EQ(makeRealFft(0), nullptr);
    EXPECT_EQ(makeRealFft(100), nullptr);
    ASSERT_NE(makeRealFft(2048), nullptr);
    EXPECT_EQ(makeRealFft(2048)->size(), 2048);
}

}  // namespace
}  // namespace ovik::platform
