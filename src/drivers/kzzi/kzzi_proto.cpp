/*
 * Builds and checks the i98's reports without any I/O: an 8-byte header, then the payload, with
 * identity() judging the replies that query() asks for.
 */
#include "drivers/kzzi/kzzi_proto.h"

#include <algorithm>
#include <cctype>

namespace ovik {

namespace KzziI98 {

namespace {

std::string trimmedUpper(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    std::string out = s.substr(b, e - b);
    for (char& c : out) c = char(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

bool nameOK(const std::string& product) {
    return trimmedUpper(product) == "KZZI-I98";
}

Bytes query(uint8_t cmd, size_t length) {
    Bytes q(std::max<size_t>(length, 8), 0);
    q[0] = 0x06;
    q[1] = cmd;
    q[2] = cmd == 0x82 ? 0x01 : 0x00;
    q[4] = 0x01;
    const int n = cmd == 0x82 ? 10 : 504;
    // The payload length goes low byte first: 504 is 0x01F8, sent as F8 01.
    q[6] = uint8_t(n & 0xFF);
    q[7] = uint8_t(n >> 8);
    return q;
}

// Bytes 6 and 7 announce 378 colour bytes whatever the frame holds; a shorter frame leaves zeros
// behind it and a longer one is cut.
Bytes pack(const Frame& frame, size_t length) {
    Bytes r(std::max<size_t>(length, 8), 0);
    r[0] = 0x06;
    r[1] = 0x08;
    r[4] = 0x01;
    r[6] = 0x7A;
    r[7] = 0x01;
    const size_t n = std::min({frame.size(), size_t(378), r.size() > 8 ? r.size() - 8 : 0});
    std::copy_n(frame.begin(), n, r.begin() + 8);
    return r;
}

// Requires the full payload (8 + 10 or 8 + 504 bytes) and the query's own header echoed back.
bool reply(const Bytes& r, uint8_t cmd) {
    if (r.size() < (cmd == 0x82 ? 18u : 512u)) return false;
    const Bytes q = query(cmd);
    return std::equal(q.begin(), q.begin() + 8, r.begin());
}

bool identity(const std::optional<Bytes>& r82, const std::optional<Bytes>& r83) {
    // The size check in reply() must come first, as it makes bytes 16 and 17 readable.
    if (!r82 || !reply(*r82, 0x82) || (*r82)[16] != 0x10 || (*r82)[17] != 0x09) return false;
    if (!r83 || !reply(*r83, 0x83)) return false;
    return (*r83)[8] == 0 && (*r83)[9] == 0 && (*r83)[10] == 0 && (*r83)[11] == 0x29;
}

}  // namespace KzziI98

}  // namespace ovik
