// The EV wire codec: packets byte for byte, reply matching, the strict
// whitelist, the backup texts and the takeover decisions.
#include <gtest/gtest.h>

#include "drivers/ev/lio87_proto.h"

namespace ovik {
namespace {

namespace P = Lio87Proto;
using Bytes = std::vector<uint8_t>;

// Fills a packet with zeros up to 64 bytes, the full report length, so a test writes only the
// bytes that matter.
Bytes head(std::initializer_list<uint8_t> b) {
    Bytes p(b);
    p.resize(64, 0);
    return p;
}

TEST(EvProto, ReadPacketOfOneByteCarriesItsChecksumLowByteFirst) {
    // Bytes [1] and [2] hold the sum of everything from [3] on: command 05 plus length 01 makes
    // 0006, stored as 06 00.
    EXPECT_EQ(P::readPkt(1, 0), head({0x04, 0x06, 0x00, 0x05, 0x01, 0x00, 0x00, 0x00}));
}

// The general builder refuses what could do harm on the wire. The stream command 12 is refused as
// well, since frames have their own builder.
TEST(EvProto, OnlyTheFourConfigurationCommandsCanBeBuilt) {
    EXPECT_FALSE(P::pkt(0x12, 0, 0));
    EXPECT_FALSE(P::pkt(0x03, 0, 0));
    // 56 is the most that fits: 64 bytes less the 8-byte header. The next line goes one past the
    // largest offset two bytes can hold.
    EXPECT_FALSE(P::pkt(0x05, 57, 0));
    EXPECT_FALSE(P::pkt(0x05, 1, 65536));
    EXPECT_FALSE(P::pkt(0x05, 1, 0, Bytes{1}));     // data with a read
    EXPECT_FALSE(P::pkt(0x06, 1, 0));               // a write without data
    EXPECT_FALSE(P::pkt(0x06, 8, 0, Bytes(7, 1)));  // too little data
    // Nine bytes with a declared length of 8: the length byte follows the argument, while the
    // extra byte is copied too and counts in the checksum.
    const auto w = P::pkt(0x06, 8, 0x0102, Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9});
    ASSERT_TRUE(w);
    EXPECT_EQ((*w)[4], 8);
    EXPECT_EQ((*w)[5], 0x02);
    EXPECT_EQ((*w)[6], 0x01);
    EXPECT_EQ((*w)[16], 9);  // all nine bytes are copied
    unsigned sum = 0;
    for (size_t i = 3; i < 64; ++i) sum += (*w)[i];
    EXPECT_EQ((*w)[1] | ((*w)[2] << 8), int(sum));
}

TEST(EvProto, RecordReadsFollowTheLayout) {
    const auto lio = P::readRecPkts(3, EvLayout::lio87());
    // A record of 64 bytes doesn't fit in one packet and is read as 56 + 8. Profile 3 starts at 3
    // * 64 = 192, so the second part is at 192 + 56 = 248.
    ASSERT_EQ(lio.size(), 2u);
    EXPECT_EQ(lio[0][4], 56);
    EXPECT_EQ(lio[0][5] | (lio[0][6] << 8), 192);
    EXPECT_EQ(lio[1][4], 8);
    EXPECT_EQ(lio[1][5] | (lio[1][6] << 8), 248);
    const auto crush = P::readRecPkts(0, EvLayout::crush80());
    ASSERT_EQ(crush.size(), 1u);
    EXPECT_EQ(crush[0][4], 39);
    // Profiles run from 0 to 7, and a record must have exactly the layout's length. Otherwise a
    // write would reach into the neighbouring record or leave it half old.
    EXPECT_FALSE(P::writeRecPkts(8, Bytes(64, 0), EvLayout::lio87()));
    EXPECT_FALSE(P::writeRecPkts(1, Bytes(63, 0), EvLayout::lio87()));
    EXPECT_FALSE(P::writeRecPkts(-1, Bytes(64, 0), EvLayout::lio87()));
    const auto w = P::writeRecPkts(1, Bytes(64, 7), EvLayout::lio87());
    ASSERT_TRUE(w);
    ASSERT_EQ(w->size(), 2u);
    EXPECT_EQ((*w)[1][4], 8);
    EXPECT_EQ((*w)[1][5] | ((*w)[1][6] << 8), 64 + 56);
}

TEST(EvProto, StreamPacketsSplitTheFrameInFiftySixByteParts) {
    struct Case {
        int bytes, count, lastLen, lastOff;
    };
    // The count rounds up: 261 / 56 gives four full parts, 224 bytes, and a fifth with the
    // remaining 37.
    for (const Case c : {Case{384, 7, 48, 336}, Case{261, 5, 37, 224}, Case{315, 6, 35, 280}}) {
        EXPECT_EQ(P::streamPkts(c.bytes), c.count) << c.bytes;
        Bytes frame(size_t(c.bytes));
        for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint8_t(i * 3 + 1);
        const Bytes last = P::streamPkt(frame, c.count - 1, c.bytes);
        EXPECT_EQ(last[3], 0x12);
        EXPECT_EQ(last[4], c.lastLen);
        EXPECT_EQ(last[5] | (last[6] << 8), c.lastOff);
        EXPECT_EQ(last[8], frame[size_t(c.lastOff)]);
        EXPECT_EQ(last[size_t(8 + c.lastLen - 1)], frame.back());
        // The last part is shorter than 56 in each case, so the byte behind it must be padding.
        EXPECT_EQ(last[size_t(8 + c.lastLen)], 0);
    }
    EXPECT_EQ(P::streamPkts(0), 0);
    // A short frame leaves the rest 0 but keeps the declared length.
    const Bytes p = P::streamPkt(Bytes(10, 9), 0, 384);
    EXPECT_EQ(p[4], 56);
    EXPECT_EQ(p[17], 9);
    EXPECT_EQ(p[18], 0);
}

TEST(EvProto, RepliesMatchByCommandAndForReadsAndWritesByLengthAndOffset) {
    const Bytes beginReq = P::beginPkt();
    // The length and offset here are nonsense, yet the reply matches: for a begin packet only the
    // command is compared.
    EXPECT_TRUE(P::isReply(head({4, 0, 0, 0x01, 9, 9, 9, 0}), beginReq));
    const Bytes req = P::readPkt(8, 56);
    Bytes r = head({4, 0, 0, 0x05, 8, 56, 0, 0xFE});
    EXPECT_TRUE(P::isReply(r, req));
    // The reply belongs to the request, but its status byte [7] isn't 0, so its data must not be
    // used.
    EXPECT_FALSE(P::readData(r, req));  // failed status: no data
    r[7] = 0;
    r[8] = 0x11;
    r[9] = 0x22;
    // The effect is the second byte of a record, so it is the second data byte, [9], and not [8].
    EXPECT_EQ(P::probeMode(r, req), 0x22);
    r[5] = 57;
    EXPECT_FALSE(P::isReply(r, req));
    EXPECT_FALSE(P::isReply(Bytes{4, 0, 0, 5, 8, 56, 0}, req));  // shorter than 8
    const Bytes s = P::streamPkt(Bytes(384, 1), 2, 384);
    Bytes a = head({4, 0, 0, 0x12, 56, 112, 0, 0});
    EXPECT_TRUE(P::isStreamReply(a, s, true));
    // The request is for part 2, offset 2 * 56 = 112. An answer with offset 0 could belong to
    // another part; it counts only when the caller does not ask for strict offsets.
    a[5] = 0;
    EXPECT_FALSE(P::isStreamReply(a, s, true));
    EXPECT_TRUE(P::isStreamReply(a, s, false));
}

// check returns nothing for a good record and otherwise the reason as text. 1F is the last effect
// number accepted and 20 the first refused; of the higher ones tried, only FE passes.
TEST(EvProto, CheckAcceptsOwnEffectsAndSoftwareModeOnly) {
    const EvLayout& L = EvLayout::lio87();
    Bytes rec(64, 0);
    rec[0] = 2;
    for (int e : {0x00, 0x1F, 0xFE}) {
        rec[1] = uint8_t(e);
        EXPECT_FALSE(P::check(2, rec, L)) << e;
    }
    rec[1] = 0x20;
    EXPECT_EQ(P::check(2, rec, L), "灯效号 20 没见过");
    rec[1] = 0xFD;
    EXPECT_EQ(P::check(2, rec, L), "灯效号 FD 没见过");
    // The record still has the unknown effect FD, but the wrong profile is reported first.
    EXPECT_EQ(P::check(3, rec, L), "记录 [0] = 02,和配置号 3 对不上");
    EXPECT_EQ(P::check(8, rec, L), "配置号 8 不在 0~7");
    EXPECT_EQ(P::check(2, Bytes(63, 0), L), "记录长度不对");
    EXPECT_EQ(P::check(2, std::nullopt, L), "记录长度不对");
}

TEST(EvProto, StrictWhitelistLetsOnlyTheStoredRecordOrItsSoftwareModeThrough) {
    Bytes orig(39, 0);
    orig[1] = 0x05;
    for (size_t i = 2; i < orig.size(); ++i) orig[i] = uint8_t(i);
    const auto fe = P::writeRecPkts(0, P::withMode(orig, 0xFE), EvLayout::crush80());
    ASSERT_TRUE(fe && fe->size() == 1);
    EXPECT_FALSE(P::crush80Block((*fe)[0], orig));
    // Even the software-mode write is refused without a stored original, because there would be
    // nothing to compare it with or to go back to.
    EXPECT_EQ(P::crush80Block((*fe)[0], std::nullopt), "06:没有存下的原记录");
    const auto back = P::writeRecPkts(0, orig, EvLayout::crush80());
    EXPECT_FALSE(P::crush80Block((*back)[0], orig));
    Bytes other = orig;
    // A single changed byte outside [1] is enough for a refusal.
    other[5] = 0x99;
    const auto bad = P::writeRecPkts(0, other, EvLayout::crush80());
    EXPECT_EQ(P::crush80Block((*bad)[0], orig), "06 数据既不是原记录也不是原记录改 [1] = FE");
    EXPECT_FALSE(P::crush80Block(P::readPkt(39, 0), orig));
    EXPECT_EQ(P::crush80Block(P::readPkt(8, 0), orig), "05 只许 len 1 / 39 / 56 @ 0");
    Bytes broken = P::beginPkt();
    // Flips one checksum bit; the header is checked before the command.
    broken[1] ^= 1;
    EXPECT_EQ(P::crush80Block(broken, orig), "包头不对");
    EXPECT_EQ(P::crush80Block(P::streamPkt(Bytes(384, 1), 0), orig), "命令 12 不在白名单");
    EXPECT_EQ(P::crush80Block(Bytes(63, 4), orig), "包长 / report ID 不对");
}

TEST(EvProto, PendingTextsParseOnlyForTheirLayout) {
    EXPECT_EQ(P::pending(2, 5, EvLayout::lio87()), "2,5,64");
    EXPECT_EQ(P::parsePending("0,5,64", EvLayout::lio87()), (P::Pending{0, 5}));
    // The same text is refused for a layout with another record length, as the stored profile and
    // effect were read with different offsets.
    EXPECT_FALSE(P::parsePending("0,5,64", EvLayout::v98()));
    // In turn: effect 32, one above 1F; profile 8; a negative profile; a missing, an empty and a
    // non-numeric field; and a trailing comma.
    for (const char* bad : {"0,32,64", "8,5,64", "-1,5,64", "0,5", "0,,64", "a,5,64", "0,5,64,"}) {
        EXPECT_FALSE(P::parsePending(std::string(bad), EvLayout::lio87())) << bad;
    }
}

// The old text had no record length. It is carried over for profile 0 only, whose record starts at
// offset 0 whatever the stride; for another profile it may describe the wrong bytes and is
// discarded with a note.
TEST(EvProto, OldTextsMigrateOnlyForProfileZeroOfTheLio87) {
    const auto m = P::migratePending("0,5", EvLayout::lio87());
    EXPECT_EQ(m.mig, P::Mig::migrated);
    EXPECT_EQ(m.now, "0,5,64");
    ASSERT_TRUE(m.note);
    EXPECT_NE(m.note->find("原灯效 05"), std::string::npos);
    const auto d = P::migratePending("3,5", EvLayout::lio87());
    EXPECT_EQ(d.mig, P::Mig::discarded);
    EXPECT_FALSE(d.now);
    EXPECT_NE(d.note->find("偏移 87"), std::string::npos);
    EXPECT_EQ(P::migratePending("0,5", EvLayout::v75x()).mig, P::Mig::discarded);
    EXPECT_EQ(P::migratePending("", EvLayout::lio87()).mig, P::Mig::none);
    EXPECT_EQ(P::migratePending("1,2,64", EvLayout::lio87()).mig, P::Mig::current);
}

TEST(EvProto, HexTexts) {
    EXPECT_EQ(P::hex(std::nullopt), "(无)");
    // A limit of -1 means no limit; otherwise it is the number of bytes shown.
    EXPECT_EQ(P::hex(Bytes{0x0A, 0xFF}, -1), "0A FF");
    EXPECT_EQ(P::hex(Bytes{0x0A, 0xFF}, 1), "0A");
    EXPECT_EQ(P::unhex("0a  ff"), (Bytes{0x0A, 0xFF}));
    EXPECT_FALSE(P::unhex("0A GG"));
    EXPECT_FALSE(P::unhex("100"));
    EXPECT_FALSE(P::unhex(""));
}

// Adopting needs both FE on the keyboard and a backup for the same profile. FE without such a
// backup is skipped, and another effect leads to a normal takeover even if an old backup exists.
TEST(EvProto, DecisionsOfTheTakeover) {
    EXPECT_EQ(P::decide(2, 0xFE, P::Pending{2, 5}), P::Plan::adopt);
    EXPECT_EQ(P::decide(2, 0xFE, P::Pending{1, 5}), P::Plan::skip);
    EXPECT_EQ(P::decide(2, 0xFE, std::nullopt), P::Plan::skip);
    EXPECT_EQ(P::decide(2, 0x07, P::Pending{2, 5}), P::Plan::apply);
    EXPECT_TRUE(P::restoreOnEnd(false, false, true));
    EXPECT_FALSE(P::restoreOnEnd(true, false, true));
    EXPECT_FALSE(P::restoreOnEnd(false, true, true));
    EXPECT_FALSE(P::restoreOnEnd(false, false, false));
}

TEST(EvProto, P95) {
    EXPECT_EQ(P::p95({}), 0);
    EXPECT_EQ(P::p95({3, 1, 2}), 3);
    std::vector<double> xs;
    for (int i = 20; i >= 1; --i) xs.push_back(i);
    // The value at rank 0.95 * 20 = 19 of the sorted list. The input is in falling order, so the
    // result also depends on sorting; with three values the rank rounds up to the third.
    EXPECT_EQ(P::p95(xs), 19);
}

TEST(EvProto, OfficialProgramsMatchByWholeNameAndOneExeSuffix) {
    // Both spellings of one program give one hit, and the hit has the table's own spelling
    // whatever case was running.
    EXPECT_EQ(P::officialHits({"ATK HUB", "ATK HUB.exe"}), std::vector<std::string>{"ATK HUB.exe"});
    EXPECT_EQ(P::officialHits({"atk hub", "ATK HUB.EXE"}), std::vector<std::string>{"ATK HUB.exe"});
    EXPECT_TRUE(P::officialHits({"ATK HUB 2", "game-power-service-x", "", ""}).empty());
    EXPECT_EQ(P::officialHits({"AudioRecord", "", "game-power-service", ""}),
              (std::vector<std::string>{"AudioRecord.exe", "game-power-service.exe"}));
}

}  // namespace
}  // namespace ovik
