/*
 * Forwards open and close calls to the one back end registered in an atomic pointer, answering
 * Headless or doing nothing without one; the Backend struct must outlive its installation.
 */
#include "platform/sound/audio_backend.h"

#include <atomic>

namespace plat::audio_backend {

namespace {
std::atomic<const Backend*> installed{nullptr};
} // namespace

void Install(const Backend* backend) { installed.store(backend); }

bool Installed() { return installed.load() != nullptr; }

OpenResult Open(uint32_t rate, MixCallback callback) {
    const Backend* backend = installed.load();
    return backend ? backend->open(rate, callback) : OpenResult::Headless;
}

void Close() {
    if (const Backend* backend = installed.load()) backend->close();
}

} // namespace plat::audio_backend
