#include "modules/extensions/vaporhub/extension.h"

#include "modules/extensions/vaporhub/kit.h"
#include "modules/extensions/vaporhub/startup.h"

namespace vaporhub {

Extension::Extension(ObjectRecord* record) {
    bridge.record = record;
    bridge.selection.Attach(this, record ? record->header.runHeader : nullptr);
    if (ExtensionKit* kit = Kit()) AssignStartupRoutines(*kit);
}

Extension::~Extension() = default;

intptr_t Extension::Handle() { return 0; }

SteamRunData* RunDataOf(ObjectRecord* record) {
    if (!record) return nullptr;
    const ObjectHeader& h = record->header;
    if (h.typeDataOffset < sizeof(ObjectHeader) || h.typeDataOffset > h.recordSize ||
        h.recordSize - h.typeDataOffset < sizeof(SteamRunData) || h.typeDataOffset % alignof(SteamRunData) != 0)
        return nullptr;
    return reinterpret_cast<SteamRunData*>(reinterpret_cast<char*>(record) + h.typeDataOffset);
}

Extension* ExtensionOf(ObjectRecord* record) {
    SteamRunData* data = RunDataOf(record);
    return data ? data->extension : nullptr;
}

} // namespace vaporhub
