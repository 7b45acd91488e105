// The link assembly hands a side-bar sampler to links that take one, and to
// no other link.
#include <gtest/gtest.h>

#include <memory>

#include "boards/board.h"
#include "boards/extra_link.h"
#include "boards/link_sinks.h"
#include "boards/side_sampler.h"
#include "calibration_file.h"
#include "platform/files/settings.h"
#include "recording_link.h"

namespace ovik {
namespace {

using platform::settings;

// A driver link with a side slot.
class SideLink : public test::MinimalLink, public SideBarSink {
  public:
    std::shared_ptr<const SideSampler> sampler;
    std::function<bool()> on;
    // Counts the handovers, which tells a link that was never asked from one that was given a null
    // sampler.
    int sets = 0;
    // Each call replaces both the sampler and the callback, so the fields show the latest
    // handover.
    void setSide(std::shared_ptr<const SideSampler> s, std::function<bool()> fn) override {
        sampler = std::move(s);
        on = std::move(fn);
        ++sets;
    }
};

KeySlot key(int64_t slot, const std::string& name, int64_t code) {
    return KeySlot{slot, name, code, Rect{double(slot) * 10, 0, 10, 10}};
}

// The keys cover x 200 to 220 and y 0 to 10. The bar below spans x 0 to 300, so both keys lie
// above it.
const KeySlots kKeys = {key(20, "Space", 44), key(21, "B", 5)};

// Two LEDs under a command other than 0xDD, so the bar obeys the follow switch; a test that needs
// the other kind changes the command.
SideBar plainBar() {
    SideBar b;
    b.cmd = 0xDC;
    b.start = 40;
    b.count = 2;
    b.rect = {0, 20, 300, 10};
    return b;
}

class CalLinkSide : public test::CalibrationFiles {
  protected:
    // Cleared before each test as well as after it, since a tuning left in the shared settings
    // would change the bar a test expects.
    void SetUp() override { clear(); }
    void TearDown() override {
        clear();
        CalibrationFiles::TearDown();
    }
    // Removes the settings that hold for every bar and also resets the remembered firmware
    // sighting. Switches set by prefix are not touched, so each board in these tests has an id,
    // and with it a prefix, of its own.
    static void clear() {
        for (const char* k : {SideBar::countKey, SideBar::cmdKey, SideBar::fwSeenKey}) {
            settings().remove(k);
        }
        SideBar::resetSeenForTesting();
    }

