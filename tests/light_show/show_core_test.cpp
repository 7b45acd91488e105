// The show record, its limits and steps, the planner, the state at a time,
// the transitions and the show JSON.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <cmath>

#include "light_show/show_def.h"

namespace ovik {
namespace {

using namespace ShowCore;

ShowDef show(std::vector<double> secs) {
    ShowDef d;
    d.name = "测";
    for (size_t i = 0; i < secs.size(); ++i) d.segs.push_back({"fx" + std::to_string(i), secs[i]});
    return d;
}

TEST(ShowLimits, ClampsAndSteps) {
    struct C {
        double in, out;
    };
    for (const C c :
         {C{2.74, 3}, C{7.25, 7.5}, C{7.2, 7}, C{1000, 300}, C{NAN, 10}, C{INFINITY, 10}}) {
        EXPECT_EQ(clampSec(c.in), c.out) << c.in;
    }
    for (const C c : {C{2.5, 3}, C{20.5, 21}, C{-7, 3}, C{1e9, 300}, C{NAN, 20}}) {
        EXPECT_EQ(clampEvery(c.in), c.out) << c.in;
    }
    struct N {
        double v;
        bool up;
        double out;
    };
    for (const N n : {N{59.5, true, 60}, N{60, true, 65}, N{62, true, 65}, N{298, true, 300},
                      N{62, false, 60}, N{65, false, 60}, N{60, false, 59.5}, N{3, false, 3}}) {
        EXPECT_EQ(nudge(n.v, n.up, 0.5, 3, 300), n.out) << n.v << (n.up ? " up" : " down");
    }
    EXPECT_EQ(transIndex("Fade"), -1);
    EXPECT_EQ(transIndex(""), -1);
    EXPECT_EQ(transIndex("spin"), 7);
    EXPECT_EQ(transIndex("SPIN"), -1);
}

TEST(ShowRecord, NewShowDurationsAndSignature) {
    const ShowDef fresh;
    EXPECT_EQ(fresh.trans, (std::vector<std::string>{"fade", "wipe", "iris", "dissolve", "ripple",
                                                     "flash", "blinds", "spin"}));
    ShowDef d = show({10, 10});
    d.trans = {"fade", "wipe"};
    EXPECT_EQ(d.planSig(), "10.000,10.000|fade,wipe|1.600|truefalse|falsefade");
    ShowDef e = d;
    e.segs[0].effect = "other";
    EXPECT_EQ(e.planSig(), d.planSig());
    e.segs[0].sec = 11;
    EXPECT_NE(e.planSig(), d.planSig());
    e = d;
    e.shuffle = true;
    EXPECT_NE(e.planSig(), d.planSig());

    ShowDef u = show({5, 7, 9});
    u.every = 20;
    EXPECT_EQ(u.dur(99), 20);
    EXPECT_EQ(u.total(), 60);
    EXPECT_EQ(ShowDef().total(), 0);

    ShowDef n = d;
    n.name = "别的";
    EXPECT_FALSE(n.sameContent(d));
    EXPECT_TRUE(d.clone()->sameContent(d));
}

TEST(ShowGenerator, SplitMixAndBelow) {
    Rng r{0};
    EXPECT_EQ(r.next(), 0xE220A8397B1DCDAFULL);  // SplitMix64 from state 0
    Rng a{5};
    EXPECT_EQ(a.below(1), 0);
    EXPECT_EQ(a.below(0), 0);
    EXPECT_EQ(a.s, 5u);
    Rng b{5}, c{5};
    (void)b.below(5);
    (void)c.next();
    EXPECT_EQ(b.s, c.s);
}

TEST(ShowPlanner, LengthsTransitionsAndStarts) {
    ShowDef d = show({10, 3});
    Rng rng{1};
    const Plan p = makePlan(d, rng, -1, -1, 0);
    EXPECT_EQ(p.order, (std::vector<int>{0, 1}));
    EXPECT_EQ(p.trLen, (std::vector<double>{1.6, 1.5}));
    EXPECT_EQ(p.starts, (std::vector<double>{0, 10}));
    EXPECT_EQ(p.total, 13);
    d.every = 20;
    const Plan q = makePlan(d, rng, -1, -1, 0);
    EXPECT_EQ(q.trLen, (std::vector<double>{1.6, 1.6}));
    EXPECT_EQ(q.total, 40);

    ShowDef one = show({10, 10, 10, 10});
    one.trans = {"blinds"};
    Rng r2{9};
    EXPECT_EQ(makePlan(one, r2, -1, -1, 0).tr, (std::vector<int>{6, 6, 6, 6}));
    one.trans = {"iris", "wipe"};
    const Plan alt = makePlan(one, r2, 2, -1, 0);
    EXPECT_EQ(alt.tr, (std::vector<int>{1, 2, 1, 2}));
    one.fixed = true;
    one.trFixed = "spin";
    EXPECT_EQ(makePlan(one, r2, -1, -1, 0).tr, (std::vector<int>{7, 7, 7, 7}));
    one.trFixed = "nope";
    EXPECT_EQ(enabled(one), std::vector<int>{0});
}

TEST(ShowPlanner, ShuffledCycleNeverRepeatsTheLastSegment) {
    ShowDef d = show({5, 5, 5, 5, 5});
    d.shuffle = true;
    Rng rng{42};
    int prevLast = -1, prevTr = -1;
    for (int cycle = 0; cycle < 200; ++cycle) {
        const Plan p = makePlan(d, rng, prevTr, prevLast, 1.6);
        EXPECT_NE(p.order[0], prevLast);
        EXPECT_NE(p.tr[0], prevTr);
        for (size_t i = 1; i < p.tr.size(); ++i) EXPECT_NE(p.tr[i], p.tr[i - 1]);
        prevLast = p.order.back();
        prevTr = p.tr.back();
    }
    // The same seed gives the same plans.
    Rng x{77}, y{77};
    EXPECT_EQ(makePlan(d, x, -1, -1, 0).order, makePlan(d, y, -1, -1, 0).order);
}

TEST(ShowState, TransitionWindow) {
    ShowDef d = show({10, 10});
    Rng rng{3};
    const Plan p = makePlan(d, rng, -1, -1, 0);
    const At mid = state(d, p, nullptr, p.starts[1] - p.trLen[0] / 2);
    EXPECT_EQ(mid.b, p.order[1]);
    EXPECT_NEAR(mid.p, 0.5, 1e-12);
    EXPECT_EQ(mid.tr, p.tr[0]);
    const At at = state(d, p, nullptr, p.starts[1]);
    EXPECT_EQ(at.a, p.order[1]);
    EXPECT_EQ(at.b, -1);
    EXPECT_DOUBLE_EQ(at.ta, p.trLen[0]);
    EXPECT_EQ(state(d, p, nullptr, -5), state(d, p, nullptr, 0));
    EXPECT_EQ(state(d, Plan{}, nullptr, 3), At{});

    // A looping single segment blends into itself; a non-looping show does not.
    ShowDef one = show({10});
    const Plan q = makePlan(one, rng, -1, -1, 0);
    EXPECT_EQ(state(one, q, nullptr, 9.5).b, 0);
    one.loop = false;
    const At past = state(one, q, nullptr, 25);
    EXPECT_EQ(past.a, 0);
    EXPECT_EQ(past.b, -1);
    EXPECT_DOUBLE_EQ(past.ta, 25);
}

TEST(ShowTransitions, KnownPoints) {
    const Geo g{0, 20, 0, 6, 20, 6, 10};
    for (double x : {0.0, 7.0, 19.0}) {
        EXPECT_DOUBLE_EQ(trans(0, 0.5, x, 3, 1, g).first, 0.5);
        const auto f = trans(5, 0.42, x, 3, 1, g);
        EXPECT_EQ(f.first, 1);
        EXPECT_NEAR(f.second, 0.9, 1e-12);
    }
    for (int seed = 0; seed < 50; ++seed) EXPECT_EQ(trans(3, 0, 5, 3, seed, g).first, 0);
    // Every transition starts wholly outgoing and ends wholly incoming.
    for (int tr = 0; tr < 8; ++tr) {
        for (double x : {0.5, 10.0, 19.5}) {
            for (double y : {0.5, 5.5}) {
                const auto s = trans(tr, 0, x, y, 3, g), e = trans(tr, 1, x, y, 3, g);
                EXPECT_NEAR(s.first, 0, 1e-9) << tr;
                EXPECT_NEAR(e.first, 1, 1e-9) << tr;
            }
        }
    }
    // The wipe passes the left edge before the right one.
    EXPECT_GT(trans(1, 0.4, 1, 3, 0, g).first, trans(1, 0.4, 19, 3, 0, g).first);
}

QJsonObject parsed(const char* text) {
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

TEST(ShowJson, ReaderRulesTable) {
    const auto d =
        parse(parsed(R"({"name": " 夜\t景", "segs": [["流星破晓", 7.3], ["", 5], ["极光"],
        ["海浪", "x"], ["冰晶", 1000]], "tr": 0.2, "every": 2.4,
        "trans": ["spin", "spin", "nope", "fade"], "trFixed": "zoom", "trMode": "FIXED",
        "kind": "music", "loop": 0})"));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->name, "夜景");
    EXPECT_EQ(d->segs, (std::vector<ShowDef::Seg>{{"流星破晓", 7.5}, {"海浪", 10}, {"冰晶", 300}}));
    EXPECT_EQ(d->trSec, 0.5);
    EXPECT_EQ(d->every, 3);
    EXPECT_EQ(d->trans, (std::vector<std::string>{"spin", "fade"}));
    EXPECT_EQ(d->trFixed, "fade");
    EXPECT_FALSE(d->fixed);
    EXPECT_TRUE(d->music);
    EXPECT_TRUE(d->loop);

    struct C {
        const char* text;
        double tr;
        std::optional<double> every;
    };
    for (const C c : {C{R"({"segs": [["a", 5]], "tr": 1.234, "every": 17.5})", 1.23, 18},
                      C{R"({"segs": [["a", 5]], "tr": "1", "every": null})", 1.6, std::nullopt}}) {
        const auto x = parse(parsed(c.text));
        ASSERT_TRUE(x);
        EXPECT_EQ(x->trSec, c.tr) << c.text;
        EXPECT_EQ(x->every, c.every) << c.text;
        EXPECT_EQ(x->trans.size(), 8u);
    }
    for (const char* refused : {"{}", R"({"segs": []})", R"({"segs": [["", 5], [3, 4]]})"}) {
        EXPECT_FALSE(parse(parsed(refused))) << refused;
    }
    QJsonArray many;
    for (int i = 0; i < 45; ++i) many.append(QJsonArray{"a", 5});
    EXPECT_EQ(parse(QJsonObject{{"segs", many}})->segs.size(), 40u);
    // A long name with a blank in front and a tab inside.
    std::string longName = " ";
    for (int i = 0; i < 25; ++i) longName += "灯\t光";
    const auto l = parse(QJsonObject{{"name", QString::fromStdString(longName)}, {"segs", many}});
    std::string expect;
    for (int i = 0; i < 20; ++i) expect += "灯光";
    EXPECT_EQ(l->name, expect);
}

// A show is found by its name (zoned effects and presets refer to it), so
// the name a reload gives must be the name that was saved, even when the cut
// at forty characters ends in spaces.
TEST(ShowJson, CleanedNamesSurviveAReload) {
    for (const std::string& raw :
         {std::string(30, 't') + std::string(20, ' ') + "尾", "夜" + std::string(45, ' ') + "景"}) {
        const std::string once = clean(raw);
        EXPECT_EQ(clean(once), once) << raw;
        ShowDef d;
        d.name = once;
        d.segs = {{"流星破晓", 10}};
        const auto back = fromJSON(toJSON({std::make_shared<const ShowDef>(d)}));
        ASSERT_EQ(back.size(), 1u);
        EXPECT_EQ(back[0]->name, once);
    }
}

TEST(ShowJson, DocumentRoundTripAndDamage) {
    ShowDef d = show({10, 7.5});
    d.every = 20;
    d.fixed = true;
    d.trFixed = "wipe";
    d.trSec = 2.2;
    const std::string text = toJSON({d.clone()});
    EXPECT_EQ(text.find('\n'), std::string::npos);
    const auto back = fromJSON(text);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_TRUE(back[0]->sameContent(d));

    for (const char* bad : {"", "nope", "[]", "{\"shows\": 1}", "{\"v\": 7}"}) {
        EXPECT_TRUE(fromJSON(std::string(bad)).empty()) << bad;
    }
    EXPECT_EQ(fromJSON(std::string(R"({"v": 7, "shows": [1, {"segs": [["a", 3]]}, {}]})")).size(),
              1u);
    EXPECT_TRUE(fromJSON(std::nullopt).empty());
}

TEST(ShowJson, NineBuiltins) {
    const auto b = builtins();
    ASSERT_EQ(b.size(), 9u);
    EXPECT_EQ(b[0]->name, "星河漫游");
    EXPECT_TRUE(b[2]->music);
    EXPECT_EQ(b[3]->trFixed, "ripple");
    EXPECT_EQ(b[3]->trSec, 2.2);
    EXPECT_TRUE(b[8]->fixed);
    for (const auto& s : b) EXPECT_TRUE(s->builtin);
    EXPECT_NE(builtins()[0], b[0]);  // new objects each call
}

}  // namespace
}  // namespace ovik
