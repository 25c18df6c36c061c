#include "tests/fuzz/fuzz_support.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <sanitizer/lsan_interface.h>

#include "platform/draw/fonts.h"
#include "quillcore/core/library_main.h"

namespace quillfuzz {

__attribute__((weak)) void Setup() {}

void Fail(const char* what, const char* file, int line) {
    std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", what, file, line);
    std::abort();
}

int MemoryFile(const uint8_t* data, size_t size) {
    int fd = memfd_create("fuzz-input", 0);
    if (fd < 0) Fail("memfd_create", __FILE__, __LINE__);
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) Fail("write to the memory file", __FILE__, __LINE__);
        done += static_cast<size_t>(n);
    }
    if (lseek(fd, 0, SEEK_SET) != 0) Fail("lseek", __FILE__, __LINE__);
    return fd;
}

Seed ControlledSeed(std::string name, uint8_t control, const Bytes& rest) {
    Seed seed{std::move(name), {control}};
    seed.bytes.insert(seed.bytes.end(), rest.begin(), rest.end());
    return seed;
}

std::string DescriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

void StartLibrary() {
    static const bool started = LibraryMain(LIBRARY_PROCESS_ATTACH) != 0;
    (void)started;
}

namespace {

// Writes the target's seeds into the folder, one file each.
int WriteSeeds(const std::string& folder) {
    std::filesystem::create_directories(folder);
    for (const Seed& seed : Seeds()) {
        std::ofstream out(std::filesystem::path(folder) / seed.name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(seed.bytes.data()), static_cast<std::streamsize>(seed.bytes.size()));
        if (!out) {
            std::fprintf(stderr, "cannot write seed %s into %s\n", seed.name.c_str(), folder.c_str());
            return 1;
        }
    }
    return 0;
}

} // namespace

} // namespace quillfuzz

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static const char kSeeds[] = "-quill_seeds=";
    for (int i = 1; i < *argc; ++i)
        if (std::strncmp((*argv)[i], kSeeds, sizeof kSeeds - 1) == 0)
            std::exit(quillfuzz::WriteSeeds((*argv)[i] + sizeof kSeeds - 1));
    // The font library keeps what it reads of the system's font configuration
    // behind pointers stored as offsets, which the leak check cannot follow
    // until the library is let go at exit: read it now, outside the check, so
    // that an input drawing the first text is not taken for a leak.
    {
        __lsan::ScopedDisabler outsideTheCheck;
        plat::TextMetrics metrics;
        plat::LogFontW description;
        description.height = 16;
        const plat::FontHandle font = plat::CreateFontIndirect(&description);
        plat::GetFontMetrics(font, &metrics);
        plat::DeleteFont(font);
    }
    quillfuzz::Setup();
    return 0;
}
