// What the simulated F98 receiver and Keychron keyboards answer, byte for
// byte as their tables give it, and what they report in the state file.
#include <gtest/gtest.h>

#include <numeric>

#include "drivers/aula/sim/sim_aula_rx.h"
#include "drivers/keychron/sim/sim_keychron.h"
#include "platform/hid/hid_service.h"
#include "platform/hid/sim_hid.h"

namespace ovik::sim {
namespace {

using Bytes = std::vector<uint8_t>;

// A 32-byte receiver report: the body filled to 31 bytes, then its sum.
Bytes packet(Bytes body) {
    // The sum covers all 31 bytes and keeps only its low byte: a body of 0x20, 0x01 ends in 0x21.
    // resize would also cut a longer body, so bodies must stay within 31 bytes.
    body.resize(31, 0);
    body.push_back(uint8_t(std::accumulate(body.begin(), body.end(), 0u)));
    return body;
}

// Members are built in the order they are declared, so hid must come before use, which is made
// from it.
struct Rig {
    std::shared_ptr<platform::SimHid> hid = platform::SimHid::create();
    platform::ScopedHidService use{hid};
};

TEST(SimF98Receiver, ItAnswersTheBatteryQueryAndKeepsClockAndRecord) {
    Rig rig;
    SimAulaRx rx(*rig.hid);
    auto h = platform::hidOpen(rx.device()->ref());
    ASSERT_TRUE(h);
    EXPECT_EQ(h->setReport(platform::HidReportType::output, 0, packet({0x20, 0x01})),
              platform::HidResult::ok);
    // Sunday 4 January 2026, 09:08:07.
    const Bytes clock = {0x0C, 0x10, 0x00, 0x00, 0x01, 0x5A, 26,   1,    4,    9,
                         8,    7,    0x00, 0,    0x00, 0x00, 0x00, 0xAA, 0x55};
    // The year travels as an offset from 2000, so 26 is read back as 2026. The weekday sits at
    // index 13, after a spacer, and 0 is Sunday.
    EXPECT_EQ(h->setReport(platform::HidReportType::output, 0, packet(clock)),
              platform::HidResult::ok);
    const Bytes record = {0x05, 0x10, 0x00, 0x0C, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00,
                          0x00, 0x01, 0x05, 0x04, 0x00, 0x00, 0x00, 0xAA, 0x55};
    EXPECT_EQ(h->setReport(platform::HidReportType::output, 0, packet(record)),
              platform::HidResult::ok);

    std::vector<Bytes> answers;
    // The device's log holds the reports of both directions, so the input ones, its answers, are
    // picked out.
    for (const auto& r : rx.device()->reports()) {
        if (r.kind == platform::SimReportKind::input) answers.push_back(r.bytes);
    }
    // The answer is filled with zeros to 32 bytes. Unlike the packets sent to the receiver, it has
    // no sum in its last byte.
    Bytes battery = {0x20, 0x01, 0x00, 57};
    battery.resize(32, 0);
    EXPECT_EQ(answers, std::vector<Bytes>{battery}) << "only the battery query is answered";
    ASSERT_TRUE(rx.clock());
    EXPECT_EQ(rx.clock()->year, 2026);
    EXPECT_EQ(rx.clock()->month, 1);
    EXPECT_EQ(rx.clock()->day, 4);
    EXPECT_EQ(rx.clock()->hour, 9);
    EXPECT_EQ(rx.clock()->minute, 8);
    EXPECT_EQ(rx.clock()->second, 7);
    EXPECT_EQ(rx.clock()->weekday, 0);
    // The record comes back as the 19 bytes that were sent, without the padding and the sum that
    // packet() added.
    EXPECT_EQ(rx.onboard(), record);
    EXPECT_EQ(rx.badReports(), 0);
    EXPECT_FALSE(rx.takesFrames());
    // The notes are JSON members without the enclosing braces, their names in alphabetical order.
    // Bytes are written in decimal, so the closing AA 55 reads 170, 85.
    EXPECT_EQ(rx.notes(),
              "\"badReports\":0,\"batteryQueries\":1,\"clock\":[2026,1,4,9,8,7,0],"
              "\"clockSyncs\":1,\"onboard\":[5,16,0,12,255,0,0,0,0,0,0,1,5,4,0,0,0,170,85],"
              "\"onboardWrites\":1");
}

// The bodies that go through packet() carry a correct sum, so it is their content that gets them
// refused. The 31-byte case is refused with no sum added, and the wrong sum has its own check at
// the end.
TEST(SimF98Receiver, BodiesOutsideItsTableAreBadReports) {
    const Bytes clock = {0x0C, 0x10, 0x00, 0x00, 0x01, 0x5A, 26,   1,    4,    9,
                         8,    7,    0x00, 0,    0x00, 0x00, 0x00, 0xAA, 0x55};
    auto spacer = clock;
    spacer[12] = 1;  // the byte between the seconds and the weekday is 00
    auto weekday = clock;
    weekday[13] = 7;  // 0 Sunday .. 6 Saturday
    auto tail = clock;
    tail[18] = 0x56;
    auto trailing = clock;
    trailing.push_back(1);  // nothing after AA 55
    const Bytes record = {0x05, 0x10, 0x00, 0x0C, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00,
                          0x00, 0x01, 0x05, 0x04, 0x00, 0x00, 0x00, 0xAA, 0x55};
    auto colourful = record;
    colourful[11] = 2;  // 1 or 0
    auto spacers = record;
    spacers[8] = 1;
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"battery query with more bytes", packet({0x20, 0x01, 0x01})},
        {"a pairing command", packet({0x11, 0x01})},
        {"clock spacer", packet(spacer)},
        {"clock weekday", packet(weekday)},
        {"clock tail", packet(tail)},
        {"clock trailing byte", packet(trailing)},
        {"record colourful flag", packet(colourful)},
        {"record spacer", packet(spacers)},
        {"31 bytes", Bytes(31, 0)},
    };
    for (const auto& [what, bytes] : cases) {
        // Each case gets a new hub and receiver, so the count must be exactly 1 and nothing can be
        // left from the case before.
        Rig rig;
        SimAulaRx rx(*rig.hid);
        auto h = platform::hidOpen(rx.device()->ref());
        ASSERT_TRUE(h);
        (void)h->setReport(platform::HidReportType::output, 0, bytes);
        EXPECT_EQ(rx.badReports(), 1) << what;
        EXPECT_EQ(rx.batteryQueries(), 0) << what;
        EXPECT_FALSE(rx.clock()) << what;
        EXPECT_TRUE(rx.onboard().empty()) << what;
    }
    // A wrong checksum.
    Rig rig;
    SimAulaRx rx(*rig.hid);
    auto h = platform::hidOpen(rx.device()->ref());
    Bytes query = packet({0x20, 0x01});
    // Flipping the lowest bit turns the sum 0x21 into 0x20 while the body stays a valid battery
    // query.
    query[31] ^= 1;
    (void)h->setReport(platform::HidReportType::output, 0, query);
    EXPECT_EQ(rx.badReports(), 1);
}

