// One bank record read as the player reads it when a frame needs it: the
// application file holds the record in the bank of its type, the item is
// loaded and the application closed. Whatever the record says, the item is
// either absent (handle 0, no entry) or in the library's bank, and the
// application's end leaves no entry and no music file.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/base/utf.h"
#include "quillcore/core/app/app_record.h"
#include "quillcore/media/banks/bank_tables.h"
#include "quillrun/app/base/global_store.h"
#include "quillrun/app/base/module_api.h"
#include "quillrun/app/base/shell_services.h"
#include "tests/support/seam_log.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/data/application.h"
#include "quillrun/app/data/bank_items.h"
#include "quillrun/app/pack/command_line.h"
#include "tests/fuzz/fuzz_support.h"
#include "quillrun/app/writers/app_data_writer.h"
#include "quillrun/app/writers/bank_writer.h"
#include "quillrun/app/writers/media_writer.h"

namespace fs = std::filesystem;

namespace quillfuzz {

namespace {

// Control byte: bits 0-1 the bank type, bit 2 8-bit data, bit 3 packed records.
quillwriters::RecordForm FormOf(uint8_t control) { return {!(control & 4), (control & 8) != 0}; }

Bytes Application(uint8_t control, const uint8_t* record, size_t size) {
    const quillwriters::RecordForm form = FormOf(control);
    quillwriters::AppDataHeader header;
    if (!form.utf16) header.magic = {'P', 'A', 'M', 'E'};
    quillwriters::AppDataWriter w(header);
    quillwriters::AppHeaderFields h;
    h.frameCount = 0;
    h.flags1 = form.packed ? 0x8000 : 0;
    w.AppHeader(h);
    const std::optional<Bytes> records[] = {Bytes(record, record + size)};
    w.Bank(control & 3, records);
    w.End();
    return w.bytes();
}

fs::path& Root() {
    static fs::path root;
    return root;
}

AppContext*& Context() {
    static AppContext* context = nullptr;
    return context;
}

} // namespace

std::vector<Seed> Seeds() {
    std::vector<Seed> seeds;
    quillwriters::ImageRecordFields image;
    image.width = 2;
    image.height = 2;
    image.format = 8;
    image.data = Bytes(16, 7);
    quillwriters::FontRecordFields font;
    font.face = u"Sans";
    const quillwriters::SoundRecordFields sample{u"Splash", 1, Bytes(64, 3)};
    const quillwriters::SoundRecordFields music{u"Tune", 2, quillwriters::OneNoteMidiFile()};
    for (uint8_t form : {0, 4, 8, 12}) {
        const quillwriters::RecordForm f = FormOf(form);
        const std::string suffix = std::to_string(form);
        seeds.push_back(ControlledSeed("image-" + suffix, form | 0, quillwriters::ImageRecord(image, f)));
        seeds.push_back(ControlledSeed("font-" + suffix, form | 1, quillwriters::FontRecord(font, f)));
        seeds.push_back(ControlledSeed("sample-" + suffix, form | 2, quillwriters::SoundRecord(sample, f)));
        seeds.push_back(ControlledSeed("music-" + suffix, form | 3, quillwriters::MusicRecord(music, f)));
    }
    image.flags = 0x08;
    seeds.push_back(ControlledSeed("zlib-image", 0, quillwriters::ImageRecord(image, {})));
    return seeds;
}

void Setup() {
    StartLibrary();
    char pattern[] = "/tmp/quill-fuzz-banks-XXXXXX";
    if (!mkdtemp(pattern)) Fail("scratch folder", __FILE__, __LINE__);
    Root() = pattern;
    fs::create_directories(Root() / "temp");
    setenv("TMPDIR", (Root() / "temp").c_str(), 1);
    std::atexit([] { fs::remove_all(Root()); });
    Context() = App_Create(nullptr, nullptr);
    if (!Context() || App_SetDisplayMode(Context(), 8) != 8) Fail("library context", __FILE__, __LINE__);
    quillrun::SetLibraryContext(Context());
    quillrun::SetScreenModeWord(8);
    quillrun::Switches().errorBoxes = 0;
}

} // namespace quillfuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const fs::path file = quillfuzz::Root() / "banks.qla";
    {
        const quillfuzz::Bytes bytes = quillfuzz::Application(data[0], data + 1, size - 1);
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out) quillfuzz::Fail("application file", __FILE__, __LINE__);
    }
    const std::u16string path = plat::Utf8ToUtf16(file.string());
    quillrun::ApplicationRecord* app = quillrun::OpenApplication(path.c_str(), 0, nullptr, nullptr,
                                                                 quillrun::kTopLevelFrameWindowStyle,
                                                                 quillrun::kTopLevelFrameWindowOption);
    FUZZ_CHECK(app != nullptr);
    const int32_t type = data[0] & 3;
    const int32_t table = type == quillrun::kBankImages ? BANK_IMAGES : type == quillrun::kBankFonts ? BANK_FONTS : BANK_SOUNDS;
    const uint16_t handle = quillrun::LoadBankItem(type, 0);
    FUZZ_CHECK((handle != 0) == (Bank_GetEntry(quillfuzz::Context(), table, handle) != nullptr));
    quillrun::CloseApplication(app);
    for (int32_t t : {BANK_IMAGES, BANK_SOUNDS, BANK_FONTS})
        for (uint32_t h = 1; h <= Bank_GetHighestHandle(quillfuzz::Context(), t); ++h)
            FUZZ_CHECK(Bank_GetEntry(quillfuzz::Context(), t, h) == nullptr);
    // The extraction folder and its music files went with the application.
    FUZZ_CHECK(fs::is_empty(quillfuzz::Root() / "temp"));
    // The stand-ins' call log goes with the input: an input that ends with
    // more allocations than frees is run again under the leak checker.
    std::vector<std::string>().swap(quillrun::SeamCalls());
    return 0;
}
