#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "platform/threads/clock.h"
#include "platform/threads/serial_queue.h"

namespace ovik {

class GameLink;

// One answer of the game client: the HTTP status and the body.
struct LoLResponse {
    int status = 0;
    std::string body;
};
// Fetches a URL with a time-out in seconds; absent when no usable answer
// came (no connection, time-out, a body over the cap, a TLS failure).
using LoLFetch = std::function<std::optional<LoLResponse>(const std::string& url, double timeout)>;

// Bodies larger than this are not read: a match's whole data set is a few
// hundred kilobytes.
inline constexpr size_t kLoLBodyCap = 4u << 20;

// The transport of the program: Qt's network access on the calling thread,
// no proxy, no cache, at most `cap` bytes of body. For HTTPS the only trust
// anchor is the certificate in the PEM file named by the setting
// "game.lolCert" (the game client signs its local endpoint with its own
// root); without it no HTTPS answer is accepted.
LoLFetch makeQtLoLFetch(size_t cap = kLoLBodyCap);

// The endpoint of the game client's live data on this computer: host from
// the setting "game.lolHost" when it names the loopback interface, else
// 127.0.0.1.
std::string lolUrl();

// Polls the local game client for the running match and feeds the game
// layer: the player's health, mana, death and respawn countdown as the live
// state, new match events as bursts. About five times a second during a
// match, every 3 s otherwise. Everything runs on its queue "ovik.game.lol".
class LoLPoller {
  public:
    LoLPoller(GameLink& link, platform::Clock& clock, LoLFetch fetch,
              std::optional<std::string> url = std::nullopt);
    ~LoLPoller();

    // Starts the one poll chain.
    void start();
    // One poll (on the queue).
    void poll();
    // A response body: true when it held a usable match state (on the queue).
    bool handle(const std::string& body);
    // The connection is gone (on the queue).
    void lost();

    // Tests: runs everything the queue holds whose time has come.
    void settle();

  private:
    void next(bool fast);

    GameLink& link_;
    platform::Clock& clock_;
    LoLFetch fetch_;
    std::optional<std::string> url_;
    // Used only on the queue.
    long long maxEvent_ = -1;
    bool primed_ = false;
    double deadTotal_ = 0;
    bool wasDead_ = false;

    // Last member: its worker goes first when the poller is destroyed.
    platform::SerialQueue q_;
};

}  // namespace ovik
