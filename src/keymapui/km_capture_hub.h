#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "keymap/km_capture.h"

class QKeyEvent;

namespace ovik {

class KMHotkeyGuard;

// The one key capture of the process. While a capture runs the remapping is
// paused (keys arrive as the keyboard sends them), the desktop's shortcuts
// are switched off where that can be done, and every key event goes to the
// capture's sink: from the taken-over keyboards through the event tap when
// it runs, else from the key events of the program's own windows. Every key
// event of the program's windows is held back meanwhile, so a captured key
// reaches no control, menu or shortcut. A new capture pre-empts the running
// one, whose owner learns of it through its cancel callback once the hub is
// idle again. Main thread only.
class KMCaptureHub : public QObject {
    Q_OBJECT
  public:
    using Kind = KMCapture::Kind;
    // kind, virtual key code, raw modifier flags, auto-repeat.
    using Sink = std::function<void(Kind, int64_t vk, uint64_t flags, bool rep)>;

    struct Hooks {
        std::function<void(bool)> pause;  // the remapping paused while on
        KMHotkeyGuard* guard = nullptr;
        // May the tap run (the permission, as last learnt; never a check
        // that opens devices).
        std::function<bool()> trusted;
        // Asks for the tap to run and returns at once: taking the keyboards
        // over happens on the tap's own queue. The answer comes on the main
        // thread with why the tap does not run (empty when it runs).
        std::function<void(std::function<void(const std::string& error)>)> tapStart;
        std::function<bool()> tapRunning;
        // Installs (or, empty, removes) the tap's record sink, whose calls
        // arrive on the main thread.
        std::function<void(Sink)> setTapSink;
        std::function<void(const std::string&)> log;
    };

    explicit KMCaptureHub(Hooks hooks, QObject* parent = nullptr);
    ~KMCaptureHub() override;
    // The process's hub: the engine, the event tap, the shared log.
    static KMCaptureHub& shared();

    // Starts a capture for `owner` (a running one is ended first and its
    // cancel callback run).
    void begin(const void* owner, const std::string& tag, Sink sink, std::function<void()> cancel);
    // Ends the capture when `owner` runs it; with none, whatever runs.
    void end(const void* owner = nullptr);
    bool active() const { return owner_ != nullptr; }
    bool viaTap() const { return viaTap_; }
    // The tap was asked for and has not answered yet; meanwhile the keys of
    // the program's own windows are captured.
    bool tapPending() const { return tapPending_; }
    // Why the running capture that asked for the tap got none (Chinese, for
    // the user); empty when it runs, was not asked for or gave no reason.
    const QString& tapError() const { return tapError_; }
    const void* owner() const { return owner_; }
    // What a running capture tells the user about the desktop's shortcuts.
    // Through the tap the keyboards are grabbed: the desktop sees none of
    // their keys, so its shortcuts are held off. Through the program's own
    // key events the desktop sees every key first and its shortcuts still
    // act. Empty while no capture runs.
    QString shortcutNote() const;

    // What a key event of the program's windows is to a capture: kind,
    // virtual key code and flags, from the held modifiers `held` (updated
    // for a modifier key); none for a key without a usage.
    struct Raw {
        Kind kind = Kind::down;
        int64_t vk = 0;
        uint64_t flags = 0;
        bool rep = false;
    };
    static std::optional<Raw> fromKeyEvent(const QKeyEvent& e, uint8_t& held);

  Q_SIGNALS:
    // The tap's answer for the running capture came: viaTap(), tapError()
    // and shortcutNote() may have changed.
    void tapSettled();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void tapAnswered(uint64_t session, const std::string& error);
    void logStart(const std::string& tag, bool viaTapAsked);

    Hooks hooks_;
    const void* owner_ = nullptr;
    uint64_t session_ = 0;  // counts captures: an answer names the one that asked
    bool tapPending_ = false;
    QString tapError_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::function<void()> cancelFn_;
    Sink sink_;
    bool viaTap_ = false;
    bool monitoring_ = false;
    uint8_t held_ = 0;  // modifiers held, by the window's own key events
};

// One owner of key captures: it pairs a capture's decision (one key, or a key
// with modifiers) with the hub, logs each event, and reports one result or a
// cancel. Main thread only.
class KMCatcher {
  public:
    explicit KMCatcher(KMCaptureHub* hub = nullptr) : hub_(hub) {}
    ~KMCatcher();
    KMCatcher(const KMCatcher&) = delete;
    KMCatcher& operator=(const KMCatcher&) = delete;

    using Done = std::function<void(int64_t usage, const std::vector<std::string>& mods)>;
    void start(KMCapture::Mode mode, const std::string& tag, Done done,
               std::function<void()> cancel);
    void stop();
    bool active() const { return cap_ != nullptr; }
    // The hub's shortcut note while this catcher's capture runs; else empty.
    QString shortcutNote() const;
    // Called on the main thread when the tap has answered for this
    // catcher's running capture (the note may have changed).
    void onTapSettled(std::function<void()> fn) { tapSettled_ = std::move(fn); }

  private:
    KMCaptureHub& hub() const { return hub_ != nullptr ? *hub_ : KMCaptureHub::shared(); }
    KMCaptureHub* hub_;
    std::function<void()> tapSettled_;
    QMetaObject::Connection settledConn_;
    std::shared_ptr<KMCapture> cap_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ovik
