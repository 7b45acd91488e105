#include "presets/store_writer.h"

namespace ovik {

StoreFile::WriteResult StoreWriter::write(const std::string& bytes) {
    using StoreFile::WriteOutcome;
    if (blocked) {
        return {WriteOutcome::failed, "读不出来的旧文件没能挪开，为了不覆盖它，什么都不往里写"};
    }
    if (bytes.empty()) return {WriteOutcome::failed, "编码失败"};
    // The reader refuses what passes the cap: such a file is never made.
    if (!fits(bytes.size())) return {WriteOutcome::failed, fullText};
    if (copyFirst) {
        const auto copy = StoreFile::copyAside(file, partialWhy);
        if (!copy) {
            return {WriteOutcome::failed, "读不出来的条目没能另存，为了不覆盖它们，什么都不往里写"};
        }
        copyFirst = false;
        copied = copy;
    }
    return StoreFile::writeAtomic(file, bytes);
}

}  // namespace ovik
