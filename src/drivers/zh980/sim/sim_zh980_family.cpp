#include "drivers/zh980/sim/sim_zh980.h"
#include "sim/sim_family.h"

namespace ovik::sim {

SimFamily zh980SimFamily() {
    return family<SimZh980>("ZH980", Profiles<SimZh980Profile>{{"zuohe-zh980-sonix", {}}});
}

}  // namespace ovik::sim
