#pragma once

#include <array>
#include <optional>
#include <string>
#include <variant>

namespace ovik {

// One moment of a game as the game layer draws it.
struct GameState {
    enum class Kind { lol, cs2 };
    struct Respawn {
        double left = 0;   // seconds left at `at`
        double total = 0;  // the countdown's full length, for the bar
        double at = 0;     // wall-clock time of `left`
        bool operator==(const Respawn&) const = default;
    };

    Kind kind = Kind::lol;
    std::optional<double> hp;    // health 0..1
    std::optional<double> mana;  // resource 0..1
    std::optional<double> ammo;  // magazine 0..1
    bool ammoEmpty = false;      // reload prompt
    double flashed = 0;          // flash-blindness 0..1
    bool burning = false;
    bool dead = false;
    std::optional<Respawn> respawn;
    std::optional<double> bombLeft;  // seconds on a planted bomb (40 is a full bar)
    std::optional<double> money;     // 0..1 (buy phase)

    bool operator==(const GameState&) const = default;
};

// One momentary event of a game, drawn for a short while after `t`.
struct GameBurst {
    // A ring running outward from the keyboard's centre.
    struct Ring {
        double size = 1;
        bool gold = false;
        bool operator==(const Ring&) const = default;
    };
    // A whole-board flash of a colour (channels 0..255) for `dur` seconds.
    struct Flash {
        double r = 0, g = 0, b = 0, dur = 1;
        bool operator==(const Flash&) const = default;
    };
    // A bomb's shock wave.
    struct Shock {
        bool operator==(const Shock&) const = default;
    };
    using Kind = std::variant<Ring, Flash, Shock>;

    double t = 0;
    Kind kind;
    bool operator==(const GameBurst&) const = default;
};

// One switchable effect of the game layer; the raw value is the suffix of
// its settings key "game.fx." + raw.
enum class GameFx { hp, death, mana, kill, dragon, flash, ammo, fire, bomb, money };

inline constexpr std::array<GameFx, 10> kGameFxAll = {
    GameFx::hp,    GameFx::death, GameFx::mana, GameFx::kill, GameFx::dragon,
    GameFx::flash, GameFx::ammo,  GameFx::fire, GameFx::bomb, GameFx::money};
// The effects the lol kind produces; the others belong to cs2.
inline constexpr std::array<GameFx, 5> kGameFxLol = {GameFx::hp, GameFx::death, GameFx::mana,
                                                     GameFx::kill, GameFx::dragon};

const char* gameFxRaw(GameFx fx);
// Absent for anything but the ten raw values.
std::optional<GameFx> gameFxFromRaw(const std::string& raw);
// The game panel's texts.
const char* gameFxTitle(GameFx fx);
const char* gameFxDetail(GameFx fx);

// A set of GameFx as bits.
class GameFxSet {
  public:
    static GameFxSet all();
    bool has(GameFx fx) const { return (bits_ >> int(fx)) & 1u; }
    void add(GameFx fx) { bits_ |= 1u << int(fx); }
    bool operator==(const GameFxSet&) const = default;

  private:
    unsigned bits_ = 0;
};

}  // namespace ovik
