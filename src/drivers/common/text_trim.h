#pragma once

#include <string>

namespace ovik {

// Device names as HID reports them, compared without case or padding.

// Upper-cased ASCII letters; other bytes (UTF-8 included) unchanged.
std::string upper(std::string s);
// Without white space and line breaks at either end.
std::string trimmed(const std::string& s);
// Without blanks and tabs at either end; line breaks are kept.
std::string trimmedBlanks(const std::string& s);

}  // namespace ovik