// The Q6 Ultra's firmware LED table, written out row by row from its
// layout: F16, Num - and Num + sit in matrix row 3; Num + and Num Enter
// carry LEDs 77 and 107, the other keys count up around them.
TEST(SimKeychronTable, TheQ6UltraAnswersItsLayoutsNumbering) {
    // 255 marks a matrix position that has no LED.
    const int x = 255;
    const std::vector<std::vector<int>> want = {
        {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, x, 13, 14, 15, 16, 17, 18},
        {20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39},
        {41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60},
        {61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 71, 72, 73, x, 77, 40, 19, 74, 75, 76},
        {78, x, 79, 80, 81, 82, 83, 84, 85, 86, 87, 88, 89, x, x, 90, x, 91, 92, 93},
        {94, 95, 96, x, x, x, 97, x, x, x, 98, 99, 100, 101, 102, 103, 104, 105, 106, 107},
    };
    EXPECT_EQ(SimKeychron::ledTable(SimKeychron::q6Ultra()), want);
    // This agrees with the table above: 6 rows of 20 make 120 positions, and 12 of them are empty,
    // which leaves 108 keys with LEDs 0 to 107.
    EXPECT_EQ(SimKeychron::q6Ultra().size(), 108u);
    EXPECT_EQ(SimKeychron::z5Ultra().size(), 101u);
    EXPECT_EQ(SimKeychron::k15Max(false).size(), 89u);
    EXPECT_EQ(SimKeychron::k15Max(true).size(), 90u);
}

