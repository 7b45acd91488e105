#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "effects/reactive_effect.h"

namespace ovik {

// The colour variants of an effect family, in the order browsers list them:
// variants whose palette part is not a shared palette ("原版", "常亮", ...)
// first, in catalogue order, then the palette variants in palette order.
// Empty for a prefix without variants. Built once from the ambient catalogue
// on first use; any thread.
const std::vector<ReactiveEffect>& variants(std::string_view prefix);

// Family prefix -> its variants in the order above, for the given catalogue:
// every effect with a family joins its prefix's list in catalogue order, and
// each list is then sorted stably by palette position (-1 for a palette part
// that names no palette). What variants() keeps for the ambient catalogue.
std::map<std::string, std::vector<ReactiveEffect>, std::less<>> variantMapOf(
    const std::vector<ReactiveEffect>& catalogue);

}  // namespace ovik
