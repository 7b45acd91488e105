#pragma once

#include <ostream>
#include <string>

namespace ovik {

// What every developer self-test shares: each expectation is one check that
// prints its line at once and counts a failure without stopping the run, and
// one summary line at the end decides the exit status.
class SelfTest {
  public:
    enum class Form {
        mark,  // "  ✓  label" / "  ✗  label"
        word,  // "通过 label" / "失败 label"
    };

    // `passLine` is the summary when nothing failed; otherwise the summary
    // is `failPrefix` + the number of failed checks + `failSuffix`.
    SelfTest(std::ostream& out, std::string passLine, std::string failPrefix,
             std::string failSuffix, Form form = Form::mark);
    // The usual summary of a named test: NAME + " 自测全部通过", or NAME +
    // " 自测失败 " + n + " 项".
    static SelfTest named(std::ostream& out, const std::string& name);

    void check(bool ok, const std::string& label);
    int failures() const { return failures_; }
    // Prints the summary; the process's exit status: 0 when no check failed,
    // 1 otherwise.
    [[nodiscard]] int finish();

  private:
    std::ostream& out_;
    const std::string passLine_;
    const std::string failPrefix_;
    const std::string failSuffix_;
    const Form form_;
    int failures_ = 0;
};

}  // namespace ovik
