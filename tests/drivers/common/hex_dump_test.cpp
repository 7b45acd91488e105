/*
 * Runs one table of cases through HexDump::hex, which writes at most n bytes as upper-case pairs
 * with a space between them and none at the end.
 */
#include "drivers/common/hex_dump.h"

#include <gtest/gtest.h>

#include <vector>

namespace ovik {
namespace {

struct HexCase {
    const char* what;
    std::vector<uint8_t> bytes;
    // An upper limit, not a length: it may exceed the number of bytes, and 0 gives an empty text.
    size_t n;
    const char* text;
};

// A readable label in test listings instead of the raw bytes of the case.
void PrintTo(const HexCase& c, std::ostream* os) {
    *os << c.what;
}

class HexDumpTest : public testing::TestWithParam<HexCase> {};

TEST_P(HexDumpTest, WritesTheFirstBytesAsUpperCasePairs) {
    const HexCase& c = GetParam();
    EXPECT_EQ(HexDump::hex(c.bytes, c.n), c.text);
}

std::vector<uint8_t> packet32() {
    std::vector<uint8_t> p(32);
    // Steps of 3 make every byte different; the last is 0xA0 + 93 = 0xFD, so none wraps.
    for (size_t i = 0; i < p.size(); ++i) p[i] = uint8_t(0xA0 + i * 3);
    return p;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, HexDumpTest,
    testing::Values(HexCase{"empty list", {}, 8, ""}, HexCase{"n zero", {0xAA, 0x35}, 0, ""},
                    HexCase{"fewer bytes than n", {0xAA, 0x35, 0x00}, 8, "AA 35 00"},
                    HexCase{"first 8 of 32", packet32(), 8, "A0 A3 A6 A9 AC AF B2 B5"},
                    HexCase{"lower-case digits never", {0xab, 0xcd, 0x0f}, 3, "AB CD 0F"},
                    HexCase{"one byte", {0x07}, 1, "07"},
                    HexCase{"exactly n", {0xFF, 0x00}, 2, "FF 00"}),
    [](const auto& info) {
        // GoogleTest allows only letters, digits and underscores in these names, so "first 8 of
        // 32" becomes "first_8_of_32".
        std::string s = info.param.what;
        for (char& ch : s) {
            // The cast matters because isalnum is undefined for a negative char.
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        }
        return s;
    });

}  // namespace
}  // namespace ovik
