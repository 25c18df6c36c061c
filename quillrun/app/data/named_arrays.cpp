/*
 * Releases named arrays from the inside out, texts before the tables that point to them, then
 * leaves the application's table empty.
 */
#include "quillrun/app/data/named_arrays.h"

#include <cstdlib>

namespace quillrun {

void FreeNamedValueArray(NamedValueArray* array) {
    if (!array) return;
    if (array->strings)
        for (uint32_t i = 0; i < array->count; ++i) std::free(array->strings[i]);
    std::free(array->strings);
    std::free(array->elements);
    std::free(array->name);
    std::free(array);
}

void FreeNamedValueArrays(ApplicationRecord* app) {
    if (!app) return;
    for (int32_t i = 0; i < app->namedArrayCount && app->namedArrays; ++i) FreeNamedValueArray(app->namedArrays[i]);
    std::free(app->namedArrays);
    // With the pointer and counts cleared, a second call frees nothing.
    app->namedArrays = nullptr;
    app->namedArrayCount = 0;
    app->namedArrayCapacity = 0;
}

} // namespace quillrun
