// The online-platform extension's description (a JSON file beside the module
// may hold anything): a description is parsed with comments allowed and its
// kit built or refused; a built kit's records, tables and masks agree.
#include <json-parser/json.h>

#include <cstring>
#include <memory>
#include <string>

#include "modules/extensions/vaporhub/description.h"
#include "modules/extensions/vaporhub/kit.h"
#include "tests/fuzz/fuzz_support.h"

namespace quillfuzz {

namespace {

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Walks one kind's records by index and checks that they lie back to back. Each record is taken as
// five words plus two for each parameter, so one with three parameters takes 11, and the total
// must equal the whole array. A gap, an overlap or a wrong count would upset that sum.
void CheckKind(const std::vector<uint16_t>& records, size_t count, size_t jumps, const std::vector<uint16_t>& masks) {
    // The jump table has one slot more than there are routines, for the closing null that the
    // caller checks.
    FUZZ_CHECK(jumps == count + 1);
    FUZZ_CHECK(masks.size() == count);
    size_t words = 0;
    for (size_t n = 0; n < count; ++n) {
        const vaporhub::EventInfoView info = vaporhub::FindEventInfo(records, static_cast<int>(n));
        FUZZ_CHECK(info.words != nullptr);
        FUZZ_CHECK(info.count() <= vaporhub::kMaxParameters);
        // A mask may have bits only below the parameter count: with three parameters, any value
        // from 8 up fails.
        FUZZ_CHECK(masks[n] >> info.count() == 0);
        words += 5 + 2 * static_cast<size_t>(info.count());
    }
    FUZZ_CHECK(words == records.size());
    FUZZ_CHECK(vaporhub::FindEventInfo(records, static_cast<int>(count)).words == nullptr || count >= 0x10000);
}

} // namespace

// The second seed mixes the shapes a description may take: a comment, a trailing comma, parameters
// as arrays and as an object, an empty action, and "true" as a string. The third puts 17
// parameters in one action.
std::vector<Seed> Seeds() {
    return {
        {"shipped", Bytes(vaporhub::kDescriptionBytes, vaporhub::kDescriptionBytes + vaporhub::kDescriptionSize)},
        {"kinds", Text(R"({"About": {"Identifier": "AB"}, // a comment
  "Actions": [{"Parameters": [["Float", "f"], ["Integer", "i"], {"Type": "Custom12"}, [5]]}, {}],
  "Conditions": [{"Triggered": true, "Parameters": [["Comparison", "c"]]}, {"Triggered": "true"},],
  "Expressions": [{"Returns": "string", "Parameters": [["Text", "t"], ["Object", "o"]]}, {"Returns": "Float"}]})")},
        {"too many", Text(R"({"Actions": [{"Parameters": [1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17]}]})")},
    };
}

} // namespace quillfuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    json_settings settings;
    // The parser reads its limits and allocator hooks from this structure, and zero selects the
    // defaults, so it is cleared before the one option is set.
    std::memset(&settings, 0, sizeof settings);
    settings.settings = json_enable_comments;
    char error[json_error_max] = {};
    json_value* document = json_parse_ex(&settings, text.c_str(), text.size(), error);
    if (!document) return 0;
    std::string why;
    // Only a refusal leaves the document to be freed here; after a success it stays with the kit.
    std::unique_ptr<vaporhub::ExtensionKit> kit = vaporhub::ExtensionKit::Build(document, nullptr, &why);
    if (!kit) {
        FUZZ_CHECK(!why.empty());
        json_value_free(document);
        return 0;
    }
    quillfuzz::CheckKind(kit->actionInfos, kit->actionRoutines.size(), kit->actionJumps.size(), kit->actionFloatMasks);
    quillfuzz::CheckKind(kit->conditionInfos, kit->conditionRoutines.size(), kit->conditionJumps.size(), kit->conditionFloatMasks);
    quillfuzz::CheckKind(kit->expressionInfos, kit->expressionRoutines.size(), kit->expressionJumps.size(),
              kit->expressionFloatMasks);
    FUZZ_CHECK(kit->expressionResultKinds.size() == kit->expressionRoutines.size());
    // Calling back() needs a filled vector, which CheckKind has just established by requiring at
    // least one jump slot.
    FUZZ_CHECK(kit->actionJumps.back() == nullptr && kit->conditionJumps.back() == nullptr &&
               kit->expressionJumps.back() == nullptr);
    quillrun::ExtensionRunInfos infos{};
    kit->FillRunInfos(&infos);
    FUZZ_CHECK(infos.actionCount == kit->actionRoutines.size());
    FUZZ_CHECK(infos.conditionCount == kit->conditionRoutines.size());
    FUZZ_CHECK(infos.expressionCount == kit->expressionRoutines.size());
    // The result is not examined; the call is made so that the input reaches this code too.
    kit->Dependencies();
    return 0;
}
