/*
 * Turns a list of keyboard reports into lines of text under an OwedHandBack key, and later reads
 * that text back and writes the reports to the keyboard. settle() is the one place where stored
 * text reaches a device: it parses, asks the family's test, writes, then clears the key or leaves
 * it. pay(), payFirst() and FirstDebt::pay() wrap it for a take-over, while finishOne() wraps it
 * for the launch after finding and opening the keyboard. The wrappers that take a turn hold it in
 * a local until the writing is over, so the two sides do not write one debt together. pay() and
 * settle() take none and rely on their caller for it.
 */
#include "drivers/common/owed_reports.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "boards/hid_find.h"
#include "log/lights_log.h"
#include "platform/files/settings.h"

namespace ovik::OwedReports {

namespace {

// These marks are part of the stored format and typeOf() reads them back. Changing one makes text
// kept by an earlier run unreadable, and settle() would then set it aside unwritten.
char typeMark(platform::HidReportType t) {
    switch (t) {
        case platform::HidReportType::output: return 'o';
        case platform::HidReportType::feature: return 'f';
        case platform::HidReportType::input: return 'i';
    }
    return '?';
}

std::optional<platform::HidReportType> typeOf(char c) {
    if (c == 'o') return platform::HidReportType::output;
    if (c == 'f') return platform::HidReportType::feature;
    if (c == 'i') return platform::HidReportType::input;
    return std::nullopt;
}

// Upper case only, as putByte() writes it: 'B' gives 11, while 'b' gives -1 and so refuses the
// whole text.
int nibble(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Needs both digits inside the string, so a cut-off pair is refused and not read past the end.
// "3F" gives 3 * 16 + 15 = 63.
std::optional<uint8_t> byteAt(const std::string& s, size_t at) {
    if (at + 2 > s.size()) return std::nullopt;
    const int hi = nibble(s[at]), lo = nibble(s[at + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    return uint8_t(hi * 16 + lo);
}

void putByte(std::string& out, uint8_t b) {
    static constexpr char digits[] = "0123456789ABCDEF";
    out += digits[b >> 4];
    out += digits[b & 15];
}

std::optional<OwedReport> parseLine(const std::string& line) {
    // "o 00 0102..." : a mark, a blank, two digits of id, a blank, the bytes.
    if (line.size() < 6 || line[1] != ' ' || line[4] != ' ') return std::nullopt;
    const auto type = typeOf(line[0]);
    const auto id = byteAt(line, 2);
    if (!type || !id) return std::nullopt;
    // Five characters come before the bytes. "o 00 0102" is 9 long, which leaves 4 digits, so 2
    // bytes; an odd count or no bytes at all is refused.
    const size_t hex = line.size() - 5;
    if (hex % 2 != 0 || hex / 2 == 0 || hex / 2 > kMaxBytes) return std::nullopt;
    OwedReport r{.type = *type, .id = *id, .bytes = {}};
    r.bytes.reserve(hex / 2);
    for (size_t at = 5; at < line.size(); at += 2) {
        const auto b = byteAt(line, at);
        if (!b) return std::nullopt;
        r.bytes.push_back(*b);
    }
    return r;
}

}  // namespace

bool Allowed::operator()(const std::vector<OwedReport>& reports,
                         const platform::HidDeviceInfo& iface) const {
    // Each converting constructor fills just one of the three tests, so the order here decides
    // nothing. With none set, every list passes.
    if (onIface_) return onIface_(reports, iface);
    if (list_) return list_(reports);
    if (!each_) return true;
    return std::all_of(reports.begin(), reports.end(),
                       [this](const OwedReport& r) { return each_(r); });
}

std::optional<std::string> text(const std::vector<OwedReport>& reports) {
    if (reports.size() > kMaxReports) return std::nullopt;
    std::string out;
    for (const OwedReport& r : reports) {
        // The same limits as in parseLine(), so that a debt too long to be read back is refused
        // before it is stored.
        if (r.bytes.empty() || r.bytes.size() > kMaxBytes) return std::nullopt;
        if (!out.empty()) out += '\n';
        out += typeMark(r.type);
        out += ' ';
        putByte(out, r.id);
        out += ' ';
        for (uint8_t b : r.bytes) putByte(out, b);
    }
    return out;
}

std::optional<std::vector<OwedReport>> parse(const std::string& text) {
    std::vector<OwedReport> out;
    if (text.empty()) return out;
    size_t from = 0;
    // The last line ends at text.size(), which puts `from` one past it and ends the loop. With a
    // trailing '\n', `from` equals the size, an empty last line is parsed, and the whole text is
    // refused.
    while (from <= text.size()) {
        const size_t end = std::min(text.find('\n', from), text.size());
        if (out.size() == kMaxReports) return std::nullopt;
        auto r = parseLine(text.substr(from, end - from));
        if (!r) return std::nullopt;
        out.push_back(std::move(*r));
        from = end + 1;
    }
    return out;
}

bool keep(const OwedHandBack& owed, const std::vector<OwedReport>& reports) {
    const auto t = text(reports);
    if (!t) return false;
    owed.keep(*t);
    return true;
}

Settled settle(platform::HidHandle& dev, const OwedHandBack& owed, const Allowed& allowed,
               LinkTime& time, double gap, const Log& log, bool clearPaid) {
    if (!owed.present()) return Settled::nothing;
    const std::optional<std::string> stored = owed.stored();
    const auto reports = stored ? parse(*stored) : std::nullopt;
    // The family's test runs only on a text that parsed, and sees the whole list before the first
    // write, so a refused report later in the list leaves the keyboard untouched.
    const bool ok = reports.has_value() && allowed(*reports, dev.info());
    if (!ok) {
        // A copy of what was there, as it was (text or not), once: the key
        // goes with it. Named before it goes: once cleared, the name may be
        // the board key's again.
        const std::string key = owed.key();
        platform::settings().setValue(key + ".damaged", platform::settings().value(key));
        owed.clear();
        log("上次没交还完的灯光设置看不懂,不写(原文另存为 " + key + ".damaged)");
        return Settled::setAside;
    }
    for (size_t i = 0; i < reports->size(); ++i) {
        const OwedReport& r = (*reports)[i];
        // The debt stays whole on a failure, so the next attempt starts again from the first
        // report, including those that already went out.
        if (dev.setReport(r.type, r.id, r.bytes) != platform::HidResult::ok) {
            log("上次退出没交还完:写回键盘自己的灯光失败,下次再写");
            return Settled::failed;
        }
        // Waits between reports only: three reports at a gap of 0.02 take two waits, 0.04 seconds.
        if (gap > 0 && i + 1 < reports->size()) time.sleep(gap);
    }
    if (clearPaid) owed.clear();
    log("上次退出没交还完:已写回键盘自己的灯光");
    return Settled::paid;
}

bool pay(platform::HidHandle& dev, const OwedHandBack& owed, const Allowed& allowed,
         LinkTime& time, double gap, const Log& log) {
    return settle(dev, owed, allowed, time, gap, log) != Settled::failed;
}

FirstPay payFirst(platform::HidHandle& dev, const OwedHandBack& owed, const Allowed& allowed,
                  LinkTime& time, double gap, const Log& log) {
    // With nothing stored the turn is not taken at all. If the launch clears the key between this
    // look and the turn, settle() looks again, finds nothing, and the answer is still done.
    if (!owed.present()) return FirstPay::done;
    const ExchangeTurns::Turn turn = owed.turn();
    if (!turn) return FirstPay::later;
    return pay(dev, owed, allowed, time, gap, log) ? FirstPay::done : FirstPay::failed;
}

bool FirstDebt::pay(platform::HidHandle* dev, const OwedHandBack& owed, const Allowed& allowed,
                    LinkTime& time, double gap, const Log& log) {
    // Once set, paid_ stays set, so a debt this run stores later is not written back by a later
    // take-over of the same link.
    if (paid_ || !owed.present()) {
        paid_ = true;
        return true;
    }
    const ExchangeTurns::Turn turn = owed.turn();
    if (!turn || dev == nullptr) return false;
    // Qualified, because inside this class plain pay would name the member itself.
    paid_ = OwedReports::pay(*dev, owed, allowed, time, gap, log);
    return paid_;
}

namespace {

// Pays the debt of keyboard `owner` ("" for the board key's debt that names
// none: the first keyboard found takes it, as it did before).
void finishOne(const Launch& l, const std::string& owner, LinkTime& time) {
    // Bound before the turn is asked for, so that the debt looked at and paid is the named
    // keyboard's own.
    const OwedHandBack owed(l.key);
    if (!owner.empty()) owed.bindTo(owner);
    const ExchangeTurns::Turn turn = owed.launchTurn();
    // A take-over has, or had, the turn: the debt is its own.
    if (!turn || !owed.present()) return;
    const auto log = [&](const std::string& line) { LightsLog::write("[" + l.tag + "] " + line); };
    // The family's own look for its keyboard, narrowed to the owing one:
    // another of the model is never written this one's debt.
    std::optional<HidFind::OnlyWhere> only;
    if (!owner.empty()) {
        only.emplace([owner](const platform::HidDeviceInfo& info) {
            return OwedHandBack::deviceName(info) == owner;
        });
    }
    platform::HidHandleRef h;
    // Looks at least once, even when `looks` is 0 or less. The defaults, 4 looks 0.5 apart, wait
    // 1.5 seconds at most; a keyboard found that does not open uses up a look too.
    for (int look = 0; look < std::max(1, l.looks) && !h; ++look) {
        if (look > 0) time.sleep(l.lookGap);
        const platform::HidDeviceRef d = l.find ? l.find() : nullptr;
        h = d ? platform::hidOpen(d) : nullptr;
    }
    // The narrowing is needed only while looking, so it ends before the reports are written, which
    // may take a while.
    only.reset();
    if (!h) {
        log("上次退出没交还完,键盘不在,等连上后再写回它自己的灯光");
        return;
    }
    // The board key's debt that named no keyboard is the one found now.
    if (owner.empty()) owed.bind(h->info());
    (void)pay(*h, owed, l.allowed, time, l.gap, log);
    h->close();
}

}  // namespace

void finishLaunch(const Launch& l, LinkTime& time) {
    // The owners are listed once, before any is paid, and each is then finished on its own: one
    // whose keyboard is absent does not keep the next from being paid.
    for (const std::string& owner : OwedHandBack::owing(l.key)) finishOne(l, owner, time);
}

void finish(const Launch& l) { finishLaunch(l, *LinkTime::system()); }

void atLaunch(Launch launch) {
    // The registered function shares ownership of the settings, so they live as long as it does,
    // past this call.
    auto l = std::make_shared<const Launch>(std::move(launch));
    OwedHandBack::atLaunch(l->key, [l] { finishLaunch(*l, *LinkTime::system()); });
}

}  // namespace ovik::OwedReports
