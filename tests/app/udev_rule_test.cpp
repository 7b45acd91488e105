#include <gtest/gtest.h>
#include <stdio.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "app/board_list.h"
#include "drivers/k99/k99_proto.h"
#include "drivers/logitech/hidpp_link.h"
#include "udev_ids.h"

namespace ovik {
namespace {

constexpr const char* kRegenerate =
    "; the committed packaging/70-ovik-hidraw.rules is out of date: run scripts/gen_udev_rule.sh "
    "and commit its output";

std::string committedRule() {
    std::ifstream in(OVIK_UDEV_RULE, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// What the generator prints, run as scripts/gen_udev_rule.sh runs it: in a
// process of its own, since some lookups happen only once per process.
const std::string& generatedRule() {
    static const std::string text = [] {
        std::string out;
        const std::string command = std::string("'") + OVIK_UDEV_TOOL + "'";
        FILE* pipe = ::popen(command.c_str(), "r");
        if (pipe == nullptr) return out;
        char buf[4096];
        size_t n = 0;
        while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
        if (::pclose(pipe) != 0) out.clear();
        return out;
    }();
    return text;
}

// The two grants of the key remapping, exactly as they must stand.
const std::set<std::string>& keyRemapLines() {
    static const std::set<std::string> lines = {
        R"(SUBSYSTEM=="input", KERNEL=="event*", ENV{ID_INPUT_KEYBOARD}=="1", TAG+="uaccess")",
        R"(SUBSYSTEM=="misc", KERNEL=="uinput", OPTIONS+="static_node=uinput", TAG+="uaccess")",
    };
    return lines;
}

// The (vendor, product) pairs a rule grants; product -1 for a whole vendor.
// Every line that grants access must name a vendor: a grant without one
// would open every USB HID device to the seat.
std::set<std::pair<int, int>> grants(const std::string& text) {
    std::set<std::pair<int, int>> out;
    static const std::regex vendorRe(R"re(ATTRS\{idVendor\}=="([0-9a-f]{4})")re");
    static const std::regex productRe(R"re(ATTRS\{idProduct\}=="([0-9a-f]{4})")re");
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#') continue;
        if (line.find("uaccess") == std::string::npos) continue;
        EXPECT_EQ(line.find("MODE"), std::string::npos) << "access beyond the seat: " << line;
        EXPECT_EQ(line.find("GROUP"), std::string::npos) << "access beyond the seat: " << line;
        if (line.find(R"(SUBSYSTEM=="hidraw")") == std::string::npos) {
            // Beyond hidraw only what the key remapping needs: keyboards'
            // event nodes and uinput.
            EXPECT_TRUE(keyRemapLines().contains(line)) << "unexpected grant: " << line;
            continue;
        }
        std::smatch v, p;
        EXPECT_TRUE(std::regex_search(line, v, vendorRe)) << "grant without a vendor: " << line;
        if (!std::regex_search(line, v, vendorRe)) continue;
        EXPECT_NE(line.find(R"(SUBSYSTEM=="hidraw")"), std::string::npos) << line;
        const int vendor = std::stoi(v[1].str(), nullptr, 16);
        const int product = std::regex_search(line, p, productRe) ? std::stoi(p[1].str(), nullptr, 16) : -1;
        out.insert({vendor, product});
    }
    return out;
}

TEST(UdevRuleTest, CommittedRuleGrantsEveryCatalogueBoardAndNothingWholesale) {
    const std::string text = committedRule();
    ASSERT_FALSE(text.empty()) << "cannot read " << OVIK_UDEV_RULE << kRegenerate;
    const auto granted = grants(text);
    for (const auto& board : lightBoards()) {
        const bool whole = granted.contains({board->vid, -1});
        // pid 0: the board is any product of its vendor, so only a grant of
        // the whole vendor covers it.
        const bool covered = board->pid == 0 ? whole : whole || granted.contains({board->vid, board->pid});
        char id[16];
        std::snprintf(id, sizeof id, "%04x:%04x", board->vid, board->pid);
        EXPECT_TRUE(covered) << board->id << " (" << id << ") has no grant" << kRegenerate;
    }
}

// Each grant of a rule with the comment above it: who opens that device.
std::map<std::pair<int, int>, std::string> grantUsers(const std::string& text) {
    std::map<std::pair<int, int>, std::string> out;
    std::istringstream lines(text);
    std::string line;
    std::string comment;
    while (std::getline(lines, line)) {
        if (line.starts_with("# ")) {
            comment = line.substr(2);
            continue;
        }
        if (line.find(R"(SUBSYSTEM=="hidraw")") == std::string::npos) continue;
        for (const auto& grant : grants(line)) out.emplace(grant, comment);
    }
    return out;
}

std::string describeGrant(const std::pair<int, int>& grant) {
    char id[16];
    if (grant.second < 0) {
        std::snprintf(id, sizeof id, "%04x:*", grant.first);
    } else {
        std::snprintf(id, sizeof id, "%04x:%04x", grant.first, grant.second);
    }
    return id;
}

TEST(UdevRuleTest, CommittedRuleIsWhatTheGeneratorWrites) {
    ASSERT_FALSE(generatedRule().empty()) << "the generator " << OVIK_UDEV_TOOL << " failed";
    // A board, receiver or second interface the families look up now and the
    // committed file leaves out, named with what opens it; and the reverse.
    const auto wanted = grantUsers(generatedRule());
    const auto committed = grantUsers(committedRule());
    for (const auto& [grant, users] : wanted) {
        EXPECT_TRUE(committed.contains(grant))
            << "the committed rule has no grant for " << describeGrant(grant) << " (" << users << ")"
            << kRegenerate;
    }
    for (const auto& [grant, users] : committed) {
        EXPECT_TRUE(wanted.contains(grant)) << "the committed rule grants " << describeGrant(grant)
                                            << " (" << users << "), which nothing opens now"
                                            << kRegenerate;
    }
    EXPECT_EQ(committedRule(), generatedRule()) << kRegenerate;
}

TEST(UdevRuleTest, DevicesFoundAtRunTimeAreGrantedToo) {
    ASSERT_FALSE(generatedRule().empty()) << "the generator " << OVIK_UDEV_TOOL << " failed";
    const auto granted = grants(generatedRule());
    // The receiver a wireless keyboard is reached through: looked up by the
    // link, named by no catalogue entry.
    const bool receiver = granted.contains({Mchose::vid, Mchose::pid}) || granted.contains({Mchose::vid, -1});
    EXPECT_TRUE(receiver);
    // The battery reader takes any receiver of its vendor.
    EXPECT_TRUE(granted.contains({Hidpp::kVendor, -1}));
}

TEST(UdevRuleTest, TheKeyRemappingGetsKeyboardsAndUinputForTheSeatOnly) {
    const std::string text = committedRule();
    (void)grants(text);  // every grant line is checked there
    for (const std::string& line : keyRemapLines()) {
        EXPECT_NE(text.find("\n" + line + "\n"), std::string::npos) << line << kRegenerate;
    }
}

TEST(UdevRuleTest, AWholeVendorSaysSoAndSwallowsItsProducts) {
    const std::string text = udev::ruleText({
        udev::UsbId{0x0C45, 0x8006, {"one"}},
        udev::UsbId{0x3837, std::nullopt, {"two"}},
    });
    const auto granted = grants(text);
    EXPECT_EQ(granted, (std::set<std::pair<int, int>>{{0x0C45, 0x8006}, {0x3837, -1}}));
    EXPECT_NE(text.find("# Any product of vendor 3837"), std::string::npos);
    EXPECT_EQ(text.find("# Any product of vendor 0c45"), std::string::npos);
}

}  // namespace
}  // namespace ovik
