// One transition definition as the transition host reads it (frame fades and
// object transitions): the first byte says whether the name is UTF-16, the
// rest is the definition block. The module the name gives is the target's own
// (already in the host's cache as "fuzz.dll"), so that every name that reaches
// it calls its CreateTransition, which checks that the parameter block it is
// handed lies inside the definition. Other names are looked for in an empty
// temporary folder and never found.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/base/utf.h"
#include "platform/window/window_msgbox.h"
#include "quillrun/app/base/module_api.h"
#include "quillrun/app/base/transition_api.h"
#include "quillrun/app/pack/pack.h"
#include "quillrun/app/run/transitions.h"
#include "tests/fuzz/fuzz_support.h"
#include "quillrun/app/writers/transition_writer.h"

namespace fs = std::filesystem;

namespace quillfuzz {

namespace {

const uint8_t* blockStart = nullptr;
uint32_t blockSize = 0;

quillrun::CTransition* CheckedCreate(int32_t reserved, uint32_t, const void* parameters, uint32_t size) {
    FUZZ_CHECK(reserved == 0);
    const auto* p = static_cast<const uint8_t*>(parameters);
    if (size) {
        FUZZ_CHECK(p >= blockStart && p <= blockStart + blockSize);
        FUZZ_CHECK(size <= static_cast<uint32_t>(blockStart + blockSize - p));
    } else {
        FUZZ_CHECK(p == nullptr);
    }
    return nullptr;
}

char16_t moduleName[] = u"fuzz.dll";
quillrun::TransitionModuleRecord module{nullptr, moduleName, CheckedCreate};

fs::path& Root() {
    static fs::path root;
    return root;
}

} // namespace

std::vector<Seed> Seeds() {
    std::vector<Seed> seeds;
    quillwriters::TransitionFields fade;
    fade.module = u"fuzz.trans";
    fade.parameters = {1, 2, 3, 4};
    for (uint8_t utf16 : {0, 1}) {
        const std::string suffix = utf16 ? "-utf16" : "-8bit";
        seeds.push_back(ControlledSeed("fade" + suffix, utf16, quillwriters::TransitionBlock(fade, utf16)));
        quillwriters::TransitionFields unterminated = fade;
        unterminated.unterminatedName = true;
        seeds.push_back(ControlledSeed("unterminated" + suffix, utf16, quillwriters::TransitionBlock(unterminated, utf16)));
        quillwriters::TransitionFields outside = fade;
        outside.parameterSize = 400;
        seeds.push_back(ControlledSeed("outside" + suffix, utf16, quillwriters::TransitionBlock(outside, utf16)));
        quillwriters::TransitionFields other = fade;
        other.module = u"..\\elsewhere.trans";
        seeds.push_back(ControlledSeed("elsewhere" + suffix, utf16, quillwriters::TransitionBlock(other, utf16)));
    }
    return seeds;
}

void Setup() {
    char pattern[] = "/tmp/quill-fuzz-transitions-XXXXXX";
    if (!mkdtemp(pattern)) Fail("scratch folder", __FILE__, __LINE__);
    Root() = pattern;
    fs::create_directories(Root() / "temp");
    std::atexit([] { fs::remove_all(Root()); });
    quillrun::ThePack().SetTempFolder(plat::Utf8ToUtf16((Root() / "temp").string()));
    quillrun::Services().transitionModules = &module;
    quillrun::Services().transitionModuleCount = 1;
}

} // namespace quillfuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 0x10000) return 0;
    // The block in a heap block of its own size, so that any read past it is seen.
    const uint32_t blockSize = static_cast<uint32_t>(size - 1);
    auto* block = static_cast<uint8_t*>(std::malloc(blockSize ? blockSize : 1));
    FUZZ_CHECK(block != nullptr);
    if (blockSize) std::memcpy(block, data + 1, blockSize);
    if (blockSize >= 16) {
        uint32_t flags = 0;
        std::memcpy(&flags, block + 12, 4);
        flags = (data[0] & 1) ? flags | quillrun::kTransitionDefinitionUtf16 : flags & ~quillrun::kTransitionDefinitionUtf16;
        std::memcpy(block + 12, &flags, 4);
    }
    quillfuzz::blockStart = block;
    quillfuzz::blockSize = blockSize;
    quillrun::TransitionDefinition def{};
    const int32_t read = quillrun::ReadTransitionDefinition(block, blockSize, &def);
    FUZZ_CHECK(read == (blockSize >= quillrun::kTransitionDefinitionSize ? 1 : 0));
    std::u16string name;
    if (quillrun::TransitionModuleName(block, blockSize, &name)) {
        FUZZ_CHECK(read == 1 && !name.empty());
        FUZZ_CHECK(name.find(u'\0') == std::u16string::npos);
    }
    FUZZ_CHECK(quillrun::CreateTransitionObject(block, blockSize) == nullptr);
    // Nothing was loaded: the cache holds the target's own module alone.
    FUZZ_CHECK(quillrun::Services().transitionModuleCount == 1);
    FUZZ_CHECK(fs::is_empty(quillfuzz::Root() / "temp"));
    plat::ClearMessageBoxLog();
    std::free(block);
    return 0;
}
