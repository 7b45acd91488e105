// Backups of the K99 V3's on-board keymap are files the user may pick to
// restore: the reader takes any bytes calmly, and what it accepts is written
// back and read again to the same backup.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "keymap/mchose_keymap_flow.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const auto b = ovik::MKBackup::decode(bytes, nullptr);
    if (!b) return 0;
    const auto again = ovik::MKBackup::decode(b->encode(), nullptr);
    if (!again || again->device != b->device || again->profile != b->profile ||
        again->layers != b->layers || again->created.toUTC() != b->created.toUTC()) {
        std::abort();
    }
    return 0;
}
