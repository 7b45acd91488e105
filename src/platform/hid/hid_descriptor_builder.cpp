#include "platform/hid/hid_descriptor_builder.h"

namespace ovik::platform {

HidDescriptorBuilder& HidDescriptorBuilder::item(uint8_t prefix, uint32_t v, uint8_t bytes) {
    const uint8_t code = bytes == 4 ? 3 : bytes;
    bytes_.push_back(static_cast<uint8_t>((prefix & 0xFC) | code));
    for (uint8_t i = 0; i < bytes; ++i) bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
}

HidDescriptorBuilder& HidDescriptorBuilder::sized(uint8_t prefix, uint32_t v) {
    return item(prefix, v, v <= 0xFF ? 1 : v <= 0xFFFF ? 2 : 4);
}

HidDescriptorBuilder& HidDescriptorBuilder::globalSigned(uint8_t tag, int32_t v) {
    const uint8_t prefix = static_cast<uint8_t>(0x04 | (tag << 4));
    const uint8_t n = (v >= -128 && v <= 127) ? 1 : (v >= -32768 && v <= 32767) ? 2 : 4;
    return item(prefix, static_cast<uint32_t>(v), n);
}

HidDescriptorBuilder& HidDescriptorBuilder::extendedUsage(uint16_t page, uint16_t usage) {
    return item(0x08, (static_cast<uint32_t>(page) << 16) | usage, 4);
}

HidDescriptorBuilder& HidDescriptorBuilder::raw(std::initializer_list<uint8_t> bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
}

HidDescriptorBuilder& HidDescriptorBuilder::dataBytes(uint8_t mainPrefix, size_t count,
                                                      uint32_t usage) {
    this->usage(usage);
    logicalMin(0);
    logicalMax(255);
    reportSize(8);
    reportCount(static_cast<uint32_t>(count));
    return main(mainPrefix, 0x02);
}

HidDescriptorBuilder& HidDescriptorBuilder::inputBytes(size_t count, uint32_t usage) {
    return dataBytes(0x80, count, usage);
}
HidDescriptorBuilder& HidDescriptorBuilder::outputBytes(size_t count, uint32_t usage) {
    return dataBytes(0x90, count, usage);
}
HidDescriptorBuilder& HidDescriptorBuilder::featureBytes(size_t count, uint32_t usage) {
    return dataBytes(0xB0, count, usage);
}

std::vector<uint8_t> HidDescriptorBuilder::bootKeyboard() {
    return {
        0x05, 0x01,        // Usage Page (Generic Desktop)
        0x09, 0x06,        // Usage (Keyboard)
        0xA1, 0x01,        // Collection (Application)
        0x05, 0x07,        //   Usage Page (Keyboard)
        0x19, 0xE0,        //   Usage Minimum (224)
        0x29, 0xE7,        //   Usage Maximum (231)
        0x15, 0x00,        //   Logical Minimum (0)
        0x25, 0x01,        //   Logical Maximum (1)
        0x75, 0x01,        //   Report Size (1)
        0x95, 0x08,        //   Report Count (8)
        0x81, 0x02,        //   Input (Data, Variable, Absolute): modifiers
        0x95, 0x01,        //   Report Count (1)
        0x75, 0x08,        //   Report Size (8)
        0x81, 0x01,        //   Input (Constant): reserved byte
        0x95, 0x05,        //   Report Count (5)
        0x75, 0x01,        //   Report Size (1)
        0x05, 0x08,        //   Usage Page (LEDs)
        0x19, 0x01,        //   Usage Minimum (1)
        0x29, 0x05,        //   Usage Maximum (5)
        0x91, 0x02,        //   Output (Data, Variable, Absolute): LEDs
        0x95, 0x01,        //   Report Count (1)
        0x75, 0x03,        //   Report Size (3)
        0x91, 0x01,        //   Output (Constant): padding
        0x95, 0x06,        //   Report Count (6)
        0x75, 0x08,        //   Report Size (8)
        0x15, 0x00,        //   Logical Minimum (0)
        0x26, 0xFF, 0x00,  //   Logical Maximum (255)
        0x05, 0x07,        //   Usage Page (Keyboard)
        0x19, 0x00,        //   Usage Minimum (0)
        0x2A, 0xFF, 0x00,  //   Usage Maximum (255)
        0x81, 0x00,        //   Input (Data, Array): six key codes
        0xC0,              // End Collection
    };
}

std::vector<uint8_t> HidDescriptorBuilder::vendor(uint32_t page, uint32_t usage, uint8_t reportId,
                                                  size_t inputLen, size_t outputLen,
                                                  size_t featureLen) {
    HidDescriptorBuilder b;
    b.usagePage(page).usage(usage).collection(1);
    if (reportId != 0) b.reportId(reportId);
    if (inputLen > 0) b.inputBytes(inputLen);
    if (outputLen > 0) b.outputBytes(outputLen, 2);
    if (featureLen > 0) b.featureBytes(featureLen, 3);
    b.endCollection();
    return b;
}

}  // namespace ovik::platform
