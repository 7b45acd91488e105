#pragma once

#include <gtest/gtest.h>

#include "effects/rgb.h"

namespace ovik::testing_support {

// Each component of `got` within `tol` of `want`.
inline void expectRgb(const Rgb& got, const Rgb& want, double tol = 1e-9) {
    EXPECT_NEAR(got.r, want.r, tol);
    EXPECT_NEAR(got.g, want.g, tol);
    EXPECT_NEAR(got.b, want.b, tol);
}

}  // namespace ovik::testing_support
