// Product names as HID reports them: the name tests of several families
// compare them upper-cased and without padding, and log lines carry ids and
// counts formatted printf-style.
#include "drivers/common/text_trim.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drivers/common/text_format.h"

namespace ovik {
namespace {

// One input with the expected result of all three functions, so a row shows where they part: upper
// keeps the white space it finds, while the two trimming functions leave the letter case alone.
struct TrimCase {
    const char* what;
    std::string in;
    std::string upper;
    std::string trimmed;
    // Only spaces and tabs go, and trimming stops at the first other character: " a\n " loses its
    // outer blanks but keeps the line break, giving "a\n", where trimmed gives "a".
    std::string blanks;  // trimmedBlanks
};

TEST(TextTrim, UpperCasesAsciiAndTrimsEachSet) {
    const std::vector<TrimCase> cases = {
        {"plain", "F98 Pro", "F98 PRO", "F98 Pro", "F98 Pro"},
        {"padded by blanks and tabs", " \tkb87 rx\t ", " \tKB87 RX\t ", "kb87 rx", "kb87 rx"},
        {"line breaks at the ends", "\r\nNova98\n", "\r\nNOVA98\n", "Nova98", "\r\nNova98\n"},
        {"line break inside blanks", " a\n ", " A\n ", "a", "a\n"},
        {"vertical tab and form feed", "\v\fs87\f", "\v\fS87\f", "s87", "\v\fs87\f"},
        {"only white space", " \t\r\n", " \t\r\n", "", "\r\n"},
        {"only blanks", "  \t ", "  \t ", "", ""},
        {"empty", "", "", "", ""},
        {"UTF-8 kept", " 键盘 abc ", " 键盘 ABC ", "键盘 abc", "键盘 abc"},
        {"inner blanks kept", "a  b", "A  B", "a  b", "a  b"},
    };
    for (const TrimCase& c : cases) {
        EXPECT_EQ(upper(c.in), c.upper) << c.what;
        EXPECT_EQ(trimmed(c.in), c.trimmed) << c.what;
        EXPECT_EQ(trimmedBlanks(c.in), c.blanks) << c.what;
    }
}

TEST(TextFormat, WritesIdsNamesAndCountsOfTheLogLines) {
    const uint32_t vid = 0x05AC, pid = 0x024F;
    const std::string name = "F98";
    // %s reads a C string, hence c_str(); %04X fills with zeros, so 0x5AC prints as 05AC.
    EXPECT_EQ(format("打开接收器灯光接口 %04X:%04X 「%s」", vid, pid, name.c_str()),
              "打开接收器灯光接口 05AC:024F 「F98」");
    EXPECT_EQ(format("10 秒统计:发了 %d 帧(%.1f 帧/秒)", 199, 199 / 10.0),
              "10 秒统计:发了 199 帧(19.9 帧/秒)");
    EXPECT_EQ(format("nuvoton-%04x", unsigned(0xABC)), "nuvoton-0abc");
    // The doubled percent sign prints a single one, and %.0f rounds 62.4 to 62.
    EXPECT_EQ(format("压到 %.0f%%", 62.4), "压到 62%");
    EXPECT_EQ(format("%s", ""), "");
}

}  // namespace
}  // namespace ovik
