#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace ovik {

// Where the running program lives, as far as replacing it or starting it at
// login goes.
struct InstallPlace {
    enum class Kind {
        // An installed tree of its own (bin/ovik with share/ovik/res beside
        // it) that no package manager owns: an update may replace it.
        prefix,
        // Installed from the Debian package: the package manager owns it.
        // The package installs under /usr, the system's own tree, where
        // nothing but the package manager puts a program.
        package,
        // The program of a build folder.
        buildTree,
        // Anything else: a program copied somewhere on its own.
        unknown,
    };
    Kind kind = Kind::unknown;
    std::filesystem::path program;  // the executable
    std::filesystem::path prefix;   // the tree's root (prefix and package)

    bool operator==(const InstallPlace&) const = default;
};

// The prefix the Debian package installs under.
inline constexpr const char* kPackagePrefix = "/usr";

// Sorts a program path. `buildDir` is the build folder this program was
// built in; `packagePrefix` the prefix the package installs under (an
// installed tree with this root is the package's). Reads no file, but asks
// the disk whether folders exist, so never on the main thread where the disk
// can be slow.
InstallPlace findInstallPlace(const std::filesystem::path& program,
                              const std::filesystem::path& buildDir,
                              const std::filesystem::path& packagePrefix);

// The running program's place (computed once).
const InstallPlace& runningInstallPlace();

// Why this user cannot replace the installed tree at `prefix`: the first of
// the folders an update renames in (the tree's root, its bin and its share
// folders) that is not this user's own or not writable, as the message the
// user sees. None when every one is.
std::optional<std::string> whyNotReplaceable(const std::filesystem::path& prefix);

// The message for a copy of the program that an update does not replace
// itself (package, build folder, anything else); none for an installed tree.
std::optional<std::string> selfUpdateRefusal(const InstallPlace& place);

}  // namespace ovik
