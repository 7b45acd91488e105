/*
 * Pins the exact text that key-mapping actions, repeats and macro steps show, along with macro
 * chip folding, keyboard layout lookups and the action catalogue. Two small builders make bare
 * steps and actions, and the tests then set the fields they care about. Title tests share a
 * fixture because a macro title can depend on a process-wide name lookup. The chip, layout and
 * catalogue tests need no such cleanup.
 */
#include <gtest/gtest.h>

#include "keymap/km_config.h"
#include "keymap/km_layout.h"
#include "keymap/km_macro_chips.h"
#include "keymap/km_ovik.h"

namespace ovik {
namespace {

// Usages are USB HID keyboard codes: 0x04 is A, and 0xE0 to 0xE7 are the left then right
// modifiers. Leaving out edge describes a full tap rather than a press or release.
KMStep st(int64_t usage, std::optional<std::string> edge = std::nullopt,
          std::optional<std::vector<std::string>> mods = std::nullopt) {
    KMStep s;
    s.usage = usage;
    s.edge = std::move(edge);
    s.mods = std::move(mods);
    return s;
}

KMAction act(const std::string& type) {
    KMAction a;
    a.type = type;
    return a;
}

// The name slot is process-wide: every test leaves it empty.
class CaptionTest : public ::testing::Test {
  protected:
    // Runs even when an assertion in the test body fails, so an installed lookup can't leak into
    // the next test.
    void TearDown() override { KMMacroNames::set({}); }
};

TEST_F(CaptionTest, MacroKeyCapsFollowTheRepeat) {
    struct Case {
        std::optional<KMRepeat> r;
        const char* cap;
    };
    // A multiplier appears only from 2 upwards and stops at 999. A missing count or an unknown
    // kind gives the bare cap, so "spin" with 4 shows no number.
    for (const auto& c :
         {Case{std::nullopt, "宏"}, Case{KMRepeat{"count", 1}, "宏"},
          Case{KMRepeat{"count", 2}, "宏×2"}, Case{KMRepeat{"count", 5000}, "宏×999"},
          Case{KMRepeat{"count", std::nullopt}, "宏"},
          Case{KMRepeat{"hold", std::nullopt}, "宏·按住"},
          Case{KMRepeat{"toggle", std::nullopt}, "宏·循环"}, Case{KMRepeat{"spin", 4}, "宏"}}) {
        KMAction a = act("macro");
        a.repeat = c.r;
        EXPECT_EQ(a.shortTitle(), c.cap);
    }
}

TEST_F(CaptionTest, RepeatTitles) {
    // Counts are clamped to 1..999, so 0 reads as 1 and 5000 as 999. The extra parentheses stop
    // the macro from splitting the braces at their comma.
    EXPECT_EQ((KMRepeat{"count", 0}).title(), "重复 1 次");
    EXPECT_EQ((KMRepeat{"count", 5000}).title(), "重复 999 次");
    EXPECT_EQ((KMRepeat{"count", 3}).title(), "重复 3 次");
    EXPECT_EQ((KMRepeat{"spin", 3}).title(), "重复 1 次");
    EXPECT_EQ((KMRepeat{"hold", 3}).title(), "按住循环");
    EXPECT_EQ((KMRepeat{"toggle", 3}).title(), "循环,再按停止");
}

TEST_F(CaptionTest, ActionTitlesByType) {
    KMAction combo = act("combo");
    // Stored as cmd then shift, yet Shift is shown first and cmd appears as Win.
    combo.mods = std::vector<std::string>{"cmd", "shift"};
    combo.usage = 0x04;
    EXPECT_EQ(combo.title(), "Shift+Win+A");
    EXPECT_EQ(combo.shortTitle(), "Shift+Win+A");
    EXPECT_EQ(act("key").title(), "键码 0x00");
    KMAction media = act("media");
    // An unknown id survives in the long title, while the key cap falls back to a generic label.
    media.media = "nosuch";
    EXPECT_EQ(media.title(), "nosuch");
    EXPECT_EQ(media.shortTitle(), "媒体");
    EXPECT_EQ(act("media").title(), "");
    EXPECT_EQ(act("media").shortTitle(), "媒体");
    media.media = "volumeUp";
    EXPECT_EQ(media.shortTitle(), "🔊+");
    EXPECT_EQ(act("app").title(), "打开 应用");
    KMAction app = act("app");
    // Only the directory and the .desktop suffix go; the inner dots stay.
    app.path = "/usr/share/applications/org.example.Editor.desktop";
    EXPECT_EQ(app.title(), "打开 org.example.Editor");
    EXPECT_EQ(app.shortTitle(), "App");
    EXPECT_EQ(act("disable").title(), "禁用");
    EXPECT_EQ(act("disable").shortTitle(), "✕");
    KMAction cmd = act("ovik");
    cmd.action = "brightDown";
    EXPECT_EQ(cmd.title(), "亮度 \u2212");
    EXPECT_EQ(cmd.shortTitle(), "☀\u2212");
    cmd.action = "nosuch";
    EXPECT_EQ(cmd.title(), "nosuch");
    EXPECT_EQ(cmd.shortTitle(), "Ovik");
    EXPECT_EQ(act("teleport").title(), "teleport");
    EXPECT_EQ(act("teleport").shortTitle(), "?");
}

TEST_F(CaptionTest, MacroTitleUsesTheLibraryNameElseTheChips) {
    KMAction a = act("macro");
    a.macroId = "m1";
    EXPECT_EQ(a.title(), "宏:");  // no slot, no steps
    // The lookup is consulted when a title is requested, so the same action changes its title once
    // this is set. Returning nullopt for m2 below sends the title back to the chips.
    KMMacroNames::set([](const std::string& id) -> std::optional<std::string> {
        if (id == "m1") return "复制";
        return std::nullopt;
    });
    EXPECT_EQ(a.title(), "宏「复制」");
    EXPECT_EQ(a.macroName(), "复制");
    a.macroId = "m2";
    a.steps = std::vector<KMStep>{st(0x04), st(0x05)};
    EXPECT_EQ(a.title(), "宏:A · B");
    std::vector<KMStep> six;
    for (int64_t u = 4; u < 10; ++u) six.push_back(st(u));
    a.steps = six;
    EXPECT_EQ(a.title(), "宏:A · B · C · D · E · F");
    // Usages 4 to 12 make nine chips, A to I. Six are shown and the ellipsis marks the rest;
    // exactly six gets none.
    std::vector<KMStep> nine = six;
    for (int64_t u = 10; u < 13; ++u) nine.push_back(st(u));
    a.steps = nine;
    EXPECT_EQ(a.title(), "宏:A · B · C · D · E · F …");
}

TEST_F(CaptionTest, StepTexts) {
    EXPECT_EQ(st(0xE1, "down").text(), "左 Shift 按下");
    EXPECT_EQ(st(0x04, std::nullopt, std::vector<std::string>{"ctrl"}).text(), "Ctrl+A");
    // A release names the key alone, even with mods set.
    EXPECT_EQ(st(0x04, "up", std::vector<std::string>{"ctrl"}).text(), "A 松开");
    EXPECT_EQ(st(0x04, "sideways").text(), "A");
}

TEST(KMMacroChipsTest, CombinationsBecomeOneChip) {
    using KMMacro::Chip;
    // The two numbers are a half-open range of step indexes: 0, 3 covers steps 0, 1 and 2.
    EXPECT_EQ(KMMacro::chips({st(0xE3, "down"), st(0x06), st(0xE3, "up")}),
              (std::vector<Chip>{{"⊞ Win + C", 0, 3}}));
    EXPECT_EQ(KMMacro::chips({st(0xE6, "down"), st(0xE6, "up")}),
              (std::vector<Chip>{{"右 Alt", 0, 2}}));
    // Without a matching release the modifier can't be folded, so each step keeps its own chip.
    EXPECT_EQ(KMMacro::chips({st(0xE1, "down"), st(0x04)}),
              (std::vector<Chip>{{"左 Shift 按下", 0, 1}, {"A", 1, 2}}));
    EXPECT_EQ(KMMacro::chips({st(0xE7, "down"), st(0xE0, "down"), st(0x04, "down"), st(0x04, "up"),
                              st(0xE0, "up"), st(0xE7, "up")}),
              (std::vector<Chip>{{"⊞ 右 Win + Ctrl + A", 0, 6}}));
    EXPECT_EQ(KMMacro::chips({st(0x2C, std::nullopt, std::vector<std::string>{"cmd"})}),
              (std::vector<Chip>{{"⊞ Win + Space", 0, 1}}));
    EXPECT_EQ(KMMacro::chips({st(0x28, "down"), st(0x28, "up"), st(0x05, "up")}),
              (std::vector<Chip>{{"↵ Return", 0, 2}, {"B 松开", 2, 3}}));
    EXPECT_TRUE(KMMacro::chips({}).empty());
}

TEST(KMLayoutTest, ModesAndSwaps) {
    KMProfile mac;
    mac.layoutMode = "mac";
    KMProfile none;
    KMProfile win;
    win.layoutMode = "win";
    KMProfile odd;
    // Matching is case-sensitive, so "Win" falls back to "mac" just like an unset mode or a null
    // profile.
    odd.layoutMode = "Win";
    EXPECT_EQ(KMLayout::mode(&mac), "mac");
    EXPECT_EQ(KMLayout::mode(&none), "mac");
    EXPECT_EQ(KMLayout::mode(nullptr), "mac");
    EXPECT_EQ(KMLayout::mode(&win), "win");
    EXPECT_EQ(KMLayout::mode(&odd), "mac");
    // The mac layout swaps Alt and Win on the same side: left Alt 0xE2 becomes left Win 0xE3.
    // Control is untouched, and an unknown layout name swaps nothing.
    EXPECT_EQ(KMLayout::received(0xE2, "mac"), 0xE3);
    EXPECT_EQ(KMLayout::received(0xE7, "mac"), 0xE6);
    EXPECT_EQ(KMLayout::received(0xE4, "mac"), 0xE4);
    EXPECT_EQ(KMLayout::received(0xE2, "win"), 0xE2);
    EXPECT_EQ(KMLayout::received(0xE2, "linux"), 0xE2);
    EXPECT_EQ(KMLayout::macLabel(0x04), std::nullopt);
    EXPECT_EQ(KMLayout::macLabel(0xE6), "Alt");
    EXPECT_EQ(KMLayout::detect(0xE6), "mac");
    EXPECT_EQ(KMLayout::detect(0xE3), "win");
    EXPECT_EQ(KMLayout::detect(0xE5), std::nullopt);
    EXPECT_EQ(KMLayout::detect(0x2C), std::nullopt);
}

TEST(KMOvikTest, CatalogueLookups) {
    // Adding or removing a catalogue entry means updating this count.
    EXPECT_EQ(KMOvik::list().size(), 32u);
    EXPECT_EQ(KMOvik::group("toggleMusic"), "叠加 \u00b7 音乐");
    EXPECT_EQ(KMOvik::group("nosuch"), "其他");
    for (const auto& r : KMOvik::list()) {
        // begin and end come from separate calls, so groups() must hand back the same container
        // each time.
        EXPECT_NE(std::find(KMOvik::groups().begin(), KMOvik::groups().end(), r.group),
                  KMOvik::groups().end())
            << r.id;
    }
}

}  // namespace
}  // namespace ovik
