// The Logitech catalogue entries: their rows, places in the board list,
// presence, links, simulated stand-ins, and the single-colour path the G610
// boards take through the player and the lights pages' effect filter.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include "app/board_list.h"
#include "drivers/aula/aula_catalog.h"
#include "drivers/feature/258a_catalog.h"
#include "drivers/g5/g5_catalog.h"
#include "drivers/logitech/g610_link.h"
#include "drivers/logitech/g610_proto.h"
#include "drivers/logitech/g813_link.h"
#include "drivers/logitech/g813_proto.h"
#include "drivers/logitech/logitech_catalog.h"
#include "drivers/logitech/sim/sim_logitech.h"
#include "effects/render_context.h"
#include "platform/threads/clock.h"
#include "platform/hid/sim_hid.h"
#include "platform/files/settings.h"
#include "platform/session/will_terminate.h"
#include "player/frame_shaping.h"
#include "player/mono_filter.h"
#include "sim/sim_board.h"

namespace ovik {
namespace {

using BoardRef = std::shared_ptr<const Board>;
using platform::ScopedHidService;
using platform::SimHid;

// Checks catalogue entries against a small table and then follows them through real use. The tests
// walk the table's rows, fetch each board afresh through its function, and compare its fields, its
// place in the list, its presence and its links. Simulated keyboards sit behind a HID service that
// is swapped in for one scope, so presence and sent frames can be observed without hardware. The
// last two tests cover boards that show brightness but no hue: what the colour shaping leaves
// alone, and which effects get hidden for them.
struct Row {
    std::function<BoardRef()> board;
    const char* id;
    const char* title;
    int vid, pid;
    const char* prefix;
    int64_t leds;
    bool mono;
    const KeySlots& (*keys)();
};

// The table is built once and shared by the tests. Boards are held as functions, not as pointers,
// so each use goes through the catalogue again, which lets the tests check that repeated calls
// return the same object.
const std::vector<Row>& rows() {
    static const std::vector<Row> r = {
        {[] { return catalog::g813(); }, "g813", "G813", 0x046D, 0xC33F, "lights.g813.", 128, false,
         G813::keys},
        {[] { return catalog::g610()[0]; }, "g610", "G610", 0x046D, 0xC333, "lights.g610.", 114,
         true, G610::keys},
        {[] { return catalog::g610()[1]; }, "g610r", "G610", 0x046D, 0xC338, "lights.g610.", 114,
         true, G610::keys},
    };
    return r;
}

TEST(LogitechCatalogue, EntriesAsTabled) {
    ASSERT_EQ(catalog::g610().size(), 2u);
    for (const Row& r : rows()) {
        const BoardRef b = r.board();
        SCOPED_TRACE(r.id);
        EXPECT_EQ(b->id, r.id);
        EXPECT_EQ(b->title, r.title);
        EXPECT_EQ(b->vid, r.vid);
        EXPECT_EQ(b->pid, r.pid);
        EXPECT_EQ(b->nkroID, -1);
        EXPECT_EQ(b->prefix, r.prefix);
        EXPECT_EQ(b->leds, r.leds);
        EXPECT_EQ(b->mono, r.mono);
        EXPECT_EQ(b->baseKeys, r.keys());
        EXPECT_FALSE(b->product.has_value());
        EXPECT_FALSE(b->side.has_value());
        // Compares addresses, not contents: a second fetch must return the very same board, so
        // code may hold on to an entry and compare entries by pointer.
        EXPECT_EQ(r.board().get(), b.get()) << "built once";
    }
    // The two G610 ids are one keyboard with one set of settings.
    EXPECT_TRUE(catalog::g610()[0]->sameKeyboard(*catalog::g610()[1]));
    EXPECT_FALSE(catalog::g813()->sameKeyboard(*catalog::g610()[0]));
}

TEST(LogitechCatalogue, EachCallMakesANewLinkForItsProduct) {
    // Links are the opposite of boards: each call must give a separate object, since a link
    // carries the state of one connection.
    const auto a = catalog::g813()->makeLink(), b = catalog::g813()->makeLink();
    EXPECT_NE(a, b);
    EXPECT_NE(dynamic_cast<G813Link*>(a.get()), nullptr);
    for (size_t i = 0; i < 2; ++i) {
        const auto link = catalog::g610()[i]->makeLink();
        const auto* g = dynamic_cast<G610Link*>(link.get());
        ASSERT_NE(g, nullptr);
        // Both entries yield the same link class, so the product id inside is the only thing that
        // tells which keyboard the link will open.
        EXPECT_EQ(g->pid(), catalog::g610()[i]->pid);
        EXPECT_DOUBLE_EQ(link->frameInterval(), 0.03);
    }
}

TEST(LogitechCatalogue, PlacesInTheBoardList) {
    const auto boards = lightBoards();
    const auto at = [&](const std::string& id) {
        const auto it = std::find_if(boards.begin(), boards.end(),
                                     [&](const BoardRef& b) { return b->id == id; });
        // The lambda returns a value, so a fatal ASSERT cannot be used here. An id that is not
        // found is reported and then yields the list's size, which reads as a place after the last
        // board.
        EXPECT_NE(it, boards.end()) << id;
        return it - boards.begin();
    };
    // Between the SG75 and the B75; the boards of other families that the
    // catalogue puts between them may stand there too.
    EXPECT_GT(at("g813"), at(catalog::sg75()->id));
    EXPECT_LT(at("g813"), at(catalog::b75()->id));
    // The G610 list opens the groups that follow the single boards.
    EXPECT_GT(at("g610"), at(catalog::sunny75()->id));
    EXPECT_EQ(at("g610r"), at("g610") + 1);
    for (const BoardRef& b : catalog::f87v2()) EXPECT_LT(at("g610r"), at(b->id));
}

TEST(LogitechCatalogue, PresenceFollowsTheKeyboardsPluggedIn) {
    auto hid = SimHid::create();
    ScopedHidService use(hid);
    // With no keyboard simulated yet, every entry must be absent; this also shows that the scoped
    // service has replaced the real one.
    for (const Row& r : rows()) EXPECT_FALSE(r.board()->isPresent()) << r.id;
    sim::SimG813 g813(*hid);
    sim::SimG610Profile other;
    other.pid = 0xC338;
    sim::SimG610 g610r(*hid, other);
    EXPECT_TRUE(catalog::g813()->isPresent());
    EXPECT_FALSE(catalog::g610()[0]->isPresent());
    EXPECT_TRUE(catalog::g610()[1]->isPresent());
    // The simulated G813 has two HID devices, and both are pulled before absence is expected. The
    // board object is the same one as before, so presence has to be looked up at each call and not
    // remembered.
    g813.device()->unplug();
    g813.keyboard()->unplug();
    EXPECT_FALSE(catalog::g813()->isPresent());
}

// Every Logitech id has a simulated keyboard that the catalogue's own link
// lights and hands back.
TEST(LogitechCatalogue, SimulatedStandInsShowWhatTheLinksSend) {
    // The quit state is shared by the whole process, so it is reset before the links are used and
    // again at the end for the tests that follow.
    platform::WillTerminate::resetForTesting();
    for (const Row& r : rows()) {
        SCOPED_TRACE(r.id);
        auto hid = SimHid::create();
        ScopedHidService use(hid);
        const sim::SimFamily* family = nullptr;
        for (const auto& f : sim::simFamilies()) {
            if (std::count(f.boardIds.begin(), f.boardIds.end(), r.id) > 0) family = &f;
        }
        ASSERT_NE(family, nullptr);
        // A family must refuse an id that is not its own by returning null, without simulating a
        // keyboard.
        EXPECT_EQ(family->make(*hid, "k99"), nullptr);
        const auto kb = family->make(*hid, r.id);
        ASSERT_NE(kb, nullptr);

        const BoardRef board = r.board();
        ASSERT_TRUE(board->isPresent());
        const auto link = board->makeLink();
        Frame f(kFrameBytes);
        // The three bytes of a key always differ, for example 3, 8, 13 for slot 0 and 18, 23, 28
        // for slot 1, so swapped channels or shifted slots would show in the comparison.
        for (size_t i = 0; i < f.size(); ++i) f[i] = uint8_t(i * 5 + 3);
        link->send(f);
        if (auto* g = dynamic_cast<G813Link*>(link.get())) {
            // This link sends in the background, so the keyboard's record is complete only once
            // the link is idle. The other link fails the cast and is not waited for.
            ASSERT_TRUE(g->waitIdle());
        }
        EXPECT_EQ(kb->frames(), 1);
        EXPECT_FALSE(kb->handedBack());
        const auto shown = kb->slotColors(114);
        if (board->mono) {
            const Frame levels = G610::mono(f);
            // Only slots that carry a key are compared here, because this board has fewer keys
            // than LEDs.
            for (const KeySlot& k : board->keys) {
                const size_t at = size_t(k.slot) * 3;
                EXPECT_EQ(Frame(shown.begin() + at, shown.begin() + at + 3),
                          Frame(levels.begin() + at, levels.begin() + at + 3))
                    << k.name;
            }
        } else {
            EXPECT_EQ(shown, Frame(f.begin(), f.begin() + 114 * 3));
        }
        link->release();
        if (auto* g = dynamic_cast<G813Link*>(link.get())) {
            ASSERT_TRUE(g->waitIdle());
        }
        // Release has to give the lighting back to the keyboard, and for the background link that
        // too is only visible after the second wait.
        EXPECT_TRUE(kb->handedBack());
    }
    platform::WillTerminate::resetForTesting();
}

// --- the single-colour path ------------------------------------------------------

TEST(LogitechCatalogue, SingleColourBoardsKeepTheirColoursThroughSaturation) {
    // Saturation would grey a colour that a white key shows by its brightness.
    for (const Row& r : rows()) {
        Frame f = {200, 40, 10, 0, 0, 255};
        const Frame before = f;
        // Runs with saturation 0. On a colour board the first key's 200, 40, 10 turns grey, so its
        // channels become equal; on a single-colour board the frame must come back byte for byte.
        shaping::look(f, 1.0, 0.0, r.board()->mono);
        if (r.mono) {
            EXPECT_EQ(f, before) << r.id;
        } else {
            EXPECT_NE(f, before) << r.id;
            EXPECT_EQ(f[0], f[1]);
        }
    }
}

TEST(LogitechCatalogue, G610ListsOnlyEffectsThatShowInWhite) {
    std::vector<ReactiveEffect> catalogue;
    std::map<std::string, size_t> keyCounts;
    std::set<std::string> prefixes;
    const auto add = [&](const std::string& name, std::function<uint8_t(int64_t slot)> level,
                         bool hueOnly) {
        ReactiveEffect e;
        e.name = name;
        e.ambient = true;
        // The name, level and mode are captured by value because the render function outlives this
        // call of add, while the two records are captured by reference so the test can read them
        // afterwards.
        e.render = [&, name, level, hueOnly](double, const Presses&, const HeldSlots&, double,
                                             const KeySlots& keys) {
            keyCounts[name] = keys.size();
            prefixes.insert(RenderContext::optPrefix().value_or("<none>"));
            Frame out(kFrameBytes, 0);
            for (const KeySlot& k : keys) {
                const size_t at = size_t(k.slot) * 3;
                if (hueOnly) {
                    // Red and blue keys: one white level on a G610.
                    out[at + ((k.slot % 2) ? 0 : 2)] = 255;
                } else {
                    // The hue-only effect passes no level function, and calling an empty
                    // std::function throws, so this branch must stay closed to it.
                    out[at] = out[at + 1] = out[at + 2] = level(k.slot);
                }
            }
            return out;
        };
        catalogue.push_back(std::move(e));
    };
    add("色相轮", nullptr, true);
    add(
        "黑白格", [](int64_t s) { return uint8_t(s % 2 ? 255 : 0); }, false);

    MonoFilter m;
    std::vector<std::function<void()>> jobs;
    MonoFilter::Hooks h;
    h.version = [] { return "logi"; };
    h.catalogue = [&] { return catalogue; };
    // Background work is collected instead of started, and the main hook runs its function at
    // once. The scoring therefore happens exactly when the test calls the job, and its completion
    // has run by the time that call returns.
    h.background = [&](std::function<void()> job) { jobs.push_back(std::move(job)); };
    h.main = [](std::function<void()> fn) { fn(); };
    m.setHooks(h);
    // Scores are cached per version and catalogue size: start without them.
    platform::settings().remove(m.cacheKey());
    bool done = false;
    const BoardRef g610 = catalog::g610()[1];
    ASSERT_TRUE(g610->mono);
    m.prepare(*g610, {}, [&] { done = true; });
    ASSERT_EQ(jobs.size(), 1u);
    jobs.front()();
    EXPECT_TRUE(done);
    EXPECT_TRUE(m.hidden("色相轮"));
    EXPECT_FALSE(m.hidden("黑白格"));
    EXPECT_EQ(keyCounts["色相轮"], 108u);
    EXPECT_EQ(prefixes, (std::set<std::string>{"lights.g610."}));
    platform::settings().remove(m.cacheKey());
}

}  // namespace
}  // namespace ovik
