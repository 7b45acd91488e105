// Prints the udev rule for the hidraw nodes of every device the program
// drives; scripts/gen_udev_rule.sh writes it to packaging/.
#include <iostream>

#include "udev_ids.h"

int main() {
    std::cout << ovik::udev::ruleText(ovik::udev::usbIds());
    return std::cout.good() ? 0 : 1;
}
