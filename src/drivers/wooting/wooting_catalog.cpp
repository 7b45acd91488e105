#include "drivers/wooting/wooting_catalog.h"

#include "drivers/wooting/wooting_proto.h"

namespace ovik::catalog {

const std::vector<std::shared_ptr<const Board>>& wooting() {
    static const std::vector<std::shared_ptr<const Board>> list = WootingProto::boards();
    return list;
}

}  // namespace ovik::catalog
