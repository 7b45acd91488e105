#pragma once

#include <string>

namespace ovik {

// Where an EV keyboard keeps its per-profile effect records and how carefully
// they must be handled. One value per model family.
struct EvLayout {
    std::string tag;            // log tag, backup key stem, migration selector
    int recLen = 0;             // bytes of one profile's effect record
    int stride = 0;             // distance between consecutive profiles' records
    int maxProfile = 0;         // profiles are 0 .. maxProfile
    bool readsProfile = false;  // read the current profile (1 byte at 0) when none is given
    bool wraps = false;         // record writes go between a begin and an end packet
    int verifyLen = 0;          // > 0: every record read is confirmed by a second read
    bool strictRec = false;     // strict whitelist; the whole prior record is backed up

    static const EvLayout& lio87();
    static const EvLayout& v75x();
    static const EvLayout& v98();
    static const EvLayout& crush80();
    static const EvLayout& z87();
    static const EvLayout& z87v2();
};

// The per-model facts of frame streaming with command 0x12.
struct EvStream {
    int leds = 0;         // LEDs a frame carries, 3 bytes each
    double ackSec = 0;    // wait for a stream acknowledgement or a probe reply
    double gapSec = 0;    // time between two frames
    double probeSec = 0;  // interval between effect probes while streaming
    bool ack = false;     // the keyboard acknowledges stream packets

    int frameBytes() const { return leds * 3; }

    static const EvStream& lio87();
    static const EvStream& v75x();
    static const EvStream& v98();
    static const EvStream& crush80();
    static const EvStream& z87();
};

inline const EvLayout& EvLayout::lio87() {
    static const EvLayout l{"lio87", 64, 64, 7, true, true, 0, false};
    return l;
}
inline const EvLayout& EvLayout::v75x() {
    static const EvLayout l{"v75x", 56, 56, 0, false, false, 0, false};
    return l;
}
inline const EvLayout& EvLayout::v98() {
    static const EvLayout l{"vgn98", 29, 29, 0, true, true, 0, false};
    return l;
}
inline const EvLayout& EvLayout::crush80() {
    static const EvLayout l{"crush80", 39, 39, 0, true, true, 56, true};
    return l;
}
inline const EvLayout& EvLayout::z87() {
    static const EvLayout l{"z87", 56, 56, 0, false, false, 0, false};
    return l;
}
inline const EvLayout& EvLayout::z87v2() {
    static const EvLayout l{"z87v2", 56, 56, 0, false, false, 0, false};
    return l;
}

inline const EvStream& EvStream::lio87() {
    static const EvStream s{87, 0.3, 0.033, 5.0, true};
    return s;
}
inline const EvStream& EvStream::v75x() {
    static const EvStream s{80, 0.3, 0.033, 5.0, true};
    return s;
}
inline const EvStream& EvStream::v98() {
    static const EvStream s{105, 0.3, 0.033, 5.0, true};
    return s;
}
inline const EvStream& EvStream::crush80() {
    static const EvStream s{128, 0.3, 0.033, 5.0, false};
    return s;
}
inline const EvStream& EvStream::z87() {
    static const EvStream s{128, 0.3, 0.033, 5.0, false};
    return s;
}

}  // namespace ovik
