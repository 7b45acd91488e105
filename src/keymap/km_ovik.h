#pragma once

#include <string>
#include <vector>

namespace ovik {

// The program's own lighting commands a remapped key can fire: ids, titles,
// key-cap labels and picker groups. Constant data.
namespace KMOvik {

struct Row {
    std::string id;
    std::string title;
    std::string shortLabel;
    std::string group;
};

// The 32 commands, in the order every list shows them.
const std::vector<Row>& list();
// The picker groups, in order.
const std::vector<std::string>& groups();
// The row's title, or the id itself.
std::string title(const std::string& id);
// The row's key-cap label, or "Ovik".
std::string shortLabel(const std::string& id);
// The row's group, or "其他".
std::string group(const std::string& id);

}  // namespace KMOvik

}  // namespace ovik
