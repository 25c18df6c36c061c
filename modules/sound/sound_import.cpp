// The sound-filter base operations as a module reaches them: through the
// library's export list, by ordinal.
#include <cstdlib>

#include "quillcore/core/exports.h"
#include "quillcore/media/sound/sound_filter.h"

namespace {

void* Lookup(int ordinal) {
    int count = 0;
    const QuillExport* table = quillcore_exports(&count);
    for (int i = 0; i < count; ++i)
        if (table[i].ordinal == ordinal) return table[i].address;
    std::abort(); // a library without the base operations cannot host this module
}

template <int Ordinal, class Signature> Signature* Bound() {
    static Signature* const entry = reinterpret_cast<Signature*>(Lookup(Ordinal));
    return entry;
}

} // namespace

uint32_t CSoundFilter::SetOutputFormat(const plat::WaveFormat* format) {
    return Bound<738, uint32_t(CSoundFilter*, const plat::WaveFormat*)>()(this, format);
}
uint32_t CSoundFilter::Read(void* destination, uint32_t bytes, uint32_t* read) {
    return Bound<661, uint32_t(CSoundFilter*, void*, uint32_t, uint32_t*)>()(this, destination, bytes, read);
}
void CSoundFilter::FreeOwned() { Bound<283, void(CSoundFilter*)>()(this); }
