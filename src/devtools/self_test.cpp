/*
 * Prints each check as it happens and keeps only the number of failures, from which the summary
 * and exit status follow.
 */
#include "devtools/self_test.h"

#include <utility>

namespace ovik {

SelfTest::SelfTest(std::ostream& out, std::string passLine, std::string failPrefix,
                   std::string failSuffix, Form form)
    : out_(out),
      passLine_(std::move(passLine)),
      failPrefix_(std::move(failPrefix)),
      failSuffix_(std::move(failSuffix)),
      form_(form) {}

SelfTest SelfTest::named(std::ostream& out, const std::string& name) {
    // Two failures in a test named "hud" give "hud 自测失败 2 项".
    return SelfTest(out, name + " 自测全部通过", name + " 自测失败 ", " 项");
}

void SelfTest::check(bool ok, const std::string& label) {
    if (!ok) ++failures_;
    // The marks end in a space of their own, so two spaces precede the label, but one follows a
    // word.
    const char* head = form_ == Form::mark ? (ok ? "  ✓ " : "  ✗ ") : (ok ? "通过" : "失败");
    // Flushed line by line: a test that hangs later has shown every check so far.
    out_ << head << ' ' << label << std::endl;
}

int SelfTest::finish() {
    if (failures_ == 0) {
        out_ << passLine_ << std::endl;
        return 0;
    }
    out_ << failPrefix_ << failures_ << failSuffix_ << std::endl;
    return 1;
}

}  // namespace ovik
