// A translation file registered as the translator reads it, then every member
// name of every object it holds looked up as a text of each kind: a string-
// table text (its string ids 1, 2, 105 and the ids an object value names),
// a dialog text and a menu text (of the section's id, and of 0). An answer
// is the translation or the text itself, never empty for a text that is not;
// the same file registered for a second module is accepted alike.
#include <json-parser/json.h>

#include <unistd.h>

#include <charconv>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/utf.h"
#include "quillrun/translation/resource_translator.h"
#include "tests/fuzz/fuzz_support.h"
#include "quillrun/app/writers/translation_writer.h"

namespace quillfuzz {

std::vector<Seed> Seeds() {
    std::vector<Seed> seeds;
    for (quillwriters::NamedTranslation& t : quillwriters::TranslationSamples()) seeds.push_back({t.name, t.bytes});
    return seeds;
}

} // namespace quillfuzz

namespace {

using namespace quillrun;

// A decimal number at the start of the name (0 when there is none or it
// does not fit).
int32_t Number(std::string_view name) {
    int32_t n = 0;
    std::from_chars(name.data(), name.data() + name.size(), n);
    return n;
}

int32_t SectionId(std::string_view name) {
    for (std::string_view prefix : {"dialog_", "menu_"})
        if (name.starts_with(prefix)) return Number(name.substr(prefix.size()));
    return 0;
}

void LookUp(CResourceTranslator& translator, plat::ModuleHandle module, const std::u16string& text, int32_t kind,
            int32_t id) {
    const std::u16string answer = translator.TranslateText(module, text, kind, id);
    FUZZ_CHECK(!answer.empty() || text.empty());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int fd = quillfuzz::MemoryFile(data, size);
    const std::u16string path = plat::Utf8ToUtf16(quillfuzz::DescriptorPath(fd));
    int moduleA = 0, moduleB = 0;
    {
        CResourceTranslator translator;
        const int32_t answer = translator.AddModule(&moduleA, path.c_str(), 1);
        FUZZ_CHECK(answer == 0 || answer == 1);
        FUZZ_CHECK(translator.ModuleReferences(&moduleA) == answer);
        if (answer == 1) {
            FUZZ_CHECK(translator.AddModule(&moduleB, path.c_str(), 1) == 1);
            CResourceTranslatorImpl* impl = translator.Implementation();
            const CModuleResources* entry = impl->Entry(impl->FindEntry(&moduleA));
            FUZZ_CHECK(entry && entry->referenceCount == 1);
            const json_value* root = entry->document.value;
            if (root && root->type == json_object) {
                for (const json_object_entry& section : root->u.object) {
                    if (section.value->type != json_object) continue;
                    const int32_t id = SectionId(std::string_view(section.name, section.name_length));
                    for (const json_object_entry& member : section.value->u.object) {
                        const std::u16string text =
                            plat::Utf8ToUtf16(std::string_view(member.name, member.name_length));
                        for (int32_t kind : {0, 1, 2, 105}) LookUp(translator, &moduleA, text, kind, 0);
                        LookUp(translator, &moduleA, text, kDialogText, id);
                        LookUp(translator, &moduleA, text, kMenuText, id);
                        if (member.value->type == json_object)
                            for (const json_object_entry& byId : member.value->u.object)
                                LookUp(translator, &moduleA, text, Number(std::string_view(byId.name, byId.name_length)),
                                       0);
                    }
                }
            }
        }
        translator.RemoveModule(&moduleA);
        translator.RemoveModule(&moduleB);
        FUZZ_CHECK(translator.ModuleReferences(&moduleA) == 0);
    }
    close(fd);
    return 0;
}
