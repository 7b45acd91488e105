// The K99 V3's on-board keymap protocol, byte for byte against the simulated
// keyboard, which answers commands 7, 8 and 9 from its own memory.
#include "drivers/k99/mchose_keymap_link.h"

#include <gtest/gtest.h>

#include "drivers/k99/sim/sim_k99.h"
#include "platform/threads/clock.h"
#include "platform/hid/sim_hid.h"
#include "sim/fake_link_time.h"

namespace ovik {
namespace {

using Bytes = std::vector<uint8_t>;

// 64 bytes: the head given, then zeros.
Bytes padded(Bytes head) {
    head.resize(64, 0);
    return head;
}

// Data starts at byte 8 after a fixed head: 0x55, command, zero, sum, count, address low byte,
// address high byte, zero. The sum adds up everything from byte 4 on.
TEST(MchoseKeymapPacket, RequestsAreLaidOutByte4OnAndSummedInByte3) {
    EXPECT_EQ(MchoseKeymap::packet(8, 0, std::nullopt, 56),
              padded({0x55, 0x08, 0x00, 0x38, 0x38, 0x00, 0x00, 0x00}));
    // Address 1080 is 0x0438 and goes out low byte first, so the sum is 38 + 38 + 04 = 0x74.
    EXPECT_EQ(MchoseKeymap::packet(7, 1080, std::nullopt, 56),
              padded({0x55, 0x07, 0x00, 0x74, 0x38, 0x38, 0x04, 0x00}));
    // For a write the count byte comes from the data, 3 here, although the last argument is 0. The
    // sum is 03 + 09 + 10 + 01 = 0x1D.
    EXPECT_EQ(MchoseKeymap::packet(9, 9, Bytes{0x10, 0x01, 0x00}, 0),
              padded({0x55, 0x09, 0x00, 0x1D, 0x03, 0x09, 0x00, 0x00, 0x10, 0x01, 0x00}));
    // The limits on both sides.
    EXPECT_TRUE(MchoseKeymap::packet(8, 0xFFFF, std::nullopt, 1));
    EXPECT_FALSE(MchoseKeymap::packet(8, 0x10000, std::nullopt, 1));
    EXPECT_FALSE(MchoseKeymap::packet(8, -1, std::nullopt, 1));
    EXPECT_TRUE(MchoseKeymap::packet(8, 0, std::nullopt, 56));
    // Eight head bytes leave 56 of the 64 for data, so a read of 57 could not be answered in one
    // report.
    EXPECT_FALSE(MchoseKeymap::packet(8, 0, std::nullopt, 57));
    EXPECT_FALSE(MchoseKeymap::packet(8, 0, std::nullopt, 0));
    // A read must not carry data, and a write takes exactly one three-byte entry.
    EXPECT_FALSE(MchoseKeymap::packet(8, 0, Bytes{1, 2, 3}, 8));
    EXPECT_FALSE(MchoseKeymap::packet(9, 9, Bytes{1, 2, 3, 4}, 0));
    EXPECT_FALSE(MchoseKeymap::packet(9, 9, std::nullopt, 0));
    for (const uint8_t cmd : {0xEE, 0x06, 0x0B, 0x0D, 0x0E, 0xDD, 0x00, 0x05}) {
        EXPECT_FALSE(MchoseKeymap::packet(cmd, 0, Bytes{1, 2, 3, 4}, 0)) << int(cmd);
        // This has the shape of a valid read, so only the command can be the reason for refusing
        // it.
        EXPECT_FALSE(MchoseKeymap::packet(cmd, 0, std::nullopt, 8)) << int(cmd);
    }
}

TEST(MchoseKeymapPacket, AReplyMatchesByCommandAddressAndNoMoreBytesThanAsked) {
    Bytes reply = padded({0xAA, 0x08, 0x00, 0x00, 0x38, 0x38, 0x04, 0x00});
    EXPECT_TRUE(MchoseKeymap::matches(reply, 8, 1080, 56));
    Bytes noise = reply;
    // Bytes 2, 3 and 7 take no part in the match, so a reply's sum byte does not decide whether it
    // is accepted.
    noise[2] = 0x77;
    noise[3] = 0x12;
    noise[7] = 0xFF;
    EXPECT_TRUE(MchoseKeymap::matches(noise, 8, 1080, 56));
    Bytes more = reply;
    more[4] = 0x39;
    EXPECT_FALSE(MchoseKeymap::matches(more, 8, 1080, 56));
    EXPECT_FALSE(MchoseKeymap::matches(reply, 7, 1080, 56));
    EXPECT_FALSE(MchoseKeymap::matches(reply, 8, 1081, 56));
    // 1336 is 0x0538 and shares its low byte with 1080 (0x0438), so this fails only if the high
    // address byte is compared too.
    EXPECT_FALSE(MchoseKeymap::matches(reply, 8, 1080 + 256, 56));
    // The whole eight-byte head must be there. Data may be missing, even when the count byte
    // promises 56.
    EXPECT_FALSE(MchoseKeymap::matches(Bytes(reply.begin(), reply.begin() + 7), 8, 1080, 56));
    EXPECT_TRUE(MchoseKeymap::matches(Bytes(reply.begin(), reply.begin() + 8), 8, 1080, 56));
}

TEST(MchoseKeymapEntry, BuildersAndKinds) {
    EXPECT_EQ(MKKey::media(0xE2).bytes(), (Bytes{0x30, 0xE2, 0x00}));
    // The arguments are stored in reverse: the second one lands in the middle byte, the first in
    // the last.
    EXPECT_EQ(MKKey::key(4, 0x08).bytes(), (Bytes{0x10, 0x08, 0x04}));
    for (const uint8_t t : {0x10, 0x30}) EXPECT_TRUE((MKKey{t, 0, 0}).editable()) << int(t);
    for (const uint8_t t : {0x00, 0x70, 0xF0, 0x20})
        EXPECT_FALSE((MKKey{t, 0, 0}).editable()) << int(t);
    EXPECT_TRUE((MKKey{0xF0, 0, 0}).isFn());
    // A profile spans 2048 bytes, a layer 512 and a key 3: 3 * 2048 + 3 * 512 + 127 * 3 = 8061.
    // The 128 keys fill only 384 bytes of a layer's 512.
    EXPECT_EQ(MchoseKeymap::keyOffset(3, 3, 127), 8061);
    EXPECT_EQ(MchoseKeymap::layerOffset(1, 2), 3072);
    EXPECT_EQ(MchoseKeymap::keyOffset(0, 0, 3), 9);
}

class MchoseKeymapLinkTest : public testing::Test {
  protected:
    // The clock has to be declared first, because hid and time are built from it; members are
    // destroyed in reverse, so it also outlives them.
    platform::FakeClock clock;
    std::shared_ptr<platform::SimHid> hid = platform::SimHid::create(clock);
    platform::ScopedHidService use{hid};
    std::shared_ptr<sim::FakeLinkTime> time = std::make_shared<sim::FakeLinkTime>(clock);
    std::vector<std::string> lines;

