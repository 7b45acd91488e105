/*
 * Reads and writes the keyboard's keymap, one request and one matching reply at a time. open finds
 * the device and opens an inbox for its reports; readLayer and writeKey check their arguments,
 * build a packet and pass it to transact, which sends it and waits for the answer. inbox_ is the
 * connection: while it is null, an exchange fails with noDevice. Errors raised here are
 * MchoseKeymapError, with a kind for code and a text for the user.
 */
#include "drivers/k99/mchose_keymap_link.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "drivers/common/io_fail.h"
#include "drivers/common/link_time.h"
#include "drivers/common/report_inbox.h"

namespace ovik {

MKKey MKKey::key(int usage, uint8_t mods) {
    return {0x10, mods, static_cast<uint8_t>(usage & 0xFF)};
}

// Low byte first, unlike key, which puts the modifiers in code1 and the usage in code2: 0x00E9
// becomes {0x30, 0xE9, 0x00}.
MKKey MKKey::media(int consumerUsage) {
    return {0x30, static_cast<uint8_t>(consumerUsage & 0xFF),
            static_cast<uint8_t>((consumerUsage >> 8) & 0xFF)};
}

std::string MKKey::text() const {
    return std::to_string(type) + "," + std::to_string(code1) + "," + std::to_string(code2);
}

MchoseKeymapError MchoseKeymapError::sendFailed(platform::HidResult code) {
    return {Kind::sendFailed, sendFailText(code)};
}

MchoseKeymapError MchoseKeymapError::timeout(const std::string& what) {
    return {Kind::timeout, "键盘没应答(" + what + ")"};
}

MchoseKeymapError MchoseKeymapError::refused(const std::string& what) {
    return {Kind::refused, "已拒绝:" + what};
}

MchoseKeymapError MchoseKeymapError::noDevice() {
    return {Kind::noDevice, "没找到 K99 V3(接收器或有线)"};
}

MchoseKeymapError MchoseKeymapError::openFailed() {
    return {Kind::openFailed, "打不开键盘的设置接口"};
}

MchoseKeymapLink::MchoseKeymapLink(std::shared_ptr<LinkTime> time)
    : time_(time ? std::move(time) : LinkTime::system()) {}

MchoseKeymapLink::~MchoseKeymapLink() {
    close();
}

std::optional<std::pair<platform::HidDeviceRef, std::string>> MchoseKeymapLink::findDevice() {
    const auto devs = [](uint32_t pid, uint32_t page, uint32_t usage) {
        platform::HidMatch m;
        m.vendorId = MchoseKeymap::vid;
        m.productId = pid;
        m.primaryUsagePage = page;
        m.primaryUsage = usage;
        return platform::hidDevices({m});
    };
    auto wired = devs(MchoseKeymap::wiredPid, 0x0001, 0);
    // Both wired lookups feed one list and its first entry wins, so an interface of usage page
    // 0x0001 is preferred to one of 0xFF00.
    for (auto& d : devs(MchoseKeymap::wiredPid, 0xFF00, 0x0001)) wired.push_back(std::move(d));
    if (!wired.empty()) return std::make_pair(wired.front(), std::string("K99 V3 · 有线"));
    for (const auto& d : devs(MchoseKeymap::rxPid, 0x0001, 0)) {
        std::string product = d->info().product;
        std::transform(product.begin(), product.end(), product.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        if (product.find("K99") != std::string::npos) {
            return std::make_pair(d, std::string("K99 V3 · 2.4G"));
        }
    }
    return std::nullopt;
}

void MchoseKeymapLink::open() {
    const auto found = findDevice();
    if (!found) throw MchoseKeymapError::noDevice();
    inbox_ = ReportInbox::open(found->first, *time_);
    if (!inbox_) throw MchoseKeymapError::openFailed();
    name_ = found->second;
    log("[改键] 打开 " + name_);
}

// May be called repeatedly, as the destructor does after an explicit close; name_ survives it.
void MchoseKeymapLink::close() {
    inbox_.reset();
}

std::vector<uint8_t> MchoseKeymapLink::transact(const std::vector<uint8_t>& packet, uint8_t cmd,
                                                int offset, int len) {
    if (!inbox_) throw MchoseKeymapError::noDevice();
    // Every packet that leaves is checked again, however it was made.
    if (packet.size() != 64 || packet[0] != 0x55 || !MchoseKeymap::allowed(packet[1]) ||
        MchoseKeymap::forbidden(packet[1])) {
        throw MchoseKeymapError::refused("命令不在白名单");
    }
    // Only silence leads to another attempt; a failed send throws at once. Without an answer the
    // loop gives up after about 2.4 s (3 x 0.8). A repeat sends the same bytes to the same
    // address, so a write whose answer got lost stores the same entry again.
    for (int attempt = 0; attempt < attempts; ++attempt) {
        // Late replies of earlier attempts and exchanges are dropped.
        inbox_->clear();
        const platform::HidResult sent =
            inbox_->handle().setReport(platform::HidReportType::output, 0, packet);
        if (sent != platform::HidResult::ok) {
            throw MchoseKeymapError::sendFailed(sent);
        }
        const double deadline = time_->now() + replyWait;
        while (time_->now() < deadline) {
            for (auto& r : inbox_->waitSlice(deadline, slice)) {
                if (MchoseKeymap::matches(r, cmd, offset, len)) return std::move(r);
            }
        }
    }
    throw MchoseKeymapError::timeout("cmd " + std::to_string(cmd) + " offset " +
                                     std::to_string(offset));
}

std::vector<MKKey> MchoseKeymapLink::readLayer(int profile, int layer, bool defaults) {
    if (profile < 0 || profile >= MchoseKeymap::maxProfile || layer < 0 ||
        layer >= MchoseKeymap::maxLayer) {
        throw MchoseKeymapError::refused("层号越界");
    }
    const uint8_t cmd = defaults ? MchoseKeymap::cmdReadDefault : MchoseKeymap::cmdReadUser;
    const int base = MchoseKeymap::layerOffset(profile, layer);
    constexpr int used = MchoseKeymap::maxKeys * 3;
    std::vector<uint8_t> bytes;
    bytes.reserve(used);
    // 384 bytes take seven requests: six of 56 and a last one of 48, at f = 336.
    for (int f = 0; f < used; f += 56) {
        const int n = std::min(used - f, 56);
        const auto p = MchoseKeymap::packet(cmd, base + f, std::nullopt, n);
        // p holds a value here: the command is one of the two reads, n is 48 or 56, and the
        // highest offset, 7680 + 336, stays below 0x10000.
        const std::vector<uint8_t> reply = transact(*p, cmd, base + f, n);
        const int m = reply[4];
        if (m == 0 || reply.size() < static_cast<size_t>(m) + 8) {
            throw MchoseKeymapError::timeout("应答长度 " + std::to_string(m));
        }
        bytes.insert(bytes.end(), reply.begin() + 8, reply.begin() + 8 + m);
        // matches lets m be smaller than n but not larger, so the count cannot go negative. The
        // zeros keep the next slice at its own offset, and with it each key at 3 * k.
        bytes.insert(bytes.end(), static_cast<size_t>(n - m), 0);
    }
    std::vector<MKKey> out;
    out.reserve(MchoseKeymap::maxKeys);
    for (int k = 0; k < MchoseKeymap::maxKeys; ++k) {
        out.push_back(MKKey{bytes[3 * k], bytes[3 * k + 1], bytes[3 * k + 2]});
    }
    return out;
}

void MchoseKeymapLink::writeKey(int profile, int layer, int index, const MKKey& old,
                                const MKKey& next) {
    if (index < 0 || index >= MchoseKeymap::maxKeys || layer < 0 ||
        layer >= MchoseKeymap::maxLayer || profile < 0 || profile >= MchoseKeymap::maxProfile) {
        throw MchoseKeymapError::refused("键号越界");
    }
    // old comes from the caller and serves this check and the log line. An Fn entry (0xF0 & 0xDF =
    // 0xD0) is refused on either side, and so is an empty one, so an entry cannot be cleared here.
    if (!old.editable() || !next.editable()) {
        throw MchoseKeymapError::refused("键 " + std::to_string(index) +
                                         " 不是普通键 / 多媒体键,不写");
    }
    const int address = MchoseKeymap::keyOffset(profile, layer, index);
    const auto p = MchoseKeymap::packet(MchoseKeymap::cmdWriteKey, address, next.bytes(), 0);
    char line[160];
    std::snprintf(line, sizeof line, "[改键] 写 profile %d 层 %d 键 %d:%s → %s", profile, layer,
                  index, old.text().c_str(), next.text().c_str());
    // Logged before the exchange, so a write that then throws still leaves its line.
    log(line);
    (void)transact(*p, MchoseKeymap::cmdWriteKey, address, 3);
}

}  // namespace ovik
