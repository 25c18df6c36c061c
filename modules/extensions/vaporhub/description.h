// Loading the module's description of its conditions, actions and
// expressions: a JSON file beside the module or in the host program's
// folders, else the module's own "EXTJSON" resource 102.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/base/import_table.h"
#include "quillrun/app/base/extension_api.h"
#include "quillrun/app/base/runtime_services.h"

namespace vaporhub {

using namespace quillrun;

// The description compiled into the module (its resource's bytes).
extern const unsigned char kDescriptionBytes[];
extern const size_t kDescriptionSize;
inline constexpr uint16_t kDescriptionResourceId = 102;
inline constexpr char16_t kDescriptionResourceType[] = u"EXTJSON";

// Where a description is looked for.
struct DescriptionPlaces {
    std::string modulePath;      // the module's own file
    std::string hostProgramPath; // the host program's file
    plat::ModuleHandle module = nullptr; // whose resource is the last resort
    plat::ModuleHandle host = nullptr;   // whose string 720 names the language
};
// The loaded module's places: its own path and handle, the program file, and
// the host's instance handle from the runtime services.
DescriptionPlaces ModulePlaces(RuntimeServices* services);

// "EN", "FR" (string 720 of the host is 1036) or "JP" (1041).
std::u16string DescriptionLanguageOf(plat::ModuleHandle host);

// The module's path with everything after its last "." replaced by the
// extension, then that file's name in the host program's folder, in its
// "Data/Runtime" and in the folder above; the first that exists, or empty.
std::string FindDescriptionFile(const std::string& modulePath, const std::string& hostProgramPath,
                                 const std::string& extension);

// Reads and parses the description (the kit is built from the first one
// parsed); 0, or -1 with its box when there is none or it cannot be parsed.
int LoadDescription(RuntimeServices* services, const DescriptionPlaces& places);

// The module's import table of resource functions, registered under its
// handle with its resources at first use.
plat::ImportTable& ModuleImports();
void RegisterModuleResources();

} // namespace vaporhub