    std::unique_ptr<MchoseKeymapLink> opened() {
        auto link = std::make_unique<MchoseKeymapLink>(time);
        // Set before open() so that the line logged on opening is caught. The lambda holds the
        // fixture, so a link must not outlive its test.
        link->log = [this](const std::string& l) { lines.push_back(l); };
        link->open();
        return link;
    }
    // Turns a refusal into its text for comparison. Other exception types pass through, and a call
    // that throws nothing yields "no error", which matches no expected message.
    static std::string failure(const std::function<void()>& fn) {
        try {
            fn();
        } catch (const MchoseKeymapError& e) {
            return e.what();
        }
        return "no error";
    }
};

TEST_F(MchoseKeymapLinkTest, ALayerIsReadInSevenChunksOfItsOwnAddresses) {
    sim::SimK99 kb(*hid, sim::SimK99::cableProfile());
    // Profile 1, layer 2 starts at 3072 (0x0C00).
    Bytes layer(384);
    // The pattern repeats only after 256 bytes, so a chunk read from a wrong address or put in the
    // wrong place changes the keys.
    for (size_t i = 0; i < layer.size(); ++i) layer[i] = static_cast<uint8_t>(i * 5 + 1);
    kb.setKeymap(false, 3072, layer);
    kb.setKeymap(true, 3072, Bytes(384, 0x10));
    auto link = opened();
    EXPECT_EQ(link->name(), "K99 V3 · 有线");
    EXPECT_EQ(lines, std::vector<std::string>{"[改键] 打开 K99 V3 · 有线"});
    const auto keys = link->readLayer(1, 2, false);
    ASSERT_EQ(keys.size(), 128u);
    EXPECT_EQ(keys[0], (MKKey{1, 6, 11}));
    EXPECT_EQ(keys[127],
              (MKKey{static_cast<uint8_t>(381 * 5 + 1), static_cast<uint8_t>(382 * 5 + 1),
                     static_cast<uint8_t>(383 * 5 + 1)}));
    const auto sent = kb.keymapRequests();
    ASSERT_EQ(sent.size(), 7u);
    EXPECT_EQ(sent[0], padded({0x55, 0x08, 0x00, 0x44, 0x38, 0x00, 0x0C, 0x00}));
    EXPECT_EQ(sent[1], padded({0x55, 0x08, 0x00, 0x7C, 0x38, 0x38, 0x0C, 0x00}));
    // 384 bytes are six chunks of 56 and a rest of 48 (0x30). The last one starts at 3072 + 336 =
    // 3408, which is 0x0D50.
    EXPECT_EQ(sent[6], padded({0x55, 0x08, 0x00, 0x8D, 0x30, 0x50, 0x0D, 0x00}));
    // The default keymap with command 7.
    const auto defaults = link->readLayer(1, 2, true);
    EXPECT_EQ(defaults[64], (MKKey{0x10, 0x10, 0x10}));
    EXPECT_EQ(kb.keymapRequests()[7][1], 0x07);
    EXPECT_EQ(failure([&] { (void)link->readLayer(4, 0, false); }), "已拒绝:层号越界");
    EXPECT_EQ(failure([&] { (void)link->readLayer(0, -1, false); }), "已拒绝:层号越界");
    // Two reads of seven requests each; the refused layers sent nothing.
    EXPECT_EQ(kb.keymapRequests().size(), 14u);
}

TEST_F(MchoseKeymapLinkTest, ShortRepliesAreFilledWithZerosAndAnEmptyOneFails) {
    sim::SimK99 kb(*hid, sim::SimK99::cableProfile());
    kb.setKeymap(false, 0, Bytes(384, 0x30));
    kb.capKeymapReplies(40);
    auto link = opened();
    const auto keys = link->readLayer(0, 0, false);
    // Bytes 0..39 of the first chunk, then 16 zeros: entry 13 is 0x30 0 0.
    EXPECT_EQ(keys[12], (MKKey{0x30, 0x30, 0x30}));
    EXPECT_EQ(keys[13], (MKKey{0x30, 0x00, 0x00}));
    EXPECT_EQ(keys[14], (MKKey{0x00, 0x00, 0x00}));
    // Entry 18 covers bytes 54 to 56. The zeros fill each chunk up to the length asked for, so
    // later chunks keep their places.
    EXPECT_EQ(keys[18], (MKKey{0x00, 0x00, 0x30}));  // byte 56 starts the second chunk
    // A reply without any data is an error, not a layer of zeros.
    kb.capKeymapReplies(0);
    EXPECT_EQ(failure([&] { (void)link->readLayer(0, 0, false); }), "键盘没应答(应答长度 0)");
}

TEST_F(MchoseKeymapLinkTest, LostRepliesAreAskedForThreeTimesAndStrayOnesSkipped) {
    sim::SimK99 kb(*hid, sim::SimK99::cableProfile());
    kb.setKeymap(false, 1024, Bytes{0x10, 0x00, 0x04});
    auto link = opened();
    kb.dropKeymapReplies(2);
    EXPECT_EQ(link->readLayer(0, 2, false)[0], (MKKey{0x10, 0x00, 0x04}));
    EXPECT_EQ(kb.keymapRequests().size(), 9u);  // the first chunk three times
    kb.strayKeymapReplies(true);
    EXPECT_EQ(link->readLayer(0, 2, false)[0], (MKKey{0x10, 0x00, 0x04}));
    kb.strayKeymapReplies(false);
    const auto before = kb.keymapRequests().size();
    const double t0 = clock.now();
    kb.dropKeymapReplies(3);
    EXPECT_EQ(failure([&] { (void)link->readLayer(0, 2, false); }),
              "键盘没应答(cmd 8 offset 1024)");
    // The read gives up at the first chunk that stays unanswered and does not ask for the other
    // six.
    EXPECT_EQ(kb.keymapRequests().size(), before + 3);
    // Three waits of 0.8 s each, no more.
    EXPECT_NEAR(clock.now() - t0, 2.4, 0.05);
}

TEST_F(MchoseKeymapLinkTest, AWriteSendsOneEntryAndSpecialEntriesAreNeverWritten) {
    sim::SimK99 kb(*hid, sim::SimK99::cableProfile());
    auto link = opened();
    link->writeKey(0, 0, 3, MKKey{0x10, 0x00, 0x04}, MKKey{0x10, 0x01, 0x00});
    // A single request means the entry is neither read before the write nor read back after it.
    ASSERT_EQ(kb.keymapRequests().size(), 1u);
    EXPECT_EQ(kb.keymapRequests()[0],
              padded({0x55, 0x09, 0x00, 0x1D, 0x03, 0x09, 0x00, 0x00, 0x10, 0x01, 0x00}));
    EXPECT_EQ(kb.keymap(false, 9, 3), (Bytes{0x10, 0x01, 0x00}));
    EXPECT_EQ(lines.back(), "[改键] 写 profile 0 层 0 键 3:16,0,4 → 16,1,0");
    // The old entry alone is enough to refuse: the new one is an ordinary key here. The next case
    // is the reverse.
    EXPECT_EQ(failure([&] {
                  link->writeKey(0, 0, 3, MKKey{0xF0, 0, 0}, MKKey{0x10, 1, 0});
              }),
              "已拒绝:键 3 不是普通键 / 多媒体键,不写");
    EXPECT_EQ(failure([&] {
                  link->writeKey(0, 0, 3, MKKey{0x10, 0, 4}, MKKey{0x70, 1, 0});
              }),
              "已拒绝:键 3 不是普通键 / 多媒体键,不写");
    EXPECT_EQ(failure([&] {
                  link->writeKey(0, 0, 128, MKKey{0x10, 0, 4}, MKKey{0x10, 1, 0});
              }),
              "已拒绝:键号越界");
    EXPECT_EQ(failure([&] {
                  link->writeKey(0, 4, 0, MKKey{0x10, 0, 4}, MKKey{0x10, 1, 0});
              }),
              "已拒绝:键号越界");
    // All four refusals came before anything was sent.
    EXPECT_EQ(kb.keymapRequests().size(), 1u);
    kb.device()->failWrites(platform::HidResult::error, 1);
    EXPECT_EQ(failure([&] {
                  link->writeKey(0, 0, 3, MKKey{0x10, 1, 0}, MKKey{0x10, 0, 4});
              }),
              "发送失败 EIO(输入输出错误)");
}

TEST_F(MchoseKeymapLinkTest, TheReceiverCountsOnlyWithK99InItsName) {
    EXPECT_EQ(failure([&] { (void)opened(); }), "没找到 K99 V3(接收器或有线)");
    sim::SimK99 other(*hid, sim::SimK99::receiverProfile());  // "2.4G Receiver"
    EXPECT_EQ(failure([&] { (void)opened(); }), "没找到 K99 V3(接收器或有线)");
    sim::SimK99Profile p = sim::SimK99::receiverProfile();
    // The name is matched without regard to case. The first receiver is still connected and must
    // be passed over.
    p.product = "k99 v3 Receiver";
    sim::SimK99 rx(*hid, p);
    auto link = opened();
    EXPECT_EQ(link->name(), "K99 V3 · 2.4G");
    (void)link->readLayer(0, 0, false);
    EXPECT_EQ(rx.keymapRequests().size(), 7u);
    EXPECT_TRUE(other.keymapRequests().empty());
}

}  // namespace
}  // namespace ovik
