#include <mutex>

#include "platform/input/keytap.h"

namespace ovik::platform {

namespace {

std::mutex g_mu;  // guards g_installed
KeyTapBackends* g_installed = nullptr;

}  // namespace

KeyTapBackends keyTapBackends() {
    std::lock_guard lock(g_mu);
    if (g_installed != nullptr) return *g_installed;
    return KeyTapBackends{makeEvdevKeySource, makeUinputKeySink, makeEvdevKeyListener};
}

void installKeyTapBackends(KeyTapBackends backends) {
    std::lock_guard lock(g_mu);
    delete g_installed;
    g_installed = new KeyTapBackends(std::move(backends));
}

}  // namespace ovik::platform
