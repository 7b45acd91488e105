#pragma once

// Developer runs on a lights page's effect list: they drive the list as a
// click would and print what it does.

#include <functional>
#include <string>

namespace ovik {

class Lights;

namespace devruns {

// Opens the board's lights page off screen at 1400 x 800, toggles `group` as a header click
// would and prints the list's scroll position, selection and size before and
// for one second after.
void collapse(Lights& lights, const std::string& group,
              const std::function<void(const std::string&)>& out);
// Selects the row of the GIF clip `name` as a click would and prints what
// the player does.
void click(Lights& lights, const std::string& name,
           const std::function<void(const std::string&)>& out);

}  // namespace devruns
}  // namespace ovik
