#include "udev_ids.h"

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "app/board_list.h"
#include "app/hid_worker.h"
#include "boards/frame_link.h"
#include "drivers/logitech/hidpp_link.h"
#include "k20/k20.h"
#include "platform/hid/hid_service.h"

namespace ovik::udev {

namespace {

// Finds nothing and opens nothing; keeps the vendor and product of every
// lookup. Lookups without a vendor (by usage page or product name alone)
// cannot be told apart here and are left out.
class RecordingHid final : public platform::HidService {
public:
    std::vector<platform::HidDeviceRef> devices(const std::vector<platform::HidMatch>& any) override {
        std::lock_guard g(mu_);
        for (const platform::HidMatch& m : any) {
            if (!m.vendorId) continue;
            asked_.emplace_back(static_cast<uint16_t>(*m.vendorId),
                                m.productId ? std::optional<uint16_t>(static_cast<uint16_t>(*m.productId))
                                            : std::nullopt);
        }
        return {};
    }
    platform::HidHandleRef open(const platform::HidDeviceRef&) override { return nullptr; }
    bool hasAccess() override { return true; }

    std::vector<std::pair<uint16_t, std::optional<uint16_t>>> take() {
        std::lock_guard g(mu_);
        return std::exchange(asked_, {});
    }

private:
    std::mutex mu_;
    std::vector<std::pair<uint16_t, std::optional<uint16_t>>> asked_;
};

using Key = std::pair<uint16_t, int>;  // product -1: any product

void add(std::map<Key, std::set<std::string>>& ids, uint16_t vendor, std::optional<uint16_t> product,
         const std::string& user) {
    ids[{vendor, product ? int(*product) : -1}].insert(user);
}

std::string hex4(unsigned v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04x", v & 0xFFFFu);
    return buf;
}

std::string joined(const std::set<std::string>& names) {
    std::string out;
    for (const std::string& n : names) {
        if (!out.empty()) out += ", ";
        out += n;
    }
    return out;
}

}  // namespace

std::vector<UsbId> usbIds() {
    std::map<Key, std::set<std::string>> ids;
    auto recorder = std::make_shared<RecordingHid>();
    {
        platform::ScopedHidService scoped(recorder);
        for (const auto& board : lightBoards()) {
            // Key capture matches the board's own ids (product 0: any of the
            // vendor's).
            add(ids, static_cast<uint16_t>(board->vid),
                board->pid == 0 ? std::nullopt : std::optional<uint16_t>(static_cast<uint16_t>(board->pid)),
                board->id);
            // With no device to be found, the presence test and a frame
            // sent to the link go through every lookup the link makes and
            // open nothing.
            if (board->isPresent) (void)board->isPresent();
            if (board->makeLink) {
                if (std::shared_ptr<FrameLink> link = board->makeLink()) {
                    (void)link->send(Frame(kFrameBytes, 0));
                    link->release();
                }
            }
            for (const auto& [vendor, product] : recorder->take()) add(ids, vendor, product, board->id);
        }
        // The battery reader asks each vendor receiver for its keyboard's
        // charge, whether or not a catalogue board stands for it.
        for (const ReceiverQuery& receiver : HidWorkerSources::standard().receivers) {
            if (receiver.scan) (void)receiver.scan();
            for (const auto& [vendor, product] : recorder->take()) {
                add(ids, vendor, product, "battery levels of wireless keyboards");
            }
        }
    }
    // The battery reader also walks every interface and keeps this vendor's
    // receivers, whatever their product.
    add(ids, Hidpp::kVendor, std::nullopt, "battery levels of wireless mice and keyboards");
    // The K20 GT desktop speaker: its settings, pictures and lyric line.
    add(ids, static_cast<uint16_t>(K20::vid), static_cast<uint16_t>(K20::pid), "K20 GT speaker");

    std::vector<UsbId> out;
    for (const auto& [key, users] : ids) {
        const auto& [vendor, product] = key;
        if (product >= 0) {
            const auto whole = ids.find({vendor, -1});
            if (whole != ids.end()) continue;  // already granted with the whole vendor
        }
        UsbId id;
        id.vendor = vendor;
        if (product >= 0) id.product = static_cast<uint16_t>(product);
        id.users = users;
        out.push_back(std::move(id));
    }
    return out;
}

std::string keyRemapRules() {
    return "\n"
           "# Key remapping: the event nodes of keyboards (udev's input_id marks them),\n"
           "# which the remapping takes over while it runs.\n"
           "SUBSYSTEM==\"input\", KERNEL==\"event*\", ENV{ID_INPUT_KEYBOARD}==\"1\", "
           "TAG+=\"uaccess\"\n"
           "\n"
           "# Key remapping: the virtual keyboard it types through. The node exists\n"
           "# before the module loads, so the static node gets the tag too.\n"
           "SUBSYSTEM==\"misc\", KERNEL==\"uinput\", OPTIONS+=\"static_node=uinput\", "
           "TAG+=\"uaccess\"\n";
}

std::string ruleText(const std::vector<UsbId>& ids) {
    std::string out =
        "# Ovik reads key reports from keyboards and drives their lighting through the\n"
        "# kernel's hidraw nodes. Its key remapping takes the keyboards' event nodes\n"
        "# over and types through a virtual keyboard made with /dev/uinput. By\n"
        "# default only root may open any of them.\n"
        "#\n"
        "# These rules let the person sitting at the computer open the hidraw nodes\n"
        "# of the USB devices Ovik drives, the event nodes of keyboards and\n"
        "# /dev/uinput, and nothing else: \"uaccess\" grants the user of the active\n"
        "# local session (no remote or background session, no other user) while\n"
        "# that session is in front. No node is opened to everyone.\n"
        "#\n"
        "# Generated from the board catalogue by scripts/gen_udev_rule.sh; do not\n"
        "# edit by hand, run the script again when boards are added.\n"
        "#\n"
        "# Install (as root), then unplug and plug the keyboard, or trigger udev:\n"
        "#   cp 70-ovik-hidraw.rules /etc/udev/rules.d/\n"
        "#   udevadm control --reload-rules\n"
        "#   udevadm trigger --subsystem-match=hidraw --subsystem-match=input\n"
        "#   udevadm trigger --subsystem-match=misc --sysname-match=uinput\n"
        "#\n"
        "# The number must stay below 73: the uaccess tag takes effect in\n"
        "# 73-seat-late.rules.\n";
    for (const UsbId& id : ids) {
        out += "\n";
        if (!id.product) {
            out += "# Any product of vendor " + hex4(id.vendor) +
                   ": its devices are found at run time, not by one product id.\n";
        }
        out += "# " + joined(id.users) + "\n";
        out += "SUBSYSTEM==\"hidraw\", KERNEL==\"hidraw*\", SUBSYSTEMS==\"usb\", ATTRS{idVendor}==\"" +
               hex4(id.vendor) + "\"";
        if (id.product) out += ", ATTRS{idProduct}==\"" + hex4(*id.product) + "\"";
        out += ", TAG+=\"uaccess\"\n";
    }
    out += keyRemapRules();
    return out;
}

}  // namespace ovik::udev
