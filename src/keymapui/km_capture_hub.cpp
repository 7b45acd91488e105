/*
 * Runs one key capture at a time and brings key events to its sink, either from the event tap or
 * from an event filter on the whole application. begin() installs sink, pause, guard and filter
 * and then asks for the tap; the filter feeds the sink until tapAnswered() reports a running tap,
 * and from then on it only swallows keys. end() takes all of this down again, while the session
 * number keeps a late answer away from a newer capture. KMCatcher sits on top: it passes the
 * events to a KMCapture until that decides, ends the capture, and then calls its done or cancel
 * callback.
 */
#include "keymapui/km_capture_hub.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <cinttypes>
#include <cstdio>
#include <unordered_map>

#include "boards/km_keys.h"
#include "log/lights_log.h"
#include "keymap/keymap_engine.h"
#include "keymap/km_tables.h"
#include "keymap/km_tap.h"
#include "keymap/km_tap_control.h"
#include "keymapui/km_access.h"
#include "platform/input/keytap_codes.h"
#include "platform/session/ovik_run.h"
#include "platform/threads/thread_check.h"

namespace ovik {

namespace {

using Kind = KMCaptureHub::Kind;

// Usages of the keys Qt names, for key events that carry no scan code (the
// offscreen platform, synthetic events). The rows of shifted symbols are
// those of the US layout.
const std::unordered_map<int, int64_t>& qtKeyUsages() {
    // Built at the first call and shared afterwards.
    static const std::unordered_map<int, int64_t> m = [] {
        std::unordered_map<int, int64_t> t;
        for (int i = 0; i < 26; ++i) t[Qt::Key_A + i] = 0x04 + i;
        // The usages run 1 to 9 and then 0, so 9 gets 0x26 and 0 follows at 0x27, unlike Qt's
        // codes, where 0 comes first.
        for (int i = 1; i <= 9; ++i) t[Qt::Key_0 + i] = 0x1E + (i - 1);
        t[Qt::Key_0] = 0x27;
        for (int i = 0; i < 12; ++i) t[Qt::Key_F1 + i] = 0x3A + i;
        // The function keys lie in two separate runs: F12 ends the first at 0x45, F13 starts the
        // second at 0x68.
        for (int i = 0; i < 12; ++i) t[Qt::Key_F13 + i] = 0x68 + i;
        // Qt names the character, not the key, so "!" and "1" both lead to 0x1E, and Backtab,
        // which Qt reports for Shift+Tab, leads to Tab. Control, Shift, Alt and Meta come without
        // a side and are taken as the left ones.
        const std::pair<int, int64_t> rows[] = {
            {Qt::Key_Return, 0x28},    {Qt::Key_Enter, 0x28},        {Qt::Key_Escape, 0x29},
            {Qt::Key_Backspace, 0x2A}, {Qt::Key_Tab, 0x2B},          {Qt::Key_Backtab, 0x2B},
            {Qt::Key_Space, 0x2C},     {Qt::Key_Minus, 0x2D},        {Qt::Key_Underscore, 0x2D},
            {Qt::Key_Equal, 0x2E},     {Qt::Key_Plus, 0x2E},         {Qt::Key_BracketLeft, 0x2F},
            {Qt::Key_BraceLeft, 0x2F}, {Qt::Key_BracketRight, 0x30}, {Qt::Key_BraceRight, 0x30},
            {Qt::Key_Backslash, 0x31}, {Qt::Key_Bar, 0x31},          {Qt::Key_Semicolon, 0x33},
            {Qt::Key_Colon, 0x33},     {Qt::Key_Apostrophe, 0x34},   {Qt::Key_QuoteDbl, 0x34},
            {Qt::Key_QuoteLeft, 0x35}, {Qt::Key_AsciiTilde, 0x35},   {Qt::Key_Comma, 0x36},
            {Qt::Key_Less, 0x36},      {Qt::Key_Period, 0x37},       {Qt::Key_Greater, 0x37},
            {Qt::Key_Slash, 0x38},     {Qt::Key_Question, 0x38},     {Qt::Key_Exclam, 0x1E},
            {Qt::Key_At, 0x1F},        {Qt::Key_NumberSign, 0x20},   {Qt::Key_Dollar, 0x21},
            {Qt::Key_Percent, 0x22},   {Qt::Key_AsciiCircum, 0x23},  {Qt::Key_Ampersand, 0x24},
            {Qt::Key_Asterisk, 0x25},  {Qt::Key_ParenLeft, 0x26},    {Qt::Key_ParenRight, 0x27},
            {Qt::Key_CapsLock, 0x39},  {Qt::Key_Print, 0x46},        {Qt::Key_ScrollLock, 0x47},
            {Qt::Key_Pause, 0x48},     {Qt::Key_Insert, 0x49},       {Qt::Key_Home, 0x4A},
            {Qt::Key_PageUp, 0x4B},    {Qt::Key_Delete, 0x4C},       {Qt::Key_End, 0x4D},
            {Qt::Key_PageDown, 0x4E},  {Qt::Key_Right, 0x4F},        {Qt::Key_Left, 0x50},
            {Qt::Key_Down, 0x51},      {Qt::Key_Up, 0x52},           {Qt::Key_NumLock, 0x53},
            {Qt::Key_Menu, 0x65},      {Qt::Key_Control, 0xE0},      {Qt::Key_Shift, 0xE1},
            {Qt::Key_Alt, 0xE2},       {Qt::Key_Meta, 0xE3},         {Qt::Key_Super_L, 0xE3},
            {Qt::Key_AltGr, 0xE6},     {Qt::Key_Super_R, 0xE7},
        };
        for (const auto& [k, u] : rows) t[k] = u;
        return t;
    }();
    return m;
}

// Keypad keys, told apart by the keypad modifier.
std::optional<int64_t> keypadUsage(int key) {
    if (key >= Qt::Key_1 && key <= Qt::Key_9) return 0x59 + (key - Qt::Key_1);
    switch (key) {
        case Qt::Key_0:
            return 0x62;
        case Qt::Key_Slash:
            return 0x54;
        case Qt::Key_Asterisk:
            return 0x55;
        case Qt::Key_Minus:
            return 0x56;
        case Qt::Key_Plus:
            return 0x57;
        case Qt::Key_Enter:
            return 0x58;
        case Qt::Key_Period:
            return 0x63;
        default:
            return std::nullopt;
    }
}

std::optional<int64_t> usageOf(const QKeyEvent& e) {
    // On a display server the native scan code is the kernel's key code
    // plus 8: the same code the taken-over keyboards report.
    const quint32 scan = e.nativeScanCode();
    // Also keeps the unsigned subtraction from wrapping when the event has no scan code (0). Scan
    // code 38 is looked up as 30, the A key; a code without a row falls through to Qt's key name.
    if (scan > 8) {
        if (const auto* row = platform::KeyCodes::byEvdev(scan - 8)) return row->usage;
    }
    if (e.modifiers() & Qt::KeypadModifier) {
        if (const auto u = keypadUsage(e.key())) return u;
    }
    const auto& t = qtKeyUsages();
    const auto it = t.find(e.key());
    if (it == t.end()) return std::nullopt;
    return it->second;
}

const char* kindWord(Kind k) {
    switch (k) {
        case Kind::down:
            return "按下";
        case Kind::up:
            return "松开";
        case Kind::flags:
            break;
    }
    return "修饰键";
}

}  // namespace

// --- hub ---------------------------------------------------------------------

KMCaptureHub::KMCaptureHub(Hooks hooks, QObject* parent)
    : QObject(parent), hooks_(std::move(hooks)) {}

KMCaptureHub::~KMCaptureHub() {
    *alive_ = false;
    // The application object may already be gone when a hub is destroyed late; then there is
    // nothing to take the filter from.
    if (monitoring_ && QCoreApplication::instance() != nullptr) {
        QCoreApplication::instance()->removeEventFilter(this);
    }
}

KMCaptureHub& KMCaptureHub::shared() {
    // Created at first use and never deleted, so catchers destroyed during program exit can still
    // reach it.
    static KMCaptureHub* hub = [] {
        Hooks h;
        // A snapshot's configuration is never applied, not even paused.
        h.pause = [](bool on) {
            if (!platform::OvikRun::snapshot()) KeymapEngine::shared().pauseForRecording(on);
        };
        h.guard = &KMHotkeys::shared();
        h.trusted = [] { return KMAccess::shared().granted(); };
        // The tap's control makes the virtual keyboard and grabs the
        // keyboards on its queue, in turn with the engine's own starts and
        // stops, and answers on the main thread.
        h.tapStart = [](std::function<void(const std::string&)> answered) {
            KMTapControl::shared().want(true, std::move(answered));
        };
        h.tapRunning = [] { return Tap::shared().running(); };
        h.setTapSink = [](Sink sink) {
            // An empty sink must reach the tap as an empty one. Wrapped in the lambda below it
            // would look installed, and calling it would throw.
            if (!sink) {
                Tap::shared().setRecordSink({});
                return;
            }
            Tap::shared().setRecordSink(
                [sink = std::move(sink)](Tap::RecordKind k, int64_t vk, uint64_t flags, bool rep) {
                    const Kind kind = k == Tap::RecordKind::down ? Kind::down
                                      : k == Tap::RecordKind::up ? Kind::up
                                                                 : Kind::flags;
                    sink(kind, vk, flags, rep);
                });
        };
        h.log = [](const std::string& line) { LightsLog::write(line); };
        return new KMCaptureHub(std::move(h));
    }();
    return *hub;
}

void KMCaptureHub::begin(const void* owner, const std::string& tag, Sink sink,
                         std::function<void()> cancel) {
    platform::assertMainThread();
    if (active()) {
        // end() clears cancelFn_, so it is moved out first. It runs after end(), when active() is
        // false, and before anything of the new capture is set. An owner that begins again while
        // its own capture runs gets its cancel callback too.
        const auto earlier = std::move(cancelFn_);
        end();
        if (earlier) earlier();
    }
    owner_ = owner;
    cancelFn_ = std::move(cancel);
    sink_ = std::move(sink);
    // The tap's sink is in place before the remapping pauses, so that the
    // pause keeps the tap running for the capture instead of stopping it.
    const bool tryTap = hooks_.trusted && hooks_.trusted();
    // Each capture has its own number; the answer callback below carries it back to tapAnswered().
    const uint64_t session = ++session_;
    viaTap_ = false;
    tapPending_ = false;
    tapError_.clear();
    if (tryTap && hooks_.setTapSink) hooks_.setTapSink(sink_);
    if (hooks_.pause) hooks_.pause(true);
    if (hooks_.guard) hooks_.guard->begin();
    // A modifier already down when the capture starts counts as not held until a key event reports
    // it.
    held_ = 0;
    // A filter on the application object sees the events of all the program's objects before they
    // do, so one installation covers every window.
    if (!monitoring_ && QCoreApplication::instance() != nullptr) {
        QCoreApplication::instance()->installEventFilter(this);
        monitoring_ = true;
    }
    if (tryTap && hooks_.tapStart) {
        tapPending_ = true;
        // Until the answer comes the window's own keys are captured. An
        // answer given at once is taken after the start is logged.
        std::weak_ptr<bool> alive = alive_;
        // Both flags are shared because the callback may be called long after begin() has
        // returned, when references to locals would dangle. An answer given inside tapStart() is
        // only stored in `early` and handed on below; a later one finds inBegin false and goes
        // straight to tapAnswered().
        auto early = std::make_shared<std::optional<std::string>>();
        auto inBegin = std::make_shared<bool>(true);
        hooks_.tapStart([this, alive, session, early, inBegin](const std::string& error) {
            // The hub may have been destroyed while the tap was starting; no member may be touched
            // before this check.
            if (alive.expired()) return;
            if (*inBegin) {
                *early = error;
                return;
            }
            tapAnswered(session, error);
        });
        *inBegin = false;
        logStart(tag, true);
        if (*early) tapAnswered(session, **early);
        return;
    }
    logStart(tag, tryTap);
    if (tryTap) {
        // The tap was wanted but there is no way to start it. This goes through the normal answer
        // as a failure, which removes the tap sink set above and emits tapSettled(). tapPending_
        // has to be true for that, or tapAnswered() would return at once.
        tapPending_ = true;
        tapAnswered(session, "事件钩子建不起来");
    }
}

// viaTapAsked says that the tap was asked for, not that it runs; tapAnswered() logs how that
// turned out.
void KMCaptureHub::logStart(const std::string& tag, bool viaTapAsked) {
    if (!hooks_.log) return;
    hooks_.log("[改键·录键] 开始录「" + tag + "」,用" +
               (viaTapAsked ? std::string("事件钩子")
                            : std::string("窗口监听(没有接管键盘的权限,只录得到按在 Ovik "
                                          "窗口里的键,桌面自己的快捷键录不到)")));
}

void KMCaptureHub::tapAnswered(uint64_t session, const std::string& error) {
    // The answer of a capture that has ended, or was pre-empted, says
    // nothing about the one running now.
    if (!active() || session != session_ || !tapPending_) return;
    tapPending_ = false;
    // An empty error is not enough: where a tapRunning hook exists it must agree. That is why a
    // failure can come without a reason, which leaves tapError_ empty.
    const bool runs = error.empty() && (!hooks_.tapRunning || hooks_.tapRunning());
    // From here on eventFilter() stops feeding the sink, so a key does not arrive by both ways.
    viaTap_ = runs;
    if (!runs) {
        if (hooks_.setTapSink) hooks_.setTapSink({});
        tapError_ = QString::fromStdString(error);
    }
    if (hooks_.log) {
        hooks_.log(runs ? std::string("[改键·录键] 事件钩子接管了键盘")
                        : "[改键·录键] 事件钩子没接管键盘,改用窗口监听:" +
                              (error.empty() ? std::string("钩子没有运行") : error));
    }
    // Emitted last, since slots read the state set above and may end the capture.
    emit tapSettled();
}

void KMCaptureHub::end(const void* owner) {
    platform::assertMainThread();
    if (!active()) return;
    // An owner that has been pre-empted cannot end its successor's capture this way.
    if (owner != nullptr && owner != owner_) return;
    // After a failed answer both flags are false, and tapAnswered() has removed the tap's sink
    // already.
    if ((viaTap_ || tapPending_) && hooks_.setTapSink) hooks_.setTapSink({});
    viaTap_ = false;
    tapPending_ = false;
    tapError_.clear();
    if (monitoring_ && QCoreApplication::instance() != nullptr) {
        QCoreApplication::instance()->removeEventFilter(this);
    }
    monitoring_ = false;
    if (hooks_.guard) hooks_.guard->end();
    owner_ = nullptr;
    cancelFn_ = nullptr;
    // This may destroy the function that is running at the moment, as a sink can end its own
    // capture; eventFilter() therefore calls a copy.
    sink_ = nullptr;
    // Remapping resumes last, with the tap's sink gone and the hub already reading as idle.
    if (hooks_.pause) hooks_.pause(false);
}

QString KMCaptureHub::shortcutNote() const {
    if (!active()) return {};
    if (viaTap_) return QStringLiteral("录制中，系统快捷键暂时停用");
    if (tapPending_) return QStringLiteral("正在接管键盘…接管前只录得到按在 Ovik 窗口里的键");
    if (!tapError_.isEmpty()) {
        return QStringLiteral("没有接管键盘（") + tapError_ +
               QStringLiteral("）：系统快捷键照常生效，只录得到按在 Ovik 窗口里的键");
    }
    // Reached when the tap was never asked for as well as when it failed without giving a reason.
    return QStringLiteral("没有接管键盘：系统快捷键照常生效，只录得到按在 Ovik 窗口里的键");
}

// Expects a key press or release; any other event type would count as a release. The caller keeps
// `held` between calls, as one event does not tell which modifier keys are down.
std::optional<KMCaptureHub::Raw> KMCaptureHub::fromKeyEvent(const QKeyEvent& e, uint8_t& held) {
    const auto usage = usageOf(e);
    if (!usage) return std::nullopt;
    const auto vk = KMKeys::vk(*usage);
    if (!vk) return std::nullopt;
    Raw r;
    r.vk = *vk;
    const bool press = e.type() == QEvent::KeyPress;
    if (const auto* m = platform::KeyFlags::modifierByUsage(uint32_t(*usage))) {
        const auto mods = platform::KeyFlags::modifiers();
        // The bit is the modifier's place in the table: pressing the one at index 2 with held =
        // 0b0001 gives 0b0101, and releasing it gives 0b0001 again.
        const uint8_t bit = uint8_t(1u << size_t(m - mods.data()));
        held = press ? uint8_t(held | bit) : uint8_t(held & ~bit);
        r.kind = Kind::flags;
    } else if (*usage == 0x39) {
        // Caps Lock is reported like a modifier but has no part in `held`, so the flags it carries
        // are those of the other keys.
        r.kind = Kind::flags;
    } else {
        r.kind = press ? Kind::down : Kind::up;
        r.rep = press && e.isAutoRepeat();
    }
    // Taken after the update, so a modifier's press includes its own flag and its release does
    // not.
    r.flags = platform::KeyFlags::flagsOf(held);
    // A modifier's own auto-repeat says nothing new.
    if (r.kind == Kind::flags && e.isAutoRepeat()) return std::nullopt;
    return r;
}

bool KMCaptureHub::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type t = event->type();
    if (t != QEvent::KeyPress && t != QEvent::KeyRelease && t != QEvent::ShortcutOverride) {
        return QObject::eventFilter(watched, event);
    }
    // Without a capture the events pass untouched.
    if (!active()) return false;
    // Accepting the override keeps the key from any shortcut: it comes as
    // a key press, which stops here at its first receiver.
    if (t == QEvent::ShortcutOverride) {
        event->accept();
        return true;
    }
    if (viaTap_) return true;  // the tap delivers the keyboards' keys itself
    const auto* ke = static_cast<const QKeyEvent*>(event);
    // The event is translated before the sink is looked at, so held_ follows the modifiers in any
    // case.
    if (const auto raw = fromKeyEvent(*ke, held_); raw && sink_) {
        const Sink s = sink_;
        s(raw->kind, raw->vk, raw->flags, raw->rep);
    }
    // Keys without a usage are swallowed too; they just reach no sink.
    return true;
}

