#pragma once

#include <QVariantMap>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace ovik::platform {

// The user's login session: the screen being locked, and the session losing
// the seat (another user switched in, or this one switched away). Handlers
// run on the main thread, in the order they were added, and stay for the
// life of the watch. The Linux backend listens to logind on the system bus;
// tests install the fake and drive it by hand.
class SessionWatch {
  public:
    struct Handlers {
        std::function<void()> locked;
        std::function<void()> resignedActive;
    };

    virtual ~SessionWatch() = default;
    void add(Handlers h);

  protected:
    void fireLocked();
    void fireResignedActive();

  private:
    std::vector<Handlers> copy() const;

    mutable std::mutex mu_;  // guards handlers_
    std::vector<Handlers> handlers_;
};

class FakeSessionWatch final : public SessionWatch {
  public:
    void lock() { fireLocked(); }
    void resign() { fireResignedActive(); }
};

// The session watch's reading of a properties-changed signal of the session
// object: the new value of a Boolean property ("Active", "LockedHint") when
// the change carries one.
std::optional<bool> sessionFlagIn(const QVariantMap& changed, const QString& name);

SessionWatch& sessionWatch();
void installSessionWatch(std::shared_ptr<SessionWatch> watch);

std::shared_ptr<SessionWatch> makeLogindSessionWatch();

}  // namespace ovik::platform