    // A board whose makeLink gives `link` (the same object every call).
    static Board boardWith(const std::string& id, std::shared_ptr<FrameLink> link) {
        // The factory captures the link, so repeated calLink() calls reach one object and its sets
        // adds up.
        return Board(
            id, id, kKeys, 0x1234, 0x5678, -1, "lights." + id + ".", [link] { return link; },
            [] { return true; });
    }
};

TEST_F(CalLinkSide, SideLinkGetsASamplerOfTheTunedBar) {
    auto link = std::make_shared<SideLink>();
    Board b = boardWith("side-tuned", link);
    b.withSide(plainBar());
    // Set after withSide() and still effective: the tuning is read when the link is assembled. The
    // count goes from 2 to 1 and the command from 0xDC to 0xDF.
    settings().set(SideBar::countKey, int64_t{1});
    settings().set(SideBar::cmdKey, int64_t{0xDF});

    const auto got = b.calLink();
    EXPECT_EQ(got, link) << "no calibration: the driver's own link comes back";
    ASSERT_EQ(link->sets, 1);
    ASSERT_NE(link->sampler, nullptr);
    EXPECT_EQ(link->sampler->bar, plainBar().tuned());
    EXPECT_EQ(link->sampler->bar.count, 1);
    EXPECT_EQ(link->sampler->bar.cmd, 0xDF);
    EXPECT_EQ(link->sampler->prefix, b.prefix);
    // Weighed on the board's keys: slots 20 and 21.
    ASSERT_EQ(link->sampler->w.size(), 1u);
    // The sampler has one table of weights for each LED of the tuned bar, here a single one, keyed
    // by the slots of the board's keys.
    for (const auto& [slot, w] : link->sampler->w[0]) EXPECT_TRUE(slot == 20 || slot == 21);

    // Each assembly makes a new sampler.
    b.calLink();
    EXPECT_EQ(link->sets, 2);
}

TEST_F(CalLinkSide, OnCallbackFollowsTheSwitchOfTheBarsKind) {
    auto link = std::make_shared<SideLink>();
    Board plain = boardWith("side-follow", link);
    plain.withSide(plainBar());
    plain.calLink();
    ASSERT_TRUE(link->on);
    // The callback handed over above is kept and asked again after each change, with no new
    // calLink() between.
    SideBar::setFollow(plain.prefix, false);
    EXPECT_FALSE(link->on());
    SideBar::setFollow(plain.prefix, true);
    EXPECT_TRUE(link->on()) << "read anew on every call";

    auto k99Link = std::make_shared<SideLink>();
    Board k99 = boardWith("side-fw", k99Link);
    SideBar fwBar = plainBar();
    // This command makes it a bar run by firmware: the callback then needs both the fw switch and
    // a firmware that has been seen.
    fwBar.cmd = 0xDD;
    k99.withSide(fwBar);
    k99.calLink();
    SideBar::setFw(k99.prefix, true);
    SideBar::setFollow(k99.prefix, true);
    EXPECT_FALSE(k99Link->on()) << "firmware never seen";
    settings().set(SideBar::fwSeenKey, true);
    EXPECT_TRUE(k99Link->on());
    SideBar::setFw(k99.prefix, false);
    // The follow switch is still on here, so only the fw switch can have turned the answer.
    EXPECT_FALSE(k99Link->on()) << "sideFw, not sideFollow";
}

TEST_F(CalLinkSide, OnlyTheDriversOwnLinkIsAsked) {
    // makeLink already wraps the side link: the wrapper is no sink.
    auto inner = std::make_shared<SideLink>();
    // Only the link the factory returns is tested for taking a sampler; a side link inside it is
    // not searched for.
    auto wrapped = std::make_shared<ExtraLink>(inner, ExtraLink::Pairs{{30, 20}});
    Board b = boardWith("side-wrapped", wrapped);
    b.withSide(plainBar());
    EXPECT_EQ(b.calLink(), wrapped);
    EXPECT_EQ(inner->sets, 0);

    // A link of another kind stays as it is.
    auto plainLink = std::make_shared<test::RecordingLink>();
    Board other = boardWith("side-other", plainLink);
    other.withSide(plainBar());
    EXPECT_EQ(other.calLink(), plainLink);

    // No side bar: nothing to hand over.
    auto unused = std::make_shared<SideLink>();
    Board bare = boardWith("side-none", unused);
    bare.calLink();
    EXPECT_EQ(unused->sets, 0);
}

TEST_F(CalLinkSide, CalibrationWrapperStaysOutermost) {
    // The calibration finds Space on LEDs 20 and 22: LED 22 becomes an extra.
    write("side-cal", "{\"board\": \"x\", \"title\": \"X\", \"slots\": {\"20\": 44, \"22\": 44}}");
    auto link = std::make_shared<SideLink>();
    Board b = boardWith("side-cal", link);
    b.withSide(plainBar());
    // The sampler is handed over before the wrapping. In the other order the ExtraLink would be
    // the one asked, and as it takes no sampler the side link would get none.
    const auto got = b.calLink();
    auto extra = std::dynamic_pointer_cast<ExtraLink>(got);
    ASSERT_NE(extra, nullptr);
    // Space is declared on 20, so 20 stays the key's own LED and only 22 calls for the wrapper.
    EXPECT_EQ(extra->inner, link);
    EXPECT_EQ(link->sets, 1) << "the sampler sits on the driver's link inside the wrapper";
}

}  // namespace
}  // namespace ovik