// --- catcher -----------------------------------------------------------------

KMCatcher::~KMCatcher() {
    *alive_ = false;
    // Harmless when start() was never called, as an empty connection is simply not disconnected.
    QObject::disconnect(settledConn_);
    // Neither done nor cancel is called for a capture cut off by destruction. A hub passed to the
    // constructor must outlive the catcher.
    if (cap_) hub().end(this);
}

void KMCatcher::start(KMCapture::Mode mode, const std::string& tag, Done done,
                      std::function<void()> cancel) {
    platform::assertMainThread();
    // A restart drops the earlier capture silently: with the hub already idle, begin() finds
    // nothing to pre-empt and does not call the old cancel callback.
    if (cap_) {
        cap_.reset();
        hub().end(this);
    }
    auto cap = std::make_shared<KMCapture>(mode);
    // Set before begin(), because the tap may answer inside it and the tapSettled handler below
    // ignores answers while cap_ is empty.
    cap_ = cap;
    std::weak_ptr<bool> alive = alive_;
    auto sink = [this, alive, cap, tag, done, cancel](Kind kind, int64_t vk, uint64_t flags,
                                                      bool rep) {
        // The sink holds its own reference to the capture it was made for. An event that comes
        // after stop() or a restart finds another cap_, or none, and is dropped.
        if (alive.expired() || cap_ != cap) return;
        const auto usage = KMKeys::usage(vk);
        if (!usage) return;
        // No result means the capture needs more events, for example when a modifier is down and
        // the key is still to come.
        const auto result = cap->feed(kind, *usage, flags, rep);
        std::string said = "继续等";
        if (result) {
            said = result->type == KMCapture::Result::Type::cancel
                       ? std::string("取消")
                       : KMMods::symbol(result->mods) + KMKeys::name(result->usage);
        }
        LightsLog::write("[改键·录键] " + tag + " " + kindWord(kind) + " " +
                         platform::KeyCodes::nameOfVk(vk) + "(" + KMKeys::name(*usage) + ") " +
                         platform::KeyFlags::heldText(flags) + " → " + said);
        if (!result) return;
        // Ending the capture drops this sink: what runs after it is copied.
        const auto doneFn = done;
        const auto cancelFn = cancel;
        const KMCapture::Result r = *result;
        // cap_ is cleared and the hub released before the callback runs, so the callback sees an
        // inactive catcher and may start the next capture at once.
        cap_.reset();
        hub().end(this);
        if (r.type == KMCapture::Result::Type::cancel) {
            if (cancelFn) cancelFn();
        } else if (doneFn) {
            doneFn(r.usage, r.mods);
        }
    };
    // Connected once and kept for later captures, and before begin(), since a tap that answers at
    // once emits the signal from within that call.
    if (!settledConn_) {
        settledConn_ = QObject::connect(&hub(), &KMCaptureHub::tapSettled, [this, alive] {
            // The signal goes to every catcher on the hub; only the one whose capture is running
            // passes it on.
            if (alive.expired() || !cap_ || hub().owner() != this) return;
            // Calls a copy, so the handler may set another one through onTapSettled().
            if (const auto fn = tapSettled_) fn();
        });
    }
    // Called by the hub once it has ended this capture itself, so only the catcher's own state is
    // left to clear.
    auto preempted = [this, alive, cancel] {
        if (alive.expired()) return;
        cap_.reset();
        if (cancel) cancel();
    };
    hub().begin(this, tag, std::move(sink), std::move(preempted));
}

// Ends the capture without calling done or cancel, and does nothing when none runs.
void KMCatcher::stop() {
    if (!cap_) return;
    cap_.reset();
    hub().end(this);
}

QString KMCatcher::shortcutNote() const {
    if (!cap_ || hub().owner() != this) return {};
    return hub().shortcutNote();
}

}  // namespace ovik
