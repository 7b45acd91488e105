#pragma once

#include <QVariant>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "boards/board.h"
#include "player/light_player.h"

namespace ovik {

class LightsPage;

// The lights controller of one keyboard model: its player, its remembered
// effect and its status texts. The application makes one for every board of
// the catalogue, connected or not, and keeps them for the life of the process.
// The board's page, its effect lists and commands come with the lights page.
// Main thread.
class Lights {
    struct Key {};

  public:
    // Makes a controller and adds it to all().
    static std::shared_ptr<Lights> make(std::shared_ptr<const Board> board,
                                        LightPlayer::Env env = {});
    Lights(Key, std::shared_ptr<const Board> board, LightPlayer::Env env);
    Lights(const Lights&) = delete;
    Lights& operator=(const Lights&) = delete;

    // Every controller still alive, in the order they were made.
    static std::vector<std::shared_ptr<Lights>> all();

    const std::shared_ptr<const Board> board;
    const std::shared_ptr<LightPlayer> player;

    // Short state for the status menu: the playing effect's name, a paused
    // note, or "板载灯效" when nothing plays.
    std::string menuStatus() const;
    // One line of playback state for the state file.
    std::string statusLine() const;

    // The remembered effect's name (the board's "last" setting without its
    // kind prefix); none when nothing is remembered.
    std::optional<std::string> lastName() const;
    // The board's short usage hint (only by cable, close the maker's driver
    // first, stop before unplugging ...), or none: the tool tip of the
    // board's device tag and of its item in the page's device menu. Asked
    // anew each time, so notes of the moment stay current.
    std::optional<std::string> unplugHint() const;

    // Plays the remembered effect again unless the user stopped the board.
    void resumeLast();
    // Plays the remembered effect again unless something plays.
    void resume();

    // The board's page and calibration window; they come with the lights
    // page and do nothing until then.
    void showPreview();
    void showCalibration();

    // The board's page, built by the first showPreview() and kept.
    std::shared_ptr<LightsPage> page;
    // Writes the board's page as a PNG (the snapshot switch), set up by the
    // SNAP_* variables of the environment.
    void snapshot(const std::string& path);
    // A copy of every stored setting, and putting such a copy back (the
    // snapshot run restores what it changed for the picture).
    using Defaults = std::map<std::string, QVariant>;
    static Defaults keepDefaults();
    static void restoreDefaults(const Defaults& copy);

    // The experimental board that never resumes by itself.
    static constexpr const char* kNoResumeId = "zuohe-zh980-sonix";
    static constexpr const char* kReactivePrefix = "反应式:";
    static constexpr const char* kBarPrefix = "柱状:";
};

}  // namespace ovik
