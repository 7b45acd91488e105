#include "keymap/km_tap.h"
#include "keymap/keymap_engine.h"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <ostream>
#include <source_location>
#include <string>
#include <vector>

#include "keymap/km_performer.h"
#include "keymap/km_tables.h"
#include "keymap/km_tap_control.h"
#include "keymap/scripted_tap.h"
#include "platform/threads/clock.h"
#include "platform/input/keytap_codes.h"
#include "platform/input/keytap_fake.h"
#include "platform/session/will_terminate.h"
#include "platform/threads/serial_queue.h"
#include "support/deadline.h"
#include "support/gate.h"
#include "support/keys_taken.h"

namespace ovik {
namespace {

using platform::KeyEmit;
using platform::KeyTapEvent;
using Type = KeyTapEvent::Type;
using W = platform::RecordingKeySink::Written;

constexpr int64_t vkF18 = 0x4F, vkH = 0x04, vkJ = 0x26;

// Ctrl+Shift+C going down (modifiers first) and up (in reverse).
const std::vector<platform::RecordingKeySink::Written> kCtrlShiftCDown = {
    {KEY_LEFTCTRL, 1}, {KEY_LEFTSHIFT, 1}, {KEY_C, 1}};
const std::vector<platform::RecordingKeySink::Written> kCtrlShiftCUp = {
    {KEY_C, 0}, {KEY_LEFTSHIFT, 0}, {KEY_LEFTCTRL, 0}};

std::vector<platform::RecordingKeySink::Written> operator+(
    std::vector<platform::RecordingKeySink::Written> a,
    const std::vector<platform::RecordingKeySink::Written>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

KMAction action(const std::string& type, int64_t usage) {
    KMAction a;
    a.type = type;
    a.usage = usage;
    return a;
}

struct Performed {
    std::string type;
    bool down;
    uint64_t flags;
    std::string profile;
    bool operator==(const Performed&) const = default;
};

// F18 is a trigger: a layer of Caps Lock, or a combination, as the test
// wants; H has a layer action, J none.
class TapTest : public ::testing::Test {
  protected:
    TapTest() { build(false); }

    // The tap as the program makes it: with `keyEvents`, key and combination
    // actions go out with the events that cause them.
    void build(bool keyEvents) {
        tap.reset();
        Tap::Env env;
        env.plan = [this] { return plan; };
        if (keyEvents) {
            env.keyEvents = [this](const KMAction& a, bool down, uint64_t flags) {
                return performer.keyEvents(a, down, flags);
            };
        }
        env.perform = [this](const KMAction& a, bool down, uint64_t flags, const std::string& p) {
            performed.push_back({a.type, down, flags, p});
        };
        env.log = [this](const std::string& line) { log += line + "\n"; };
        env.clock = &clock;
        env.makeTap = testing_support::scriptedTapMaker(clock, src, out);
        tap = std::make_unique<Tap>(env);
    }

    void layerPlan() {
        auto p = std::make_shared<KeymapEngine::Plan>();
        KeymapEngine::Plan::Trig t;
        t.kind = KeymapEngine::Plan::Trig::Kind::layer;
        t.profile = "*";
        t.orig = 0x39;  // Caps Lock
        p->triggers[vkF18] = t;
        p->fn["*"][0x0B] = action("key", 0x50);  // H: ←
        plan = p;
    }
    void comboPlan(const std::string& type) {
        auto p = std::make_shared<KeymapEngine::Plan>();
        KeymapEngine::Plan::Trig t;
        t.kind = KeymapEngine::Plan::Trig::Kind::action;
        t.profile = "05AC:024F";
        t.action = action(type, 0x06);
        p->triggers[vkF18] = t;
        plan = p;
    }

    // One event straight into the handler, as the tap thread hands it.
    platform::KeyVerdict event(Type type, uint16_t code, bool rep = false, uint64_t flags = 0,
                               uint64_t userData = 0) {
        KeyTapEvent e;
        e.type = type;
        e.code = code;
        const platform::KeyCodeRow* row = platform::KeyCodes::byEvdev(code);
        e.vk = row != nullptr ? row->vk : -1;
        e.usage = row != nullptr ? row->usage : 0;
        e.repeat = rep;
        e.flags = flags;
        e.userData = userData;
        e.time = clock.now();
        platform::KeyVerdict v;
        tap->onEvent(e, v);
        return v;
    }

    void key(uint16_t code, int32_t value, uint32_t device = 1) {
        platform::ScriptedKeySource::push(*src,
                                          {platform::RawKey::Kind::key, device, code, value, 0});
    }
    void idle(std::source_location at = std::source_location::current()) {
        (void)testing_support::keysTaken(*src, testing_support::kWaitLimit, at);
    }
    void wake() {
        std::lock_guard lock(src->mu);
        src->wakePending = true;
        src->cv.notify_all();
    }

    platform::FakeClock clock;
    KMPerformer performer{KMPerformer::Env{}};
    std::shared_ptr<const KeymapEngine::Plan> plan = std::make_shared<KeymapEngine::Plan>();
    std::vector<Performed> performed;
    std::string log;
    std::shared_ptr<platform::ScriptedKeySource::State> src;
    std::shared_ptr<platform::RecordingKeySink::State> out;
    std::unique_ptr<Tap> tap;
};

TEST_F(TapTest, AnActionTriggerPerformsItsEdgesAndIsSwallowed) {
    comboPlan("combo");
    EXPECT_TRUE(event(Type::keyDown, KEY_F18, false, 0x100008).emits.empty());
    EXPECT_TRUE(event(Type::keyDown, KEY_F18, true, 0x100008).emits.empty());
    EXPECT_TRUE(event(Type::keyUp, KEY_F18).emits.empty());
    EXPECT_EQ(performed, (std::vector<Performed>{{"combo", true, 0x100008, "05AC:024F"},
                                                 {"combo", true, 0x100008, "05AC:024F"},
                                                 {"combo", false, 0, "05AC:024F"}}));
    EXPECT_NE(log.find("[改键] 触发键 KEY_F18 → "), std::string::npos) << log;
}

TEST_F(TapTest, RepeatsOfOtherActionsAndReleasesWithoutPressDoNothing) {
    comboPlan("media");
    EXPECT_TRUE(event(Type::keyUp, KEY_F18).emits.empty());  // its press was never seen
    EXPECT_TRUE(performed.empty());
    (void)event(Type::keyDown, KEY_F18);
    (void)event(Type::keyDown, KEY_F18, true);
    EXPECT_EQ(performed.size(), 1u);
}

TEST_F(TapTest, OurOwnEventsPassEvenOnATriggerKey) {
    comboPlan("combo");
    const auto v = event(Type::keyDown, KEY_F18, false, 0, platform::kSyntheticMarker);
    ASSERT_EQ(v.emits.size(), 1u);
    EXPECT_EQ(v.emits[0].kind, KeyEmit::Kind::original);
    EXPECT_TRUE(performed.empty());
}

TEST_F(TapTest, ARecordingTakesEveryKeyEventAndTriggersDoNothing) {
    comboPlan("combo");
    std::vector<std::pair<Tap::RecordKind, int64_t>> got;
    tap->setRecordSink([&](Tap::RecordKind k, int64_t vk, uint64_t, bool) {
        got.push_back({k, vk});
    });
    EXPECT_TRUE(event(Type::keyDown, KEY_F18).emits.empty());
    EXPECT_TRUE(event(Type::flagsChanged, KEY_LEFTSHIFT, false, 0x20002).emits.empty());
    EXPECT_TRUE(event(Type::keyUp, KEY_J).emits.empty());
    EXPECT_TRUE(performed.empty());
    EXPECT_EQ(got, (std::vector<std::pair<Tap::RecordKind, int64_t>>{{Tap::RecordKind::down, vkF18},
                                                                     {Tap::RecordKind::flags, 0x38},
                                                                     {Tap::RecordKind::up, vkJ}}));
}

TEST_F(TapTest, ModifierChangesPassUnloggedWithoutModifierLayers) {
    layerPlan();
    const auto v = event(Type::flagsChanged, KEY_LEFTSHIFT, false, 0x20002);
    ASSERT_EQ(v.emits.size(), 1u);
    EXPECT_EQ(v.emits[0].flags, 0x20002u);
    EXPECT_EQ(log.find("修饰键事件"), std::string::npos);
}

TEST_F(TapTest, ALayerOfCapsLockTypesThroughTheVirtualKeyboard) {
    layerPlan();
    tap->start();
    ASSERT_TRUE(tap->running());
    // Tapped alone: Caps Lock itself.
    key(KEY_F18, 1);
    key(KEY_F18, 0);
    idle();
    EXPECT_EQ(platform::RecordingKeySink::take(*out),
              (std::vector<W>{{KEY_CAPSLOCK, 1}, {KEY_CAPSLOCK, 0}}));
    // Held with H tapped: the action, nothing typed.
    key(KEY_F18, 1);
    key(KEY_H, 1);
    key(KEY_H, 0);
    key(KEY_F18, 0);
    idle();
    EXPECT_TRUE(platform::RecordingKeySink::take(*out).empty());
    ASSERT_EQ(performed.size(), 2u);
    EXPECT_EQ(performed[0], (Performed{"key", true, 0, "*"}));
    // Held with H held past the hold: the action goes down at the tick.
    performed.clear();
    key(KEY_F18, 1);
    key(KEY_H, 1);
    idle();
    EXPECT_TRUE(performed.empty());
    clock.advance(0.2);
    wake();
    idle();
    ASSERT_EQ(performed.size(), 1u);
    EXPECT_TRUE(performed[0].down);
    key(KEY_H, 0);
    key(KEY_F18, 0);
    idle();
    ASSERT_EQ(performed.size(), 2u);
    EXPECT_FALSE(performed[1].down);
    // Held with H then J: typing, Caps Lock first, then H and J as pressed.
    key(KEY_F18, 1);
    key(KEY_H, 1);
    key(KEY_J, 1);
    key(KEY_J, 0);
    key(KEY_H, 0);
    key(KEY_F18, 0);
    idle();
    EXPECT_EQ(
        platform::RecordingKeySink::take(*out),
        (std::vector<W>{
            {KEY_CAPSLOCK, 1}, {KEY_CAPSLOCK, 0}, {KEY_H, 1}, {KEY_J, 1}, {KEY_J, 0}, {KEY_H, 0}}));
    // Nothing typed reached the log.
    EXPECT_EQ(log.find("Fn 层 J"), std::string::npos) << log;
    tap->stop();
    EXPECT_FALSE(tap->running());
}

TEST_F(TapTest, FnLayerKeysGoOutInTheOrderTheyWereTyped) {
    build(true);
    layerPlan();
    tap->start();
    ASSERT_TRUE(tap->running());
    // J, then H in the Fn layer (its action: ←), then J again, typed fast.
    key(KEY_J, 1);
    key(KEY_J, 0);
    key(KEY_F18, 1);
    key(KEY_H, 1);
    key(KEY_H, 0);
    key(KEY_F18, 0);
    key(KEY_J, 1);
    key(KEY_J, 0);
    idle();
    EXPECT_EQ(platform::RecordingKeySink::take(*out),
              (std::vector<W>{{KEY_J, 1}, {KEY_J, 0}, {KEY_LEFT, 1}, {KEY_LEFT, 0}, {KEY_J, 1},
                              {KEY_J, 0}}));
    EXPECT_TRUE(performed.empty()) << "nothing went the queued way";
    tap->stop();
}

// C is a trigger whose action is Ctrl+Shift+C; in the Fn layer A types D.
// Typed in a burst, C, Q, Fn+A, Q reach the virtual keyboard in that order:
// the combination goes out with C's own events, as the layer's keys do.
TEST_F(TapTest, ACombinationGoesOutInTheOrderItWasTyped) {
    build(true);
    auto p = std::make_shared<KeymapEngine::Plan>();
    KeymapEngine::Plan::Trig layer;
    layer.kind = KeymapEngine::Plan::Trig::Kind::layer;
    layer.profile = "*";
    layer.orig = 0x39;
    p->triggers[vkF18] = layer;
    p->fn["*"][0x04] = action("key", 0x07);  // A: D
    KeymapEngine::Plan::Trig combo;
    combo.kind = KeymapEngine::Plan::Trig::Kind::action;
    combo.profile = "05AC:024F";
    combo.action = action("combo", 0x06);  // C
    combo.action.mods = std::vector<std::string>{"ctrl", "shift"};
    const platform::KeyCodeRow* c = platform::KeyCodes::byEvdev(KEY_C);
    ASSERT_NE(c, nullptr);
    p->triggers[c->vk] = combo;
    plan = p;
    tap->start();
    ASSERT_TRUE(tap->running());
    key(KEY_C, 1);
    key(KEY_C, 0);
    key(KEY_Q, 1);
    key(KEY_Q, 0);
    key(KEY_F18, 1);
    key(KEY_A, 1);
    key(KEY_A, 0);
    key(KEY_F18, 0);
    key(KEY_Q, 1);
    key(KEY_Q, 0);
    idle();
    EXPECT_EQ(platform::RecordingKeySink::take(*out),
              (std::vector<W>{{KEY_LEFTCTRL, 1},
                              {KEY_LEFTSHIFT, 1},
                              {KEY_C, 1},
                              {KEY_C, 0},
                              {KEY_LEFTSHIFT, 0},
                              {KEY_LEFTCTRL, 0},
                              {KEY_Q, 1},
                              {KEY_Q, 0},
                              {KEY_D, 1},
                              {KEY_D, 0},
                              {KEY_Q, 1},
                              {KEY_Q, 0}}));
    EXPECT_TRUE(performed.empty()) << "nothing went the queued way";
    tap->stop();
}

TEST_F(TapTest, ALayerKeyGoneWithItsKeyboardClosesTheLayer) {
    layerPlan();
    tap->start();
    key(KEY_F18, 1, 1);
    idle();
    // The keyboard holding the layer key goes away with it.
    platform::ScriptedKeySource::push(*src, {platform::RawKey::Kind::deviceGone, 1, 0, 0, 0});
    key(KEY_J, 1, 2);
    key(KEY_J, 0, 2);
    idle();
    EXPECT_NE(log.find("其实已经松开"), std::string::npos) << log;
    // J types as itself, without Caps Lock typed before it.
    EXPECT_EQ(platform::RecordingKeySink::take(*out), (std::vector<W>{{KEY_J, 1}, {KEY_J, 0}}));
    tap->stop();
}

// A keyboard unplugged while it holds a key the remapping turned into other
// keys: those keys go up on the virtual keyboard with it, whatever another
// keyboard holds stays down, and the keyboard plugged in again types the
// whole action afresh, not the rest of a press that never ended.
struct HeldWhenUnplugged {
    const char* name;
    // "key", "combo" (Ctrl+Shift+C), "layer" (F18 as the layer key, H held:
    // ←) or "modLayer" (Right Meta as the layer key, H held: ←)
    const char* plan;
    std::vector<W> pressed;
    std::vector<W> atUnplug;
    std::vector<W> pressedAgain;  // the trigger key F18 tapped after the replug
    const char* said = "";        // the layer key the log names as let go
};

void PrintTo(const HeldWhenUnplugged& c, std::ostream* os) {
    *os << c.name;
}

class TapUnplug : public TapTest, public testing::WithParamInterface<HeldWhenUnplugged> {};

TEST_P(TapUnplug, ReleasesWhatTheKeyboardsHeldKeysTurnedInto) {
    const HeldWhenUnplugged& c = GetParam();
    build(true);
    const std::string kind = c.plan;
    const bool layer = kind == "layer" || kind == "modLayer";
    const uint16_t holder = kind == "modLayer" ? KEY_RIGHTMETA : KEY_F18;
    if (kind == "layer") {
        layerPlan();
    } else if (kind == "modLayer") {
        auto p = std::make_shared<KeymapEngine::Plan>();
        p->fn["*"][0x0B] = action("key", 0x50);  // H: ←
        const platform::KeyCodeRow* meta = platform::KeyCodes::byEvdev(KEY_RIGHTMETA);
        ASSERT_NE(meta, nullptr);
        p->modLayers[meta->vk] = KeymapEngine::Plan::ModLayer{"*", 0xE7};
        plan = p;
    } else {
        auto p = std::make_shared<KeymapEngine::Plan>();
        KeymapEngine::Plan::Trig t;
        t.kind = KeymapEngine::Plan::Trig::Kind::action;
        t.profile = "05AC:024F";
        t.action = action(kind, 0x06);  // C
        if (kind == "combo") t.action.mods = std::vector<std::string>{"ctrl", "shift"};
        p->triggers[vkF18] = t;
        plan = p;
    }
    tap->start();
    ASSERT_TRUE(tap->running());
    key(KEY_J, 1, 2);  // another keyboard holds J throughout
    key(holder, 1, 1);
    if (layer) {
        key(KEY_H, 1, 1);
        idle();
        clock.advance(0.2);
        wake();
    }
    idle();
    std::vector<W> pressed = {{KEY_J, 1}};
    pressed.insert(pressed.end(), c.pressed.begin(), c.pressed.end());
    EXPECT_EQ(platform::RecordingKeySink::take(*out), pressed);

    platform::ScriptedKeySource::push(*src, {platform::RawKey::Kind::deviceGone, 1, 0, 0, 0});
    idle();
    EXPECT_EQ(platform::RecordingKeySink::take(*out), c.atUnplug);
    EXPECT_EQ(tap->port()->heldKeys(), (std::vector<uint16_t>{KEY_J}));
    if (*c.said != 0) {
        EXPECT_NE(log.find(std::string("[改键] 层键状态纠正:层键 ") + c.said +
                           " 其实已经松开(它的键盘拔掉了),Fn 层收掉\n"),
                  std::string::npos)
            << log;
    }

    platform::ScriptedKeySource::push(*src, {platform::RawKey::Kind::deviceAdded, 1, 0, 0, 0});
    key(KEY_F18, 1, 1);
    key(KEY_F18, 0, 1);
    idle();
    EXPECT_EQ(platform::RecordingKeySink::take(*out), c.pressedAgain);
    EXPECT_TRUE(performed.empty()) << "nothing went the queued way";
    tap->stop();
}

INSTANTIATE_TEST_SUITE_P(
    Held, TapUnplug,
    testing::Values(
        HeldWhenUnplugged{"key", "key", {{KEY_C, 1}}, {{KEY_C, 0}}, {{KEY_C, 1}, {KEY_C, 0}}},
        HeldWhenUnplugged{"combo", "combo", kCtrlShiftCDown, kCtrlShiftCUp,
                          kCtrlShiftCDown + kCtrlShiftCUp},
        HeldWhenUnplugged{"layer",
                          "layer",
                          {{KEY_LEFT, 1}},
                          {{KEY_LEFT, 0}},
                          {{KEY_CAPSLOCK, 1}, {KEY_CAPSLOCK, 0}},
                          "KEY_F18"},
        // F18 is no trigger here: it types itself, outside any layer.
        HeldWhenUnplugged{"modLayer",
                          "modLayer",
                          {{KEY_LEFT, 1}},
                          {{KEY_LEFT, 0}},
                          {{KEY_F18, 1}, {KEY_F18, 0}},
                          "右 Win"}),
    [](const testing::TestParamInfo<HeldWhenUnplugged>& info) {
        return std::string(info.param.name);
    });

// A key handed on before a key capture began goes up during it: the capture
// takes the release, and the virtual keyboard lets go of the key too, or it
// would stay down (and repeat) on the desktop.
TEST_F(TapTest, AKeyHeldWhenACaptureBeginsGoesUpOnTheVirtualKeyboard) {
    layerPlan();
    tap->start();
    ASSERT_TRUE(tap->running());
    key(KEY_LEFTSHIFT, 1);
    key(KEY_ENTER, 1);
    idle();
    EXPECT_EQ(platform::RecordingKeySink::take(*out),
              (std::vector<W>{{KEY_LEFTSHIFT, 1}, {KEY_ENTER, 1}}));
    std::vector<std::pair<Tap::RecordKind, int64_t>> got;
    std::mutex gotMu;
    tap->setRecordSink([&](Tap::RecordKind k, int64_t vk, uint64_t, bool) {
        std::lock_guard lock(gotMu);
        got.push_back({k, vk});
    });
    key(KEY_ENTER, 2);
    key(KEY_ENTER, 0);
    key(KEY_LEFTSHIFT, 0);
    key(KEY_K, 1);  // pressed during the capture: never reaches the desktop
    idle();
    EXPECT_EQ(platform::RecordingKeySink::take(*out),
              (std::vector<W>{{KEY_ENTER, 0}, {KEY_LEFTSHIFT, 0}}));
    EXPECT_TRUE(tap->port()->heldKeys().empty());
    {
        std::lock_guard lock(gotMu);
        EXPECT_EQ(got.size(), 4u) << "the capture still saw every event";
    }
    tap->setRecordSink({});
    tap->stop();
}

// A device that stops at one stage until the test lets it go, as a slow one
// would: the virtual keyboard's creation, a write or its removal, or the
// keyboards' close.
struct DeviceHold {
    std::string stage;  // "open", "send", "close" or "keyboards close"
    std::mutex mu;      // guards entered
    std::condition_variable cv;
    bool entered = false;
    testing_support::Gate gate;

    void at(const std::string& now) {
        if (now != stage) return;
        {
            std::lock_guard lock(mu);
            if (entered) return;  // once
            entered = true;
            cv.notify_all();
        }
        (void)gate.wait("the test to let the device go on");
    }
    bool waitEntered() {
        std::unique_lock lock(mu);
        return testing_support::waitOn(
            cv, lock, [this] { return entered; }, "the device to reach " + stage);
    }
};

class HeldSink final : public platform::KeySink {
  public:
    HeldSink(std::unique_ptr<platform::RecordingKeySink> inner, DeviceHold& hold)
        : inner_(std::move(inner)), hold_(hold) {}
    bool open(std::string& error) override {
        hold_.at("open");
        return inner_->open(error);
    }
    bool send(uint16_t code, int32_t value) override {
        hold_.at("send");
        return inner_->send(code, value);
    }
    void close() override {
        hold_.at("close");
        inner_->close();
    }
    void takeLeds(std::vector<std::pair<uint16_t, int32_t>>& out) override {
        inner_->takeLeds(out);
    }
    int ledFd() const override { return -1; }

  private:
    std::unique_ptr<platform::RecordingKeySink> inner_;
    DeviceHold& hold_;
};

class HeldSource final : public platform::KeySource {
  public:
    HeldSource(std::unique_ptr<platform::ScriptedKeySource> inner, DeviceHold& hold)
        : inner_(std::move(inner)), hold_(hold) {}
    std::optional<platform::TakenKeyboard> keyboard(uint32_t device) override {
        return inner_->keyboard(device);
    }
    bool open(std::string& error) override { return inner_->open(error); }
    std::optional<platform::RawKey> next(double timeout) override { return inner_->next(timeout); }
    void wake() override { inner_->wake(); }
    void setGrabbed(bool on) override { inner_->setGrabbed(on); }
    void close() override {
        hold_.at("keyboards close");
        inner_->close();
    }
    void setLed(uint16_t code, int32_t value) override { inner_->setLed(code, value); }
    void watch(int fd) override { inner_->watch(fd); }

  private:
    std::unique_ptr<platform::ScriptedKeySource> inner_;
    DeviceHold& hold_;
};

// While the tap takes the keyboards over, or writes to the virtual keyboard
// for a macro, the GUI thread's questions (does it run, which keyboards are
// held elsewhere) are answered at once: they wait on no device.
class TapSlowDevice : public TapTest, public testing::WithParamInterface<const char*> {};

TEST_P(TapSlowDevice, TheGuiThreadsQuestionsWaitOnNoDevice) {
    DeviceHold hold;
    hold.stage = GetParam();
    tap.reset();
    Tap::Env env;
    env.plan = [this] { return plan; };
    env.clock = &clock;
    env.makeTap = testing_support::scriptedTapMaker(
        clock, src, out, [&hold](std::unique_ptr<platform::RecordingKeySink> sink) {
            return std::make_unique<HeldSink>(std::move(sink), hold);
        });
    tap = std::make_unique<Tap>(env);
    const bool starting = hold.stage == "open";
    if (!starting) {
        tap->start();
        ASSERT_TRUE(tap->running());
    }
    bool posted = false;
    testing_support::JoinedThread worker([&hold] { hold.gate.open(); },
                                         [this, starting, &posted] {
                                             if (starting) {
                                                 tap->start();
                                             } else {
                                                 posted = tap->post(
                                                     KeyEmit{KeyEmit::Kind::down, KEY_A, 0});
                                             }
                                         });
    ASSERT_TRUE(hold.waitEntered());
    auto answer = std::async(std::launch::async, [this] {
        (void)tap->heldElsewhere();
        return tap->running();
    });
    const bool answered = testing_support::ready(answer, "the answer whether the tap runs");
    hold.gate.open();
    worker.join();
    if (answered) {
        EXPECT_EQ(answer.get(), !starting) << "a tap still starting does not run yet";
    }
    EXPECT_TRUE(tap->running());
    if (!starting) {
        EXPECT_TRUE(posted);
        EXPECT_EQ(platform::RecordingKeySink::take(*out), (std::vector<W>{{KEY_A, 1}}));
    }
    tap->stop();
    EXPECT_FALSE(tap->running());
}

INSTANTIATE_TEST_SUITE_P(Stage, TapSlowDevice, testing::Values("open", "send"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });

// The quit while the tap's queue stops the tap and a device is slow to close
// (a hub answering late): the stop gave the keyboards and the held keys back
// before it closes the devices, so the quit returns without waiting for the
// close, and the tap goes once the close returns.
struct SlowClose {
    const char* name;
    const char* stage;  // the close that hangs
    bool userStop;      // the user turned the key mapping off first; else the quit's own stop
    // The tap's queue is still busy when the quit comes (a loaded machine):
    // the quit's own stop of the tap runs before the queue's.
    bool queueBusy = false;
};

void PrintTo(const SlowClose& c, std::ostream* os) {
    *os << c.name;
}

class TapQuitSlowClose : public TapTest, public testing::WithParamInterface<SlowClose> {};

TEST_P(TapQuitSlowClose, TheQuitReturnsWithEveryKeyboardAndKeyGivenBack) {
    const SlowClose& c = GetParam();
    platform::WillTerminate::resetForTesting();
    const testing_support::AtExit forget([] { platform::WillTerminate::resetForTesting(); });
    DeviceHold hold;
    hold.stage = c.stage;
    tap.reset();
    Tap::Env env;
    env.plan = [this] { return plan; };
    env.clock = &clock;
    env.makeTap = testing_support::scriptedTapMaker(
        clock, src, out,
        [&hold](std::unique_ptr<platform::RecordingKeySink> sink) {
            return std::make_unique<HeldSink>(std::move(sink), hold);
        },
        [&hold](std::unique_ptr<platform::ScriptedKeySource> source) {
            return std::make_unique<HeldSource>(std::move(source), hold);
        });
    tap = std::make_unique<Tap>(env);
    // The tap's control on a queue of its own, closed by the quit as the
    // program's is.
    auto queue = std::make_unique<platform::SerialQueue>("test.km.tap");
    KMTapControl::Env e = KMTapControl::on(*queue);
    e.start = [this] { tap->start(); };
    e.stop = [this] { tap->stop(); };
    e.toMain = {};
    e.closeWait = 0.01;
    KMTapControl control(std::move(e));
    const platform::WillTerminate::Token closeAtQuit =
        platform::WillTerminate::observe([&control] { control.close(); });
    const auto settled = [&queue] {
        auto done = std::make_shared<testing_support::Gate>();
        queue->async([done] { done->open(); });
        return done->wait("the tap's queue to run what it holds");
    };
    testing_support::Gate queueFree;
    // The queue's jobs end before the control goes, and the tap before the
    // devices' hold.
    const testing_support::AtExit drain([&] {
        queueFree.open();
        hold.gate.open();
        queue.reset();
        tap.reset();
    });
    control.want(true);
    ASSERT_TRUE(settled());
    ASSERT_TRUE(tap->running());
    key(KEY_J, 1);
    idle();
    ASSERT_EQ(platform::RecordingKeySink::take(*out), (std::vector<W>{{KEY_J, 1}}));
    if (c.userStop) control.want(false);
    if (c.queueBusy) queue->async([&queueFree] { (void)queueFree.wait("the queue to go on"); });
    testing_support::Gate quitReturned;
    testing_support::JoinedThread quit([&hold] { hold.gate.open(); },
                                       [&quitReturned] {
                                           platform::WillTerminate::post();
                                           quitReturned.open();
                                       });
    if (c.queueBusy) {
        // Only the queue's stop, once it runs, closes the devices.
        EXPECT_TRUE(quitReturned.wait("the quit to return before the tap's queue stopped it"));
        queueFree.open();
        ASSERT_TRUE(hold.waitEntered());
    } else {
        ASSERT_TRUE(hold.waitEntered());
        EXPECT_TRUE(quitReturned.wait("the quit to return while a close hangs"));
    }
    {
        std::lock_guard lock(src->mu);
        EXPECT_FALSE(src->grabbed);
    }
    EXPECT_EQ(platform::RecordingKeySink::take(*out), (std::vector<W>{{KEY_J, 0}}));
    hold.gate.open();
    quit.join();
    ASSERT_TRUE(settled());
    EXPECT_FALSE(tap->running());
    EXPECT_EQ(tap->port(), nullptr);
    EXPECT_TRUE(platform::RecordingKeySink::take(*out).empty()) << "no second release";
    std::lock_guard lock(src->mu);
    EXPECT_FALSE(src->opened);
    EXPECT_FALSE(src->grabbed);
}

INSTANTIATE_TEST_SUITE_P(
    Close, TapQuitSlowClose,
    testing::Values(SlowClose{"KeyboardsAtTheQuitsStop", "keyboards close", false},
                    SlowClose{"VirtualKeyboardAtTheQuitsStop", "close", false},
                    SlowClose{"KeyboardsAtTheUsersStop", "keyboards close", true},
                    SlowClose{"KeyboardsWithTheQueueBusy", "keyboards close", false, true},
                    SlowClose{"VirtualKeyboardWithTheQueueBusy", "close", false, true}),
    [](const testing::TestParamInfo<SlowClose>& info) { return std::string(info.param.name); });

// A trigger or layer key held when a key capture begins goes up during it:
// the capture takes the release, and what the key had put down on the
// virtual keyboard goes up with it.
class TapCaptureRelease : public TapTest, public testing::WithParamInterface<const char*> {};

TEST_P(TapCaptureRelease, WhatAHeldTriggerPutDownGoesUpWithIt) {
    const std::string kind = GetParam();
    build(true);
    std::vector<W> down, up;
    if (kind == "layer") {
        layerPlan();
        down = {{KEY_LEFT, 1}};
        up = {{KEY_LEFT, 0}};
    } else {
        comboPlan("combo");
        auto p = std::make_shared<KeymapEngine::Plan>(*plan);
        p->triggers[vkF18].action.mods = std::vector<std::string>{"ctrl", "shift"};
        plan = p;
        down = kCtrlShiftCDown;
        up = kCtrlShiftCUp;
    }
    tap->start();
    ASSERT_TRUE(tap->running());
    key(KEY_F18, 1);
    if (kind == "layer") {
        key(KEY_H, 1);  // held past the hold: its action ← goes down
        idle();
        clock.advance(0.2);
        wake();
    }
    idle();
    EXPECT_EQ(platform::RecordingKeySink::take(*out), down);
    int got = 0;
    std::mutex gotMu;
    tap->setRecordSink([&](Tap::RecordKind, int64_t, uint64_t, bool) {
        std::lock_guard lock(gotMu);
        ++got;
    });
    if (kind == "layer") key(KEY_H, 0);
    key(KEY_F18, 0);
    idle();
    EXPECT_EQ(platform::RecordingKeySink::take(*out), up);
    EXPECT_TRUE(tap->port()->heldKeys().empty());
    {
        std::lock_guard lock(gotMu);
        EXPECT_EQ(got, kind == "layer" ? 2 : 1) << "the capture still saw every release";
    }
    tap->setRecordSink({});
    // After the capture the trigger works afresh.
    key(KEY_F18, 1);
    key(KEY_F18, 0);
    idle();
    const std::vector<W> again = kind == "layer"
                                     ? std::vector<W>{{KEY_CAPSLOCK, 1}, {KEY_CAPSLOCK, 0}}
                                     : kCtrlShiftCDown + kCtrlShiftCUp;
    EXPECT_EQ(platform::RecordingKeySink::take(*out), again);
    tap->stop();
}

INSTANTIATE_TEST_SUITE_P(Held, TapCaptureRelease, testing::Values("combo", "layer"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });

// A stop of the process (Ctrl+Z) while a combination trigger is held: its
// keys go up as the keyboards go back, the trigger's release is the
// desktop's, and once the process goes on the next press types the whole
// combination again, modifiers first.
TEST_F(TapTest, AfterAStopOfTheProcessAHeldCombinationStartsAfresh) {
    build(true);
    comboPlan("combo");
    {
        auto p = std::make_shared<KeymapEngine::Plan>(*plan);
        p->triggers[vkF18].action.mods = std::vector<std::string>{"ctrl", "shift"};
        plan = p;
    }
    tap->start();
    ASSERT_TRUE(tap->running());
    key(KEY_F18, 1);
    idle();
    EXPECT_EQ(platform::RecordingKeySink::take(*out), kCtrlShiftCDown);
    tap->suspendGrab(true);
    EXPECT_EQ(platform::RecordingKeySink::take(*out),
              (std::vector<W>{{KEY_C, 0}, {KEY_LEFTCTRL, 0}, {KEY_LEFTSHIFT, 0}}));
    tap->suspendGrab(false);
    idle();
    EXPECT_TRUE(platform::RecordingKeySink::take(*out).empty()) << "no second release";
    key(KEY_F18, 1);
    key(KEY_F18, 0);
    idle();
    EXPECT_EQ(platform::RecordingKeySink::take(*out), kCtrlShiftCDown + kCtrlShiftCUp);
    EXPECT_TRUE(tap->port()->heldKeys().empty());
    tap->stop();
}

TEST_F(TapTest, ATimeOutClosesAnOpenLayerAndReleasesHeldActions) {
    layerPlan();
    (void)event(Type::keyDown, KEY_F18);
    (void)event(Type::keyDown, KEY_H);
    clock.advance(0.2);
    platform::KeyVerdict tick;
    tap->onTick(clock.now(), tick);
    ASSERT_EQ(performed.size(), 1u);
    KeyTapEvent off;
    off.type = Type::disabledByTimeout;
    platform::KeyVerdict v;
    tap->onEvent(off, v);
    ASSERT_EQ(performed.size(), 2u);
    EXPECT_EQ(performed[1], (Performed{"key", false, 0, "*"}));
    EXPECT_FALSE(tap->machine.layer.has_value());
    EXPECT_NE(log.find("事件钩子被系统停过,Fn 层收掉"), std::string::npos) << log;
    // With nothing open only the report is written.
    log.clear();
    tap->onEvent(off, v);
    EXPECT_EQ(log.find("Fn 层收掉"), std::string::npos);
    EXPECT_NE(log.find("超时停用"), std::string::npos);
}

TEST_F(TapTest, TheKeyLogWritesSixtyLinesAMinuteThenCountsTheRest) {
    for (int i = 0; i < 61; ++i) tap->klog("line " + std::to_string(i));
    EXPECT_NE(log.find("line 59\n"), std::string::npos);
    EXPECT_EQ(log.find("line 60\n"), std::string::npos);
    clock.advance(60);
    tap->klog("next");
    EXPECT_NE(log.find("[改键] (上一分钟还有 1 行按键日志没写)\nnext\n"), std::string::npos) << log;
}

TEST(KeyTables, TheEngineAndTheTapAgreeOnEveryVirtualKeyCode) {
    for (const auto& k : KMKeys::table()) {
        const platform::KeyCodeRow* row =
            platform::KeyCodes::byUsage(static_cast<uint32_t>(k.usage));
        ASSERT_NE(row, nullptr) << k.name;
        EXPECT_EQ(row->vk, k.vk) << k.name;
    }
    EXPECT_EQ(platform::KeyCodes::table().size(), KMKeys::table().size());
}

}  // namespace
}  // namespace ovik
