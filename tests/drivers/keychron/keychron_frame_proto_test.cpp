#include "drivers/keychron/keychron_frame_proto.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace ovik {
namespace {

using Bytes = std::vector<uint8_t>;
using Packets = std::vector<std::pair<int, Bytes>>;

// A colour packet of three LEDs from `s`: A8 0A s 03 and the colours given.
Bytes packet(int s, std::initializer_list<uint8_t> colours) {
    // Sized first: growing a four-byte start trips a false bounds warning
    // of the optimiser.
    Bytes p(4 + colours.size());
    p[0] = 0xA8;
    p[1] = 0x0A;
    p[2] = uint8_t(s);
    p[3] = 0x03;
    std::copy(colours.begin(), colours.end(), p.begin() + 4);
    return p;
}

TEST(KeychronFrameTest, ReceiverSendsTheUnansweredThenTheMostMovedFirst) {
    const Packets packets = {
        {0, packet(0, {10, 20, 30, 10, 20, 30, 10, 20, 30})},
        {3, packet(3, {250, 20, 30, 10, 20, 30, 10, 20, 30})},
        {6, packet(6, {10, 20, 30, 10, 20, 50, 10, 20, 30})},
        {9, packet(9, {10, 20, 30, 10, 20, 30, 10, 20, 30})},
        {12, packet(12, {10, 20, 31, 10, 20, 30, 10, 20, 30})},
    };
    // Packet 0 never answered; 3's hue went from 4 to 250 (10 round the
    // circle); 6's value moved by 20; 9 unchanged; 12 moved by one.
    const std::map<int, Bytes> answered = {
        {3, packet(3, {4, 20, 30, 10, 20, 30, 10, 20, 30})},
        {6, packet(6, {10, 20, 30, 10, 20, 30, 10, 20, 30})},
        {9, packet(9, {10, 20, 30, 10, 20, 30, 10, 20, 30})},
        {12, packet(12, {10, 20, 30, 10, 20, 30, 10, 20, 30})},
    };
    struct Case {
        bool full;
        size_t budget;
        std::vector<size_t> want;
    };
    const Case cases[] = {
        {false, 99, {0, 2, 1, 4}},
        // A full refresh sends the unchanged one too, last.
        {true, 99, {0, 2, 1, 4, 3}},
        {false, 3, {0, 2, 1}},
        {true, 1, {0}},
        {false, 0, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Keychron::receiverOrder(packets, answered, c.full, c.budget), c.want)
            << c.full << " " << c.budget;
}

TEST(KeychronFrameTest, ReceiverKeepsThePacketOrderAmongEqualMoves) {
    const Packets packets = {
        {0, packet(0, {0, 0, 5, 0, 0, 0, 0, 0, 0})},
        {3, packet(3, {0, 0, 0, 0, 0, 0, 0, 0, 0})},
        {6, packet(6, {0, 0, 0, 0, 0, 0, 0, 0, 5})},
    };
    // A packet answered with another length counts as unanswered.
    const std::map<int, Bytes> answered = {
        {0, packet(0, {0, 0, 0, 0, 0, 0, 0, 0, 0})},
        {3, Bytes{0xA8, 0x0A, 3, 1, 0, 0, 0}},
        {6, packet(6, {0, 0, 0, 0, 0, 0, 0, 0, 0})},
    };
    EXPECT_EQ(Keychron::receiverOrder(packets, answered, false, 99),
              (std::vector<size_t>{1, 0, 2}));
}

TEST(KeychronFrameTest, BlackSplitTurnsOffWhatIsDarkOrUnderHalfThePeak) {
    struct Case {
        Bytes colours;
        int peak;
        Bytes regions;
    };
    const Case cases[] = {
        // Half the peak stays lit, just under it goes off.
        {{200, 0, 0, 0, 100, 0, 0, 0, 99, 0, 0, 0}, 200, {0, 0, 1, 1}},
        // Eight is the darkest lit, seven is off.
        {{8, 0, 0, 0, 7, 0, 0, 0, 0}, 8, {0, 1, 1}},
        {{0, 0, 0, 0, 0, 0}, 0, {1, 1}},
        {{255, 255, 255}, 255, {0}},
    };
    for (const Case& c : cases) {
        const auto split = Keychron::blackSplit(c.colours, c.colours.size() / 3);
        EXPECT_EQ(split.peak, c.peak);
        EXPECT_EQ(split.regions, c.regions);
    }
}

TEST(KeychronFrameTest, DarkFirstIsOffWhereEitherTableIs) {
    EXPECT_EQ(Keychron::darkFirst({0, 1, 0, 1}, {0, 0, 1, 1}), (Bytes{0, 1, 1, 1}));
}

TEST(KeychronFrameTest, ColourPacketsGoNineLedsAPacket) {
    const auto packets = Keychron::colourPackets(11, [](int i) {
        return Keychron::Colour{uint8_t(i), uint8_t(i + 100), 7};
    });
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets[0].first, 0);
    EXPECT_EQ(packets[0].second,
              (Bytes{0xA8, 0x0A, 0, 9, 0,   100, 7, 1,   101, 7, 2,   102, 7, 3,   103, 7,
                     4,    104,  7, 5, 105, 7,   6, 106, 7,   7, 107, 7,   8, 108, 7}));
    EXPECT_EQ(packets[1].first, 9);
    EXPECT_EQ(packets[1].second, (Bytes{0xA8, 0x0A, 9, 2, 9, 109, 7, 10, 110, 7}));
}

TEST(KeychronFrameTest, LedMapPlacesSlotsOnTheFirmwaresLeds) {
    const Bytes frame = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    KeychronLedMap map;
    // The layout's own numbering.
    EXPECT_EQ(map.place(frame, 3), frame);
    // A firmware LED the keyboard does not have is left out; a frame short
    // of slots leaves the LEDs after it black.
    map.remap = {{0, 1}, {1, 0}, {2, 5}};
    EXPECT_EQ(map.place(frame, 4), (Bytes{4, 5, 6, 1, 2, 3, 0, 0, 0, 0, 0, 0}));
    // Matched by code, only the slots matched go out, where the match says;
    // a slot past the frame's end stays out.
    map.byCode = {{2, 0}, {0, 2}, {3, 1}};
    EXPECT_EQ(map.place(frame, 3), (Bytes{7, 8, 9, 0, 0, 0, 1, 2, 3}));
}

TEST(KeychronFrameTest, AnswersTellFailuresByTheirStatus) {
    struct Case {
        Bytes answer;
        size_t minLen;
        bool valid;
        bool failed;
    };
    const Case cases[] = {
        {{0xA8, 0x0A, 0x00}, 3, true, false},
        {{0xA8, 0x0A, 0x01}, 3, false, true},
        {{0xFF, 0x0A, 0x00}, 3, false, true},
        {{0xA8, 0x0A}, 0, false, true},
        {{0x08, 0x03, 0x02, 0x05}, 4, true, false},
        {{0x08, 0x03, 0x02}, 4, false, false},
        // Only A8 answers carry a status.
        {{0x07, 0x03, 0x09}, 3, true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Keychron::validAnswer(c.answer, c.minLen), c.valid) << int(c.answer[0]);
        EXPECT_EQ(Keychron::failedAnswer(c.answer), c.failed) << int(c.answer[0]);
    }
    EXPECT_FALSE(Keychron::validAnswer(std::nullopt, 0));
}

}  // namespace
}  // namespace ovik
