#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "boards/key_slot.h"
#include "media/game_link.h"
#include "platform/threads/clock.h"
#include "platform/files/settings.h"

namespace ovik::test {

// Clears the game settings for a test and puts nothing back: every test
// starts from the defaults.
struct GameSettings {
    GameSettings() { clear(); }
    ~GameSettings() { clear(); }
    static void clear() {
        for (const std::string& k : platform::settings().keys()) {
            if (k.rfind("game.", 0) == 0) platform::settings().remove(k);
        }
    }
};

// Answers the poller's requests from a script, one answer per request (the
// last one again once the script is used up); absent answers stand for a
// failed connection.
struct ScriptedFetch {
    std::mutex mu;  // guards answers and asked
    std::deque<std::optional<LoLResponse>> answers;
    int asked = 0;

    void push(std::optional<LoLResponse> r) {
        std::lock_guard g(mu);
        answers.push_back(std::move(r));
    }
    LoLFetch fetch() {
        return [this](const std::string&, double) -> std::optional<LoLResponse> {
            std::lock_guard g(mu);
            ++asked;
            if (answers.empty()) return std::nullopt;
            std::optional<LoLResponse> r = answers.front();
            if (answers.size() > 1) answers.pop_front();
            return r;
        };
    }
    int count() {
        std::lock_guard g(mu);
        return asked;
    }
};

// A small layout: F row (F1..F12, slots 20..31), number row (1..0, slots
// 0..9), Q row (slots 40..49, R is 43), A row (A S D, slots 50..52), Z row
// (Z, X at slots 60, 61). Keys 18 x 18 at a 20 pitch.
inline KeySlots gameLayout(bool withNumbers = true, bool withF = true) {
    KeySlots keys;
    auto add = [&keys](int64_t slot, int64_t code, double x, double y) {
        keys.push_back(KeySlot{slot, "k" + std::to_string(slot), code, Rect{x, y, 18, 18}});
    };
    if (withF) {
        for (int i = 0; i < 12; ++i) add(20 + i, 58 + i, 30 + 20 * i, 10);
    }
    // The row of the number keys (with a grave key first).
    add(70, 53, 0, 40);
    for (int i = 0; i < 10; ++i) add(i, withNumbers ? 30 + i : 100 + i, 20 + 20 * i, 40);
    const int64_t q[] = {20, 26, 8, 21, 23, 28, 24, 12, 18, 19};
    for (int i = 0; i < 10; ++i) add(40 + i, q[i], 30 + 20 * i, 70);
    add(50, 4, 35, 100);
    add(51, 22, 55, 100);
    add(52, 7, 75, 100);
    add(60, 29, 45, 130);
    add(61, 27, 65, 130);
    return keys;
}

inline GameState lolState(double hp, std::optional<double> mana = std::nullopt) {
    GameState st;
    st.kind = GameState::Kind::lol;
    st.hp = hp;
    st.mana = mana;
    return st;
}

}  // namespace ovik::test
