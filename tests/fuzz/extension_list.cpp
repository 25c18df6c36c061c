// The extension list: any body is read without reading outside it; a list
// that fails leaves no module and no record arrays behind. The first byte
// chooses the form: bit 0 UTF-16 strings, bit 1 the 16-byte entry heads.
// No temporary folder is known, so no name finds a module to load.
#include <cstdlib>
#include <vector>

#include "platform/window/window_msgbox.h"
#include "quillrun/app/data/extension_host.h"
#include "tests/fuzz/fuzz_support.h"
#include "quillrun/app/writers/app_data_writer.h"

namespace quillfuzz {

std::vector<Seed> Seeds() {
    std::vector<Seed> seeds;
    for (const uint8_t control : {0, 1, 2, 3}) {
        quillwriters::AppDataWriter writer((control & 1) ? quillwriters::AppDataHeader{}
                                                      : quillwriters::AppDataHeader{{'P', 'A', 'M', 'E'}});
        quillwriters::ExtensionListFields fields;
        fields.slotCount = 3;
        fields.newForm = (control & 2) != 0;
        const std::vector<quillwriters::ExtensionListEntry> entries = {
            {0, u"", u""}, {1, u"Skipped.qlx", u"", true}, {2, u"", u"text"}};
        seeds.push_back(ControlledSeed("list" + std::to_string(control), control, writer.ExtensionListBody(entries, fields)));
    }
    return seeds;
}

} // namespace quillfuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    auto* app = static_cast<quillrun::ApplicationRecord*>(std::calloc(1, sizeof(quillrun::ApplicationRecord)));
    app->file = -1;
    app->utf16 = data[0] & 1;
    std::vector<uint8_t> body(data + 1, data + size);  // exactly the body's bytes, for the sanitizer
    const int result = quillrun::ReadExtensionList(app, body.data(), static_cast<uint32_t>(body.size()), (data[0] & 2) != 0);
    if (result != 0) {
        FUZZ_CHECK(app->extensionCount == 0);
        FUZZ_CHECK(app->extensionModules == nullptr && app->extensionTypes == nullptr);
    }
    quillrun::FreeExtensionModules(app);
    std::free(app);
    plat::ClearMessageBoxLog();
    return 0;
}
