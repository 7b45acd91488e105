#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace ovik::test {

// A fresh folder for one test, removed with the object.
class TempDir {
  public:
    TempDir() {
        char tmpl[] = "/tmp/ovik-test-XXXXXX";
        const char* d = mkdtemp(tmpl);
        if (d != nullptr) path_ = d;
    }
    ~TempDir() {
        // Nothing is removed when no folder was made.
        if (path_.empty()) return;
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
};

}  // namespace ovik::test
