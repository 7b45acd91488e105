/*
 * Feeds scripted key events to the layer machine and compares the outputs of every call with a
 * written list. A scenario is a row of steps, each holding one call and its expected answer, built
 * by small helpers such as down, tick and force. One parameterized test plays a row on a fresh
 * machine, and order matters because held keys and the open layer carry over from step to step.
 * Time is just a number passed in with a step, so nothing waits. A separate test reads the log to
 * check which keys it names.
 */
#include "keymap/km_layer_machine.h"
#include "keymap/keymap_engine.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace ovik {

// Googletest finds this by argument-dependent lookup, so it has to sit in ovik, the namespace of
// the type, and not in the unnamed one below.
void PrintTo(const KMLayerMachine::Out& o, std::ostream* os) {
    // Both tables are indexed by the enum's value, so their order must follow the enums. An added
    // enumerator without a text here would read past the end.
    static const char* kinds[] = {"pass", "post", "flush", "act", "caps"};
    static const char* posts[] = {"flags", "down", "up"};
    *os << kinds[static_cast<int>(o.kind)] << "(vk=0x" << std::hex << o.vk << " "
        << posts[static_cast<int>(o.post)] << " flags=0x" << o.flags << std::dec << " "
        << o.action.type << " " << (o.down ? "down" : "up") << " '" << o.profile << "')";
}

