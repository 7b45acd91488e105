#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace ovik::platform {

// Writes HID report descriptors item by item, for simulated devices. Each
// call appends one short item with the smallest encoding of its value.
class HidDescriptorBuilder {
public:
    HidDescriptorBuilder& usagePage(uint32_t page) { return global(0x0, page); }
    HidDescriptorBuilder& usage(uint32_t usage) { return local(0x0, usage); }
    // A 32-bit usage that carries its own page.
    HidDescriptorBuilder& extendedUsage(uint16_t page, uint16_t usage);
    HidDescriptorBuilder& usageMin(uint32_t u) { return local(0x1, u); }
    HidDescriptorBuilder& usageMax(uint32_t u) { return local(0x2, u); }
    HidDescriptorBuilder& logicalMin(int32_t v) { return globalSigned(0x1, v); }
    HidDescriptorBuilder& logicalMax(int32_t v) { return globalSigned(0x2, v); }
    HidDescriptorBuilder& reportSize(uint32_t bits) { return global(0x7, bits); }
    HidDescriptorBuilder& reportId(uint8_t id) { return global(0x8, id); }
    HidDescriptorBuilder& reportCount(uint32_t n) { return global(0x9, n); }
    HidDescriptorBuilder& push() { return item(0xA4, 0, 0); }
    HidDescriptorBuilder& pop() { return item(0xB4, 0, 0); }
    // 0 physical, 1 application, 2 logical.
    HidDescriptorBuilder& collection(uint8_t kind = 1) { return item(0xA0, kind, 1); }
    HidDescriptorBuilder& endCollection() { return item(0xC0, 0, 0); }
    // Main items; flags 0x02 = data, variable, absolute; 0x00 = data, array; 0x01 constant.
    HidDescriptorBuilder& input(uint32_t flags) { return main(0x80, flags); }
    HidDescriptorBuilder& output(uint32_t flags) { return main(0x90, flags); }
    HidDescriptorBuilder& feature(uint32_t flags) { return main(0xB0, flags); }
    HidDescriptorBuilder& raw(std::initializer_list<uint8_t> bytes);

    // `count` bytes of data of the current page/usage, as vendor reports use them.
    HidDescriptorBuilder& inputBytes(size_t count, uint32_t usage = 1);
    HidDescriptorBuilder& outputBytes(size_t count, uint32_t usage = 1);
    HidDescriptorBuilder& featureBytes(size_t count, uint32_t usage = 1);

    const std::vector<uint8_t>& bytes() const { return bytes_; }
    operator std::vector<uint8_t>() const { return bytes_; }

    // The standard boot keyboard: 8-byte input, 1-byte LED output.
    static std::vector<uint8_t> bootKeyboard();
    // One top-level collection (page, usage) with byte-array reports of the
    // given lengths (0 leaves a type out), numbered with `reportId` unless 0.
    static std::vector<uint8_t> vendor(uint32_t page, uint32_t usage, uint8_t reportId,
                                       size_t inputLen, size_t outputLen, size_t featureLen);

private:
    HidDescriptorBuilder& global(uint8_t tag, uint32_t v) { return sized(0x04 | (tag << 4), v); }
    HidDescriptorBuilder& local(uint8_t tag, uint32_t v) { return sized(0x08 | (tag << 4), v); }
    HidDescriptorBuilder& globalSigned(uint8_t tag, int32_t v);
    HidDescriptorBuilder& main(uint8_t prefix, uint32_t flags) { return sized(prefix, flags); }
    HidDescriptorBuilder& sized(uint8_t prefix, uint32_t v);
    HidDescriptorBuilder& item(uint8_t prefix, uint32_t v, uint8_t bytes);
    HidDescriptorBuilder& dataBytes(uint8_t mainPrefix, size_t count, uint32_t usage);

    std::vector<uint8_t> bytes_;
};

}  // namespace ovik::platform
