#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ovik {

// The Fly75 family: wired keyboards whose controller takes sequence-numbered
// 64-byte requests on a vendor interface (0xFF00 / 1). Only the second
// lighting generation has a real-time colour write that leaves the stored
// settings alone, so first-generation keyboards are refused. The models and
// their LED counts; no I/O.
namespace Fly75 {

inline constexpr int cols = 17;
struct Model {
    int vid, pid;
    std::string id, title, map;
};
const std::vector<Model>& models();
int64_t ledCount(const std::string& map);

}  // namespace Fly75

}  // namespace ovik