namespace {

using Out = KMLayerMachine::Out;
using Outs = std::vector<Out>;
using K = KMMacro::Kind;

// The high bit says that some Cmd is down, and the low bits added below say which side. The
// machine needs the side to take exactly its own layer key out of the flags: kRCmd | kLShift
// becomes kLShift.
constexpr uint64_t kCmd = 0x100000;
constexpr uint64_t kShift = 0x20000;
constexpr uint64_t kRCmd = kCmd | 0x10;  // right Cmd by its device bit
constexpr uint64_t kLShift = kShift | 0x2;

// Keys of the tests: H and I have layer actions, J has none.
constexpr int64_t vkH = 0x04, vkI = 0x22, vkJ = 0x26, vkTab = 0x30, vkRCmd = 0x36;
// HID usages, which the plan's layer map uses, while events carry the virtual key codes above. The
// two ranges overlap, so mixing them up gives a wrong key and no error: 0x04 is H as a virtual key
// code but A as a usage.
constexpr int64_t uH = 0x0B, uI = 0x0C, uTab = 0x2B, uCaps = 0x39, uRCmd = 0xE7;

KMAction keyAction(int64_t usage) {
    KMAction a;
    a.type = "key";
    a.usage = usage;
    return a;
}
KMAction mediaAction(const std::string& id) {
    KMAction a;
    a.type = "media";
    a.media = id;
    return a;
}
// One key action and one of another kind, because repeats are treated differently: a held key
// action fires again on each repeat, a media action does not.
const KMAction kLeft = keyAction(0x50);
const KMAction kVolume = mediaAction("volumeUp");

// The modifier layer is found by virtual key code and carries the usage of its key along. J gets
// no action on purpose, since many scenarios need a key that falls out of the layer.
std::shared_ptr<const KeymapEngine::Plan> plan() {
    auto p = std::make_shared<KeymapEngine::Plan>();
    p->fn["*"][uH] = kLeft;
    p->fn["*"][uI] = kVolume;
    p->modLayers[vkRCmd] = KeymapEngine::Plan::ModLayer{"*", uRCmd};
    return p;
}

// One call of the machine and what it must answer (none: the event passes
// unchanged, for flag changes only).
struct Step {
    std::string what;
    std::function<std::optional<Outs>(KMLayerMachine&)> call;
    // An empty list is not the same as none: it says the machine took the event and sends nothing,
    // either holding it back or swallowing it.
    std::optional<Outs> expect;
};

// The lambda copies its values, as it runs long after this helper has returned. The same holds for
// the helpers below.
Step down(int64_t vk, uint64_t flags, double t, Outs expect, bool rep = false) {
    return {"down vk " + std::to_string(vk),
            [=](KMLayerMachine& m) { return m.key(vk, true, rep, flags, t); }, expect};
}
Step up(int64_t vk, uint64_t flags, double t, Outs expect) {
    return {"up vk " + std::to_string(vk),
            [=](KMLayerMachine& m) { return m.key(vk, false, false, flags, t); }, expect};
}
// Opening a layer gives no output. Whether the key was meant as a layer or as itself is decided
// later, by the next key or by the release.
Step layerDown(int64_t orig) {
    return {"layer down", [=](KMLayerMachine& m) { return m.layerDown("*", orig, false); }, Outs{}};
}
Step layerUp(uint64_t flags, Outs expect) {
    return {"layer up", [=](KMLayerMachine& m) { return m.layerUp(flags); }, expect};
}
Step flags(int64_t vk, uint64_t f, std::optional<Outs> expect) {
    return {"flags vk " + std::to_string(vk),
            [=](KMLayerMachine& m) { return m.flagsChanged(vk, f); }, expect};
}
// Stands for the timer. In these scenarios a key still held fires its action in a tick, not in an
// event of its own.
Step tick(double t, Outs expect) {
    return {"tick " + std::to_string(t), [=](KMLayerMachine& m) { return m.tick(t); }, expect};
}
// The text is the reason, and it turns up at the start of the log ending that the forced-release
// scenario expects.
Step force(Outs expect) {
    return {"force", [=](KMLayerMachine& m) { return m.forceRelease("测试"); }, expect};
}

Out pass(uint64_t f) {
    return Out::passing(f);
}
Out post(int64_t vk, K k, uint64_t f) {
    return Out::posting(vk, k, f);
}
Out flush(int64_t vk, uint64_t f) {
    return Out::flushing(vk, f);
}
// The profile is "*" unless given. An action that ends after its layer has closed carries an empty
// one, which the scenario with the late release passes explicitly.
Out act(const KMAction& a, bool d, uint64_t f, const std::string& p = "*") {
    return Out::acting(a, d, f, p);
}

struct Scenario {
    std::string name;
    std::vector<Step> steps;
    std::string lastLog;  // what the last log line ends with; empty: not checked
};

// Prints the readable name where googletest would otherwise dump the bytes of the parameter.
void PrintTo(const Scenario& s, std::ostream* os) {
    *os << s.name;
}

class LayerMachineTest : public ::testing::TestWithParam<Scenario> {};

TEST_P(LayerMachineTest, EventsGiveTheirOutputs) {
    const Scenario& s = GetParam();
    // A new machine for every scenario, so no key left down in one row can disturb the next.
    KMLayerMachine m;
    m.plan = plan();
    std::vector<std::string> log;
    m.log = [&](const std::string& line) { log.push_back(line); };
    for (size_t i = 0; i < s.steps.size(); ++i) {
        const Step& step = s.steps[i];
        // A mismatch does not stop the row, so later steps show how far the error spreads. The
        // index in the message points to the step.
        EXPECT_EQ(step.call(m), step.expect) << s.name << ", step " << i << ": " << step.what;
    }
    if (!s.lastLog.empty()) {
        ASSERT_FALSE(log.empty()) << s.name;
        // Only the ending is compared, so whatever the line begins with may change.
        EXPECT_TRUE(log.back().ends_with(s.lastLog)) << s.name << ": " << log.back();
    }
}

// A key with an action is held back first. Released early, it fires down and up together; with H
// down at 10.0, a tick at 10.1875 gives nothing and one at 10.1953125 fires it. Those times are
// exact in binary, so no rounding blurs the limit. If a key without action comes while nothing has
// fired, the layer turns into typing: the layer key goes out first, then the held-back keys from
// oldest to newest, then the new key. Once an action has fired, such a key passes alone, without
// the layer key's flags.
INSTANTIATE_TEST_SUITE_P(
    Table, LayerMachineTest,
    ::testing::Values(
        Scenario{"a Caps Lock layer key tapped alone toggles Caps Lock",
                 {layerDown(uCaps), layerUp(0, {Out::capsToggle()})},
                 "单独点一下,补发原键"},
        Scenario{"a key layer key tapped alone types itself with the modifiers held",
                 {layerDown(uTab), layerUp(kLShift | 0x10000, {post(vkTab, K::down, kLShift),
                                                               post(vkTab, K::up, kLShift)})},
                 ""},
        Scenario{"a right-Cmd layer tapped alone presses and releases right Cmd",
                 {flags(vkRCmd, kRCmd, Outs{}),
                  flags(vkRCmd, 0, Outs{post(vkRCmd, K::flags, kRCmd), post(vkRCmd, K::flags, 0)})},
                 "单独点一下,补发原键"},
        Scenario{"a layer key tapped within the hold fires the action as a tap",
                 {layerDown(uTab), down(vkH, 0, 10.0, {}),
                  up(vkH, 0, 10.1, {act(kLeft, true, 0), act(kLeft, false, 0)}), layerUp(0, {})},
                 "用了层"},
        Scenario{"a key held past the hold fires its action held",
                 // 0.1875 s is short of the 0.19 s; 0.1953125 s is past it
                 // and still short of the 0.2 s hold.
                 {layerDown(uTab), down(vkH, 0, 10.0, {}), tick(10.1875, {}),
                  tick(10.1953125, {act(kLeft, true, 0)}),
                  down(vkH, 0, 10.3, {act(kLeft, true, 0)}, true),
                  up(vkH, 0, 10.4, {act(kLeft, false, 0)})},
                 ""},
        Scenario{"a held action other than a key swallows its repeats",
                 {layerDown(uTab), down(vkI, 0, 10.0, {}), tick(10.2, {act(kVolume, true, 0)}),
                  down(vkI, 0, 10.3, {}, true), up(vkI, 0, 10.4, {act(kVolume, false, 0)})},
                 ""},
        Scenario{"a key without action turns the layer into typing, the layer key first",
                 {layerDown(uTab), down(vkH, kLShift, 10.0, {}),
                  down(vkJ, kLShift, 10.05,
                       {post(vkTab, K::down, kLShift), post(vkTab, K::up, kLShift),
                        flush(vkH, kLShift), pass(kLShift)}),
                  up(vkJ, 0, 10.1, {pass(0)}), up(vkH, 0, 10.1, {pass(0)}),
                  down(vkH, 0, 10.2, {pass(0)}), layerUp(0, {})},
                 "打字(已补发)"},
        Scenario{"held-back keys are flushed oldest first",
                 {layerDown(uTab), down(vkI, 0, 10.0, {}), down(vkH, 0, 10.05, {}),
                  down(vkJ, 0, 10.1,
                       {post(vkTab, K::down, 0), post(vkTab, K::up, 0), flush(vkI, 0),
                        flush(vkH, 0), pass(0)})},
                 ""},
        Scenario{"a right-Cmd layer becomes a plain Cmd for a key without action",
                 {flags(vkRCmd, kRCmd, Outs{}), down(vkH, kRCmd, 10.0, {}),
                  down(vkJ, kRCmd, 10.05,
                       {post(vkRCmd, K::flags, kRCmd), flush(vkH, kRCmd), pass(kRCmd)}),
                  down(vkI, 0x10, 10.1, {pass(kRCmd)}),
                  flags(vkRCmd, 0, Outs{post(vkRCmd, K::flags, 0)})},
                 "当修饰键用了"},
        Scenario{"after an action fired a key without action passes without the layer key",
                 {flags(vkRCmd, kRCmd, Outs{}), down(vkH, kRCmd, 10.0, {}),
                  up(vkH, kRCmd, 10.1, {act(kLeft, true, 0), act(kLeft, false, 0)}),
                  down(vkJ, kRCmd | kLShift, 10.2, {pass(kLShift)}),
                  flags(0x38, kRCmd | kLShift, Outs{pass(kLShift)})},
                 ""},
        Scenario{"an action held over the layer key's release ends with its own release",
                 {layerDown(uTab), down(vkH, 0, 10.0, {}), tick(10.2, {act(kLeft, true, 0)}),
                  layerUp(0, {}), up(vkH, 0, 10.5, {act(kLeft, false, 0, "")})},
                 ""},
        Scenario{"a fresh press of a held action repairs its lost release",
                 {layerDown(uTab), down(vkH, 0, 10.0, {}), tick(10.2, {act(kLeft, true, 0)}),
                  down(vkH, 0, 11.0, {act(kLeft, false, 0)}),
                  up(vkH, 0, 11.1, {act(kLeft, true, 0), act(kLeft, false, 0)})},
                 ""},
        Scenario{"a second layer key is ignored while one is open",
                 {layerDown(uTab), layerDown(uCaps),
                  layerUp(0, {post(vkTab, K::down, 0), post(vkTab, K::up, 0)})},
                 ""},
        Scenario{"forcing a release with nothing open does nothing",
                 {force({}), up(vkJ, 0, 1.0, {pass(0)})},
                 ""},
        Scenario{"forcing a release ends the held modifier, held actions and held-back keys",
                 {flags(vkRCmd, kRCmd, Outs{}), down(vkI, kRCmd, 10.0, {}),
                  tick(10.2, {act(kVolume, true, 0)}), down(vkH, kRCmd, 10.3, {}),
                  force({act(kVolume, false, 0), flush(vkH, kRCmd)})},
                 "测试,右 Win 的 Fn 层收掉"},
        Scenario{"without a layer keys and modifier changes pass unchanged",
                 {down(vkJ, kLShift, 1.0, {pass(kLShift)}), flags(0x38, kLShift, std::nullopt)},
                 ""}));

// What is typed must not end up in the log. J is pressed on both paths: in the first layer after
// an action has fired, in the second as the first key, which turns the layer into typing.
TEST(LayerMachineLog, KeysTypedThroughTheLayerAreNeverNamed) {
    KMLayerMachine m;
    m.plan = plan();
    std::vector<std::string> log;
    m.log = [&](const std::string& line) { log.push_back(line); };
    (void)m.layerDown("*", uTab, false);
    (void)m.key(vkH, true, false, 0, 1.0);  // an action key: named
    (void)m.key(vkH, false, false, 0, 1.05);
    (void)m.key(vkJ, true, false, 0, 1.1);  // J has no action: typing
    (void)m.layerUp(0);
    (void)m.layerDown("*", uTab, false);
    (void)m.key(vkJ, true, false, 0, 2.0);
    std::string all;
    for (const auto& l : log) all += l + "\n";
    // Shows that logging works at all; with an empty log the two checks below would pass without
    // proving anything.
    EXPECT_NE(all.find("Fn 层 H:"), std::string::npos) << all;
    // H is logged with a blank before its name and a colon after it, so J is looked for in both
    // surroundings.
    EXPECT_EQ(all.find(" J"), std::string::npos) << all;
    EXPECT_EQ(all.find("J:"), std::string::npos) << all;
}

}  // namespace
}  // namespace ovik
