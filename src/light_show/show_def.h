#pragma once

#include <QJsonObject>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ovik {

// A light show: a named, timed list of ambient effects played as one effect,
// consecutive segments joined by a transition. Shows are shared by identity
// between the store, the runs that play them and the effects made of them,
// and never change once handed out: whoever needs a changed show changes a
// clone().
struct ShowDef {
    struct Seg {
        std::string effect;
        double sec = 10;
        bool operator==(const Seg&) const = default;
    };

    std::string name;
    bool builtin = false;
    std::vector<Seg> segs;
    std::vector<std::string> trans;  // transition ids random transitions are drawn from
    double trSec = 1.6;
    bool loop = true;
    bool shuffle = false;
    bool music = false;
    std::optional<double> every;  // one length for every segment
    bool fixed = false;
    std::string trFixed = "fade";

    ShowDef();

    std::shared_ptr<ShowDef> clone() const { return std::make_shared<ShowDef>(*this); }
    // The length of segment i (`every` when set, whatever i is).
    double dur(size_t i) const;
    double total() const;
    // Lengths, transitions and play switches in one text: equal signatures
    // make equal plans.
    std::string planSig() const;
    // Equal JSON texts, names and built-in flags included.
    bool sameContent(const ShowDef& other) const;
};

using ShowPtr = std::shared_ptr<const ShowDef>;

// Limits, the transition table, the generator, the planner, the state at a
// time and the per-key transition mix.
namespace ShowCore {

inline constexpr double minSec = 3, maxSec = 300, stepSec = 0.5, minTr = 0.5, maxTr = 3,
                        defTr = 1.6, bigFrom = 60, bigStep = 5, minEvery = 3, maxEvery = 300,
                        defEvery = 20;
inline constexpr int maxSegs = 40;

struct TransInfo {
    const char* id;
    const char* name;
    const char* desc;
};
extern const std::array<TransInfo, 8> transInfo;

double clampSec(double x);
double clampEvery(double x);
// Seconds as the show's texts write them, with at least one decimal: 20
// is written 20.0.
std::string withDecimal(double v);
double nudge(double v, bool up, double small, double lo, double hi);
int transIndex(const std::string& id);

double clamp(double v, double lo = 0, double hi = 1);
double sm(double a, double b, double x);
double hash(double x, double y = 0);

// SplitMix64.
struct Rng {
    uint64_t s = 0;
    uint64_t next();
    int below(int n);
};

struct Plan {
    std::vector<int> order;
    std::vector<int> tr;
    std::vector<double> starts;
    std::vector<double> trLen;
    double total = 0;
    double inOff = 0;
};

struct At {
    int a = -1;
    double ta = 0;
    int b = -1;
    double tb = 0;
    double p = 0;
    int tr = -1;
    int pos = -1;
    bool operator==(const At&) const = default;
};

struct Geo {
    double x0 = 0, x1 = 1, y0 = 0, y1 = 1, W = 1, H = 1, cx = 0.5;
};

std::vector<int> enabled(const ShowDef& d);
int pick(const std::vector<int>& list, Rng& rng, int avoid);
Plan makePlan(const ShowDef& d, Rng& rng, int prevTr, int prevLast, double inOff);
At state(const ShowDef& d, const Plan& cur, const Plan* next, double t);
// (weight of the incoming effect, white glow floor) for one key.
std::pair<double, double> trans(int tr, double p, double x, double y, double seed, const Geo& g);

// JSON of one show, the store document and their readers.
QJsonObject obj(const ShowDef& d);
std::shared_ptr<ShowDef> parse(const QJsonObject& o);
std::string toJSON(const std::vector<ShowPtr>& shows);
std::vector<ShowPtr> fromJSON(const std::optional<std::string>& text);
// Whether a stored text is a show document at all (an object whose "shows"
// is an array).
bool isDocument(const std::string& text);
// A store document read with what it held: the shows that decode, in order,
// and how many elements of "shows" did not (none read when it is no document).
struct DocRead {
    bool document = false;
    std::vector<ShowPtr> shows;
    int skipped = 0;
};
DocRead readDocument(const std::string& text);
// The bytes one show takes inside the store document that toJSON writes.
size_t objBytes(const ShowDef& d);
// The bytes of the store document of shows taking `sum` bytes in all.
inline size_t docBytes(size_t count, size_t sum) {
    // {"shows":[ ... ],"v":1} and a comma between two shows.
    return 18 + sum + (count > 0 ? count - 1 : 0);
}
std::string clean(const std::optional<std::string>& name);
std::vector<ShowPtr> builtins();

}  // namespace ShowCore

}  // namespace ovik
