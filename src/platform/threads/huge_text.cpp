#include "platform/threads/huge_text.h"

#include <link.h>
#include <sys/mman.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/files/bounded_file.h"

namespace ovik::platform {

namespace {

constexpr size_t kHuge = size_t{2} << 20;

// The thread checker keeps its own account of the program's mappings.
#if defined(__SANITIZE_THREAD__)
constexpr bool kLeaveCode = true;
#else
constexpr bool kLeaveCode = false;
#endif

}  // namespace

Stretch programCode() {
    Stretch s;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* out) -> int {
            // The first object listed is the program itself.
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr)& ph = info->dlpi_phdr[i];
                if (ph.p_type == PT_LOAD && (ph.p_flags & PF_X) != 0) {
                    auto* seg = static_cast<Stretch*>(out);
                    seg->first = info->dlpi_addr + ph.p_vaddr;
                    seg->second = seg->first + ph.p_memsz;
                    break;
                }
            }
            return 1;
        },
        &s);
    return s;
}

Stretch hugeStretch(uintptr_t start, uintptr_t end, size_t huge) {
    if (huge == 0 || end <= start) return {};
    const uintptr_t first = (start + huge - 1) / huge * huge;
    const uintptr_t last = end / huge * huge;
    if (first < start || last <= first) return {};
    return {first, last};
}

bool hugePagesOnRequest(const char* setting) {
    const std::string s = setting == nullptr ? "" : setting;
    return s.find("[always]") != std::string::npos || s.find("[madvise]") != std::string::npos;
}

bool codeStaysOnFile(const char* ldPreload, const char* fileCode) {
    return fileCode != nullptr ||
           (ldPreload != nullptr && std::strstr(ldPreload, "vgpreload") != nullptr);
}

size_t moveCodeToHugePages() {
    if (kLeaveCode || codeStaysOnFile(std::getenv("LD_PRELOAD"), std::getenv("OVIK_FILE_CODE")))
        return 0;
    const FileRead thp =
        readBoundedFile("/sys/kernel/mm/transparent_hugepage/enabled", fileCap::procText);
    if (!thp || !hugePagesOnRequest(thp.bytes.c_str())) return 0;
    const Stretch code = programCode();
    const Stretch move = hugeStretch(code.first, code.second, kHuge);
    const size_t len = move.second - move.first;
    if (len == 0) return 0;
    // Room for an aligned stretch of the same length.
    void* room =
        mmap(nullptr, len + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (room == MAP_FAILED) return 0;
    const uintptr_t roomAt = reinterpret_cast<uintptr_t>(room);
    auto* copy = reinterpret_cast<void*>((roomAt + kHuge - 1) / kHuge * kHuge);
    const auto dropRoom = [&] { munmap(room, len + kHuge); };
    if (madvise(copy, len, MADV_HUGEPAGE) != 0) {
        dropRoom();
        return 0;
    }
    std::memcpy(copy, reinterpret_cast<const void*>(move.first), len);
    // Never writable and runnable at once.
    if (mprotect(copy, len, PROT_READ | PROT_EXEC) != 0) {
        dropRoom();
        return 0;
    }
    // What is left of the room around the copy goes back first, so that a
    // failed swap leaves nothing behind but the copy, which is then dropped.
    const uintptr_t copyAt = reinterpret_cast<uintptr_t>(copy);
    if (copyAt > roomAt) munmap(room, copyAt - roomAt);
    const uintptr_t tail = copyAt + len, roomEnd = roomAt + len + kHuge;
    if (roomEnd > tail) munmap(reinterpret_cast<void*>(tail), roomEnd - tail);
    // One atomic swap: the code at these addresses stays the same throughout.
    void* at =
        mremap(copy, len, len, MREMAP_MAYMOVE | MREMAP_FIXED, reinterpret_cast<void*>(move.first));
    if (at == MAP_FAILED) {
        munmap(copy, len);
        return 0;
    }
    return len;
}

namespace {

std::atomic<bool> g_moveArmed{false};
std::once_flag g_moved;

}  // namespace

void moveCodeWhenPlaying() {
    g_moveArmed.store(true, std::memory_order_release);
}

void playerStarting() {
    if (!g_moveArmed.load(std::memory_order_acquire)) return;
    std::call_once(g_moved, [] { (void)moveCodeToHugePages(); });
}

}  // namespace ovik::platform
