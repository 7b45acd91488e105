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

// Sorts a program path. `buildDir` is the build folder this program was
// built in; `dpkgInfo` the folder of the package manager's file lists
// (/var/lib/dpkg/info), whose "ovik.list" names the files of the package.
// Reads only small bounded files; may touch the disk, so never on the main
// thread where the disk can be slow.
InstallPlace findInstallPlace(const std::filesystem::path& program,
                              const std::filesystem::path& buildDir,
                              const std::filesystem::path& dpkgInfo);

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
