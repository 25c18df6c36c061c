/*
 * Supplies shared function bodies that ignore their arguments and answer a constant zero.
 */
#include "quillcore/core/surfaces/folded.h"

int DefaultReceiveBlitEx(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                         intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t) {
    return 0;
}

int32_t Object_GetWord(const void*) { return 0; }
