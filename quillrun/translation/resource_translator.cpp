#include "quillrun/translation/resource_translator.h"

#include <cstdint>
#include <new>
#include <vector>

#include "platform/base/files.h"
#include "platform/base/utf.h"

namespace quillrun {

namespace {

// The whole file, or false when it cannot be opened or read or is empty.
bool ReadTranslationFile(const char16_t* path, std::vector<uint8_t>& text) {
    if (!path || !*path) return false;
    plat::FileHandle file = plat::FileOpen(plat::NativePath(path), plat::FileAccess::Read);
    if (file == plat::kNoFile) return false;
    int64_t size = plat::FileSize(file);
    bool ok = size > 0 && plat::FileIsRegular(file);
    if (ok) {
        text.resize(static_cast<size_t>(size));
        ok = plat::FileRead(file, text.data(), text.size(), nullptr) == plat::FileStatus::Ok;
    }
    plat::FileClose(file);
    return ok;
}

} // namespace

struct CResourceTranslator::Impl {
    struct Entry {
        plat::ModuleHandle module = nullptr;
        int references = 0;
        std::vector<uint8_t> text; // the translation file as read
    };
    std::vector<Entry> entries;

    Entry* Find(plat::ModuleHandle module) {
        for (Entry& e : entries)
            if (e.module == module) return &e;
        return nullptr;
    }
};

CResourceTranslator::CResourceTranslator() = default;
CResourceTranslator::~CResourceTranslator() = default;

int CResourceTranslator::AddModule(plat::ModuleHandle module, const char16_t* path, int /*noHook*/) {
    if (!impl_) {
        impl_.reset(new (std::nothrow) Impl);
        if (!impl_) return 0;
    }
    std::vector<uint8_t> text;
    if (!ReadTranslationFile(path, text)) return 0;
    if (Impl::Entry* existing = impl_->Find(module)) {
        ++existing->references; // the file read first stays
        return 1;
    }
    impl_->entries.push_back({module, 1, std::move(text)});
    return 1;
}

void CResourceTranslator::RemoveModule(plat::ModuleHandle module) {
    if (!impl_) return;
    for (auto it = impl_->entries.begin(); it != impl_->entries.end(); ++it) {
        if (it->module != module) continue;
        if (--it->references == 0) impl_->entries.erase(it);
        return;
    }
}

int CResourceTranslator::ModuleReferences(plat::ModuleHandle module) const {
    if (!impl_) return 0;
    const Impl::Entry* e = impl_->Find(module);
    return e ? e->references : 0;
}

CResourceTranslator& ResourceTranslator() {
    static CResourceTranslator translator;
    return translator;
}

} // namespace quillrun
