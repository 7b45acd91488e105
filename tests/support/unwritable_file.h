#pragma once

#include <filesystem>
#include <system_error>

namespace ovik::testing_support {

// Makes every write of a store's file fail while its bytes are kept: the
// file moves to a side name and a folder with something in it takes its
// place, so no file can be renamed over it. restore() (or the object going)
// puts the file back. block() may run on the store's queue, between two of
// its writes.
class UnwritableFile {
  public:
    explicit UnwritableFile(std::filesystem::path file)
        : file_(std::move(file)), kept_(file_.string() + ".kept-by-test") {}
    ~UnwritableFile() { restore(); }
    void block() {
        std::error_code ec;
        std::filesystem::rename(file_, kept_, ec);
        std::filesystem::create_directories(file_ / "in-the-way", ec);
        blocked_ = true;
    }
    void restore() {
        if (!blocked_) return;
        std::error_code ec;
        std::filesystem::remove_all(file_, ec);
        std::filesystem::rename(kept_, file_, ec);
        blocked_ = false;
    }

  private:
    std::filesystem::path file_, kept_;
    bool blocked_ = false;
};

}  // namespace ovik::testing_support
