// Exports whose body is shared by members of several classes.
#pragma once

#include <cstdint>

// Default body of a surface's "receive a blit" slot: takes its fifteen
// arguments and answers 0.
int DefaultReceiveBlitEx(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                         intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t);
// Answers a 32-bit member of the object it is called on; no caller relies on
// it, and the body answers 0.
int32_t Object_GetWord(const void* object);
