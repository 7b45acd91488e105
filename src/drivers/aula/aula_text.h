#pragma once

#include <string>

namespace ovik::aula {

// printf-style text for log lines, whose formats the protocol's log table
// gives ("发送失败 0x%08X ...").
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Upper-cased ASCII letters; other bytes (UTF-8 included) unchanged.
std::string upper(std::string s);
// Without white space and line breaks at either end.
std::string trimmed(const std::string& s);
// Without blanks and tabs at either end; line breaks are kept.
std::string trimmedBlanks(const std::string& s);

}  // namespace ovik::aula
