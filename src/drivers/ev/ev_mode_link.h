#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "boards/ev_modes.h"
#include "drivers/common/link_time.h"
#include "drivers/common/link_turns.h"
#include "drivers/common/quit_hand_back.h"
#include "drivers/ev/ev_link.h"
#include "drivers/ev/ev_table.h"
#include "drivers/ev/lio87_proto.h"
#include "platform/hid/hid_service.h"

namespace ovik {

// Takes one EV keyboard model into software mode (effect 0xFE) and gives it
// back. The prior effect is stored in the settings before anything is
// written to the keyboard, so a crash or a restart never leaves a keyboard
// in software mode without a record of what it showed; a profile already at
// 0xFE without such a record is left alone. One instance per model for the
// life of the process (EvRegistry).
class EvSoftModeImpl final : public EvSoftMode,
                             public std::enable_shared_from_this<EvSoftModeImpl> {
  public:
    using Bytes = std::vector<uint8_t>;
    using Finder = std::function<platform::HidDeviceRef()>;

    struct Taken {
        int p = 0;
        uint8_t orig = 0;
        bool operator==(const Taken&) const = default;
    };

    EvSoftModeImpl(EvLayout L, EvStream stream, std::string key, std::string name, Finder find,
                   std::shared_ptr<LinkTime> time = LinkTime::system());
    ~EvSoftModeImpl() override;

    // EvSoftMode
    void endNow(const std::string& reason) override;
    void startup() override;

    // Takes an opened device; (profile, prior effect) when the profile is now
    // at 0xFE under this process's control, nothing otherwise. Nothing, with
    // `busy` set and the keyboard not asked, while a write-back is on its
    // way: the caller tries again later.
    std::optional<Taken> takeOver(const platform::HidHandleRef& d, bool* busy = nullptr);
    // The effect now on `profile`; nothing when it does not answer or while a
    // write-back is on its way.
    std::optional<uint8_t> probe(EvIO& io, int profile);
    void yieldToFirmware(uint8_t mode);
    std::unique_ptr<EvIO> io(const platform::HidHandleRef& d);
    // The write-back an earlier process left, as the start-up thread runs it.
    void restoreAtLaunch() { endNow("启动"); }
    // The quit hook: no frame is written after it starts, then the prior
    // effect goes back.
    void quit();

    const EvLayout& L() const { return L_; }
    const EvStream& stream() const { return stream_; }
    const std::string& key() const { return key_; }
    const std::string& name() const { return name_; }
    platform::HidDeviceRef find() const { return find_ ? find_() : nullptr; }
    std::string recKey() const { return L_.tag + ".pendingRec"; }

    // The stored backup (migrating or setting aside an old or damaged text).
    std::optional<Lio87Proto::Pending> pending();
    std::optional<Bytes> origRec() const;

    std::atomic<bool> held{false};
    std::atomic<bool> yielded{false};
    std::atomic<int> feProfile{-1};  // -1: none
    std::optional<int> fe() const {
        const int v = feProfile.load();
        return v < 0 ? std::nullopt : std::optional<int>(v);
    }

    // The frame links write each frame under a pass; the quit closes it and
    // gives the effect back once no pass is out, so no frame lands after the
    // write-back and the quit waits on nothing a frame holds.
    const std::shared_ptr<WriteFence> fence = std::make_shared<WriteFence>();
    // True once the quit began: nothing more is written.
    bool quitting() const { return fence->closed(); }

  private:
    void log(const std::string& m) const;
    std::optional<Bytes> q(EvIO& io, const Bytes& pkt, const std::string& label, double sec = 0.6,
                           bool quiet = false);
    struct Rec {
        int p = 0;
        Bytes rec;
    };
    std::optional<Rec> readRec(EvIO& io, std::optional<int> profile);
    bool writeRec(EvIO& io, int p, const Bytes& rec);
    bool writeVerify(EvIO& io, int p, const Bytes& rec);
    bool restore(const platform::HidHandleRef& d, int p, uint8_t orig);  // with the turn
    void setPending(const std::optional<std::string>& text);
    void setOrigRec(const std::optional<Bytes>& rec);

    const EvLayout L_;
    const EvStream stream_;
    const std::string key_;
    const std::string name_;
    const Finder find_;
    const std::shared_ptr<LinkTime> time_;
    // The one turn for a take-over, an effect check or a write-back: two of
    // them never talk to the keyboard at once, and whoever finds it taken
    // does not wait (a take-over tries again later, a check counts as
    // unanswered, a second write-back leaves it to the one on its way).
    ExchangeTurns turn_;
    std::atomic<bool> hooked_{false};
    QuitHandBack::Token quitToken_;
};

// The one software-mode controller of each EV model driven in software mode,
// the lookup by board id, and the detection of the makers' own lighting
// programs running beside this one.
struct EvRegistry {
    static const std::shared_ptr<EvSoftModeImpl>& lio87();
    static const std::shared_ptr<EvSoftModeImpl>& v75x();
    static const std::shared_ptr<EvSoftModeImpl>& v98();
    static const std::shared_ptr<EvSoftModeImpl>& crush80();
    static const std::shared_ptr<EvSoftModeImpl>& z87();
    static const std::shared_ptr<EvSoftModeImpl>& z87v2();
    // The six, in this order: lio87, v75x, v98, crush80, z87, z87v2.
    static const std::vector<std::shared_ptr<EvSoftModeImpl>>& all();
    // The controller of a board id, or null ("vgn98v2" and "wobkey-rainy75"
    // have none).
    static std::shared_ptr<EvSoftModeImpl> of(const std::string& boardId);
    // Makes the controllers reachable through EvModes (boards/ev_modes.h).
    static void install();

    static const std::string& hint();
    // A board's usage hint, followed by the maker program last seen running
    // ("。刚才检测到在运行：…"); none for boards without a controller.
    static std::optional<std::string> usageHint(const std::string& boardId);
    // One detection: the hits, also kept in officialSeen() (none when empty).
    static std::vector<std::string> officialRunning();
    static std::optional<std::string> officialSeen();

    // Where the running programs' names come from: two or more names per
    // program (its command name, its program file). By default the process
    // list under /proc; tests install their own.
    using Programs = std::function<std::vector<std::string>()>;
    static void setPrograms(Programs fn);
    static std::vector<std::string> procPrograms(const std::string& procRoot = "/proc");
};

}  // namespace ovik
