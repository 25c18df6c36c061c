/*
 * Answers the library's version number, a fixed constant.
 */
#include "quillcore/core/quillcore.h"

uint32_t GetLibraryVersion() { return 0x30118; }
