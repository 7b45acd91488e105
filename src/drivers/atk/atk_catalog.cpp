#include "drivers/atk/atk_catalog.h"

#include "drivers/atk/atk_models.h"

namespace ovik::catalog {

const std::vector<std::shared_ptr<const Board>>& edge63() {
    static const auto list = ATK::boards(ATK::edge63());
    return list;
}

const std::vector<std::shared_ptr<const Board>>& rs7v2() {
    static const auto list = ATK::boards(ATK::rs7v2());
    return list;
}

const std::vector<std::shared_ptr<const Board>>& fuzzy60v2() {
    static const auto list = ATK::boards(ATK::fuzzy60v2());
    return list;
}

const std::vector<std::shared_ptr<const Board>>& hex80() {
    static const auto list = ATK::boards(ATK::hex80());
    return list;
}

}  // namespace ovik::catalog
