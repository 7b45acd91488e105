#pragma once

#include <string>

namespace ovik {

// The program's version, as the build names it (the project version of the
// CMake build, such as "1.1.8"). The About window, the update check, the
// preset files and the NEW badges all read it here.
const std::string& version();

}  // namespace ovik
