#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ovik::update {

// The entries of an installed tree that an update replaces, relative to the
// tree's root: the program and its resources. The desktop entry and the
// udev rule stay: they name this tree's own paths.
const std::vector<std::filesystem::path>& replacedEntries();

// Why `tree` (an unpacked package) is not a whole Ovik tree, as the message
// the user sees; none when it is. The program must be a regular executable
// file at bin/ovik, the resources a folder at share/ovik/res.
std::optional<std::string> checkTree(const std::filesystem::path& tree);

// Renames one path to another; 0 on success, else an errno value.
using Rename =
    std::function<int(const std::filesystem::path& from, const std::filesystem::path& to)>;

struct SwapResult {
    bool ok = false;
    std::string error;  // why not, for the user
};

// Moves every replaced entry of the installed tree `prefix` into `backup`
// and the same entry of `tree` into its place. When a step fails, every step
// done is undone in reverse, so the installed tree is as it was. `backup`
// must be a folder on the same file system (the update's own folder beside
// the tree). `rename` stands in for the system's rename (tests).
[[nodiscard]] SwapResult swapIn(const std::filesystem::path& prefix,
                                const std::filesystem::path& tree,
                                const std::filesystem::path& backup, const Rename& rename = {});

// Puts back what a successful swapIn() replaced (when what follows the swap
// fails). False when something could not be moved back.
[[nodiscard]] bool swapBack(const std::filesystem::path& prefix, const std::filesystem::path& tree,
                            const std::filesystem::path& backup, const Rename& rename = {});

}  // namespace ovik::update
