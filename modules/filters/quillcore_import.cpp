// The image-filter base operations as a module reaches them: through the
// library's export list, by ordinal. The module links the library by name, so
// the list is the one of the library loaded beside it.
#include <cstdint>
#include <cstdlib>

#include "quillcore/core/exports.h"
#include "quillcore/media/pictures/filter_interface.h"

namespace {

void* Lookup(int ordinal) {
    int count = 0;
    const QuillExport* table = quillcore_exports(&count);
    int low = 0, high = count - 1;
    while (low <= high) { // the list is sorted by ordinal
        int middle = (low + high) / 2;
        if (table[middle].ordinal == ordinal) return table[middle].address;
        if (table[middle].ordinal < ordinal) low = middle + 1;
        else high = middle - 1;
    }
    std::abort(); // a library without the base operations cannot host this module
}

template <int Ordinal, class Signature> Signature* Bound() {
    static Signature* const entry = reinterpret_cast<Signature*>(Lookup(Ordinal));
    return entry;
}

} // namespace

int32_t CFilterImpl::AllocPalette(int32_t count) { return Bound<334, int32_t(CFilterImpl*, int32_t)>()(this, count); }
void CFilterImpl::SetLineSize() { Bound<357, void(CFilterImpl*)>()(this); }
void CFilterImpl::ConvertLine(uint8_t* destination, const uint8_t* source, int32_t n) {
    Bound<360, void(CFilterImpl*, uint8_t*, const uint8_t*, int32_t)>()(this, destination, source, n);
}
int32_t CFilterImpl::PrepareConversion() { return Bound<654, int32_t(CFilterImpl*)>()(this); }
int32_t CFilterImpl::BuildIndexMap() { return Bound<656, int32_t(CFilterImpl*)>()(this); }
uint32_t CFilterImpl::ApplyOutputFormat(int32_t outDepth, const FilterPalette* outPalette) {
    return Bound<729, uint32_t(CFilterImpl*, int32_t, const FilterPalette*)>()(this, outDepth, outPalette);
}
void CFilterImpl::FreeOwned() { Bound<270, void(CFilterImpl*)>()(this); }
int32_t FindNearestColor(const FilterPalette* palette, int32_t red, int32_t green, int32_t blue) {
    return Bound<635, int32_t(const FilterPalette*, int32_t, int32_t, int32_t)>()(palette, red, green, blue);
}
