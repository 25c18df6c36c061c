// Resource bytes from a module not built here: the input read as a dialog
// template (both the reader and the translated copy), as a menu template (the
// copy, and the menu the copy makes) and as a string block. A copy that is
// made reads back as the same kind of resource.
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/dialog_template.h"
#include "platform/window/window_menu.h"
#include "quillrun/translation/resource_translator.h"
#include "tests/fuzz/fuzz_support.h"
#include "quillrun/app/writers/resource_writer.h"

namespace quillfuzz {

std::vector<Seed> Seeds() {
    using namespace quillwriters;
    DialogBytes dialog;
    dialog.style = 0x40;
    dialog.pointSize = 8;
    dialog.face = u"Helv";
    dialog.caption = u"Open";
    DialogItemBytes icon;
    icon.windowClass = Ordinal(0x82);
    icon.style = 0x50000003;
    icon.title = Ordinal(100);
    DialogItemBytes ok;
    ok.windowClass = Ordinal(0x80);
    ok.title = Named(u"OK");
    ok.creationData = {1, 2, 3};
    dialog.items = {icon, ok};
    DialogBytes extended = dialog;
    extended.extended = true;
    // The controls of the setup dialogs: a radio group, a check box, a
    // trackbar, an edit and its up-down.
    DialogBytes controls = extended;
    auto item = [](uint32_t style, ResourceName windowClass, std::u16string title) {
        DialogItemBytes b;
        b.style = style;
        b.windowClass = std::move(windowClass);
        b.title = Named(std::move(title));
        return b;
    };
    controls.items = {item(0x50030009, Ordinal(0x80), u"Horizontal"), item(0x50000009, Ordinal(0x80), u"Vertical"),
                      item(0x50030003, Ordinal(0x80), u"Stretch"), item(0x50030000, Named(u"QuillTrackbar"), u""),
                      item(0x50030000, Ordinal(0x81), u""), item(0x50000000, Named(u"QuillUpDown"), u"")};
    std::vector<std::u16string> block(16);
    block[2] = u"Open";
    block[5] = u"Save";
    return {
        {"dialog", DialogTemplateBytes(dialog)},
        {"dialog_extended", DialogTemplateBytes(extended)},
        {"dialog_controls", DialogTemplateBytes(controls)},
        {"menu", MenuTemplateBytes({{0x10, 0, u"File", {{0, 10, u"Open", {}}, {0, 11, u"Exit", {}}}},
                                    {0, 20, u"Help", {}}})},
        {"strings", StringBlock(block)},
    };
}

} // namespace quillfuzz

namespace {

using namespace quillrun;

constexpr char kDocument[] = R"({"lang": 1036, "dlgfont": "DejaVu Sans", "dlgfontsize": 9,
  "general": {"Open": "Ouvrir le fichier", "Save": "Enregistrer"},
  "dialog_7": {"OK": "D'accord", "Open": ""}, "menu_7": {"File": "Fichier", "Exit": "Quitter"}})";

struct Translator {
    Translator() : entry(reinterpret_cast<plat::ModuleHandle>(0x7700)) {
        impl.MakeCurrent();
        char error[JsonRef::kErrorSize];
        entry.document.Parse(kDocument, std::strlen(kDocument), error);
        entry.dialogFontFace = u"DejaVu Sans";
        entry.dialogFontSize = 9;
    }
    CResourceTranslatorImpl impl;
    CModuleResources entry;
};

// The copy of the bytes as a resource of the type; empty when none.
std::vector<uint8_t> Copy(Translator& t, uint32_t type, const std::vector<uint8_t>& bytes) {
    CResourceData record;
    record.type = type;
    record.id = 7;
    record.BuildTranslatedResource(t.entry, bytes.data(), static_cast<uint32_t>(bytes.size()));
    if (!record.translatedCopy) {
        FUZZ_CHECK(record.translatedSize == 0);
        return {};
    }
    return {record.translatedCopy.get(), record.translatedCopy.get() + record.translatedSize};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Translator translator;
    const std::vector<uint8_t> bytes(data, data + size); // exactly sized

    auto read = plat::ReadDialogTemplate(bytes.data(), bytes.size(), 7);
    if (read) FUZZ_CHECK(read->record.count <= 0xFFFF);
    const std::vector<uint8_t> dialog = Copy(translator, kDialogResource, bytes);
    // Every text of a copy is the source's or a translation: the copy reads
    // back as a template of as many items.
    if (!dialog.empty() && read) {
        auto again = plat::ReadDialogTemplate(dialog.data(), dialog.size(), 7);
        FUZZ_CHECK(again && again->record.count == read->record.count);
    }

    const std::vector<uint8_t> menu = Copy(translator, kMenuResource, bytes);
    if (!menu.empty()) {
        if (plat::MenuHandle handle = plat::LoadMenuIndirect(menu.data(), menu.size())) plat::DestroyMenu(handle);
    }

    const std::vector<uint8_t> strings = Copy(translator, kStringBlockResource, bytes);
    FUZZ_CHECK(strings.size() % 2 == 0);
    return 0;
}