TEST(SimKeychronTable, TheK15MaxIsoMovesEveryLaterKeyUpOneLed) {
    const auto ansi = SimKeychron::ledTable(SimKeychron::k15Max(false));
    const auto iso = SimKeychron::ledTable(SimKeychron::k15Max(true));
    // Rows 0 to 3 hold 15, 16, 16 and 15 keys: row 4 of the ANSI board
    // begins with M4 at LED 62, LShift 63, then Z (column 3) 64.
    EXPECT_EQ(ansi[4][0], 62);
    EXPECT_EQ(ansi[4][1], 63);
    EXPECT_EQ(ansi[4][2], 255);
    EXPECT_EQ(ansi[4][3], 64);
    EXPECT_EQ(iso[4][2], 64) << "the ISO backslash key after LShift";
    EXPECT_EQ(iso[4][3], 65);
    // LEDs count from 0, so the last one is the key count less 1: 89 for the 90 ISO keys and 88
    // for the 89 ANSI keys.
    EXPECT_EQ(iso[5][15], 89) << "Right, the last key";
    EXPECT_EQ(ansi[5][15], 88);
    // The map is keyed by row and column, the same indexes as in the LED table, so {4, 2} is the
    // extra key that took LED 64 above. at() throws if a position has no key.
    const auto codes = SimKeychron::keyCodes(SimKeychron::k15Max(true));
    EXPECT_EQ(codes.at({2, 14}), 40) << "Enter in place of the backslash";
    EXPECT_EQ(codes.at({3, 14}), 50) << "# in place of Enter";
    EXPECT_EQ(codes.at({4, 2}), 100);
}

TEST(SimKeychronTable, TheTableReadAnswersEachRowAndIsCounted) {
    Rig rig;
    SimKeychronProfile p;
    p.table = SimKeychron::ledTable(SimKeychron::q6Ultra());
    SimKeychron kb(*rig.hid, p);
    auto h = platform::hidOpen(kb.device()->ref());
    ASSERT_TRUE(h);
    // The table has six rows, 0 to 5, so the last query asks for a row that does not exist.
    for (uint8_t row = 0; row < 7; ++row) {
        Bytes q(32, 0);
        q[0] = 0xA8;
        q[1] = 0x06;
        q[2] = row;
        q[3] = q[4] = q[5] = 0xFF;
        (void)h->setReport(platform::HidReportType::output, 0, q);
    }
    std::vector<Bytes> answers;
    for (const auto& r : kb.device()->reports()) {
        if (r.kind == platform::SimReportKind::input) answers.push_back(r.bytes);
    }
    // This must stop the test on a mismatch, because the checks below index the answers. An answer
    // does not repeat its row, so it is matched to its query by order alone.
    ASSERT_EQ(answers.size(), 7u);
    // Byte 2, which held the row in the query, is a status in the answer: 0 here and 1 for the row
    // that fails. The 20 LED numbers follow from byte 3, with 255 for the empty column 13.
    Bytes row3 = {0xA8, 0x06, 0x00, 61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 71, 72,
                  73,   255,  77,   40, 19, 74, 75, 76};
    row3.resize(32, 0);
    EXPECT_EQ(answers[3], row3);
    EXPECT_EQ(answers[6][2], 1) << "a seventh row fails";
    // The failed read counts too, which makes seven.
    EXPECT_EQ(kb.notes(), "\"keyCodeReads\":0,\"ledTableReads\":7");
}

}  // namespace
}  // namespace ovik::sim
