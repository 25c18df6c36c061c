// Translation files for the translator's tests and the seeds of its fuzz
// target: UTF-8 JSON texts, optionally after the UTF-8 signature.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "quillrun/app/writers/bytes.h"

namespace quillwriters {

// The file's bytes: the signature (EF BB BF) when asked, then the text.
inline Bytes TranslationFile(std::string_view json, bool signature = false) {
    const size_t start = signature ? 3 : 0;
    Bytes bytes(start + json.size());
    if (signature) bytes[0] = 0xEF, bytes[1] = 0xBB, bytes[2] = 0xBF;
    // Copied by hand: GCC 12 at -O3 misreads a range insert into a small vector as an overflow.
    for (size_t i = 0; i < json.size(); ++i) bytes[start + i] = static_cast<uint8_t>(json[i]);
    return bytes;
}

// A file of that language holding nothing else.
inline std::string LanguageOnly(int language) { return "{\"lang\": " + std::to_string(language) + "}"; }

// One French file with every kind of lookup: plain and by-id texts of
// "general", the sections of dialog 7, menu 3, dialog 0 and menu 0, values of
// every kind, repeated names (the first counts) and texts outside ASCII.
inline constexpr char kLookupDocument[] = R"({
  "lang": 1036,
  "dlgfont": "DejaVu Sans",
  "dlgfontsize": 9,
  "general": {
    "Open": "Ouvrir",
    "Save": {"105": "Enregistrer", "106": "Sauver"},
    "Close": {"1": "Fermer"},
    "Cancel": "Annuler",
    "OK": "D'accord",
    "Empty": "",
    "Number": 42,
    "Negative": -7,
    "Double": 2.5,
    "Large": 1e20,
    "True": true,
    "False": false,
    "Null": null,
    "List": ["Liste"],
    "Recent \u00e9t\u00e9": "R\u00e9cent",
    "Open": "Second"
  },
  "dialog_7": {
    "Options": "R\u00e9glages",
    "Sound": {"1": "Son", "2": "Mauvais"},
    "OK": ""
  },
  "menu_3": {
    "File": {"2": "Fichier", "1": "Mauvais"},
    "Quit": "Quitter"
  },
  "dialog_0": {"Help": "Aide"},
  "menu_0": {"Help": "Aide du menu"},
  "general": {"Later": "Plus tard"}
})";

// A file that parses but whose members are all of the wrong kind.
inline constexpr char kWrongKindsDocument[] =
    R"({"lang": null, "dlgfont": {}, "dlgfontsize": [9], "general": ["Open", "Ouvrir"],)"
    R"( "dialog_7": "Options", "menu_3": 5})";

// The files above and smaller ones, named, for seeds.
struct NamedTranslation {
    std::string name;
    Bytes bytes;
};
inline std::vector<NamedTranslation> TranslationSamples() {
    return {
        {"lookup", TranslationFile(kLookupDocument)},
        {"lookup_signature", TranslationFile(kLookupDocument, true)},
        {"wrong_kinds", TranslationFile(kWrongKindsDocument)},
        {"french", TranslationFile(LanguageOnly(1036))},
        {"german_string", TranslationFile(R"({"lang": "1031x", "dlgfont": 12, "dlgfontsize": true})")},
        {"array", TranslationFile("[1, 2.5, \"x\", {\"general\": {}}]")},
        {"signature_only", TranslationFile("", true)},
        {"surrogate_pair", TranslationFile(R"({"lang": 1036, "general": {"J\uD83D\uDE00r": "\ud83d\ude00"}})")},
    };
}

} // namespace quillwriters
