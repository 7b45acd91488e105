/*
 * Builds the interface match on first use and hands out that one static object afterwards; each
 * presence check is an HIDFind lookup with it, true when the list has entries.
 */
#include "drivers/sonix/aula_wired.h"

#include "boards/hid_find.h"
#include "drivers/sonix/sonix_proto.h"

namespace ovik::AULAWired {

const platform::HidMatch& matching() {
    static const platform::HidMatch m{.vendorId = uint32_t(vid),
                                      .productId = uint32_t(pid),
                                      .primaryUsagePage = SonixProto::kUsagePage,
                                      .product = std::string(product)};
    return m;
}

bool isPresent() {
    return !HIDFind::devices(matching()).empty();
}

}  // namespace ovik::AULAWired
