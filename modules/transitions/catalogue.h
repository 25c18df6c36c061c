// The module's catalogue and exports: the 21 prototype effects, the
// transition object handed to the host, and the exported operations (the
// module's extern "C" entry points call these).
#pragma once

#include <cstdint>

#include "quillrun/app/base/transition_api.h"

namespace quilltrans {

class CTransitionImpl;

inline constexpr int32_t kTransitionCount = 21;

// Builds the 21 prototypes (at module load) and destroys them (at unload).
// Without the table the catalogue answers as for an unknown index or id.
void BuildPrototypeTable();
void DestroyPrototypeTable();
// The prototype at the index, or null.
CTransitionImpl* Prototype(int32_t index);

// The exported operations.
uint32_t GetModuleType();
int32_t GetModuleName(char16_t* buffer, int32_t size);
uint32_t GetModuleID();
quillrun::CTransition* CreateTransition(int32_t reserved, uint32_t id, const void* parameters, uint32_t size);
int32_t GetTransCount();
int32_t GetTransName(int32_t index, char16_t* buffer, int32_t size);
uint32_t GetTransID(int32_t index);
uint32_t GetTransMode(int32_t index);
int32_t IsUnicode();

} // namespace quilltrans
