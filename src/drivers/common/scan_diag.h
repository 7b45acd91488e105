#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace ovik {

// The diagnostic text of a battery reader: the steps of its last scan joined
// by " | ", "(未扫描)" before the first. Written by the scanning thread, read
// from any thread.
class ScanDiag {
  public:
    std::string text() const;
    void set(std::string text);
    void set(const std::vector<std::string>& steps);

  private:
    mutable std::mutex mu_;  // guards text_
    std::string text_ = "(未扫描)";
};

}  // namespace ovik
