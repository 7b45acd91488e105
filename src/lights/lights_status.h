#pragma once

#include <optional>
#include <string>
#include <vector>

#include "lights/page_tick.h"

namespace ovik {

class Board;
class Lights;

// The titles of boards listed together, in their order: a board whose model
// no other listed board shares keeps its title; boards of one model add
// their product id ("MAD 60 HE · PID 11C2"), or, where that is the same
// too, their place among them ("MAD 60 HE · 第 2 块").
std::vector<std::string> titlesApart(const std::vector<const Board*>& boards);

// What one board's lights say about themselves: the status menu's short
// state, the state file's line, the page's status reading and the board's
// hints. Main thread.
class LightsStatus {
  public:
    explicit LightsStatus(const Lights& lights) : lights_(lights) {}
    LightsStatus(const LightsStatus&) = delete;
    LightsStatus& operator=(const LightsStatus&) = delete;

    // Short state for the status menu and one line for the state file.
    std::string menuStatus() const;
    std::string statusLine() const;
    // The player's state as the page's status line and the state file's
    // line read it: both are made from this one reading.
    page::StatusState statusState() const;
    // The status line of a board whose player plays nothing.
    static constexpr const char* kStoppedLine = "已停止(板载灯效)";
    // The remembered effect's name without its kind prefix.
    std::optional<std::string> lastName() const;
    // The board's short usage hint, or none.
    std::optional<std::string> unplugHint() const;

  private:
    const Lights& lights_;
};

}  // namespace ovik
