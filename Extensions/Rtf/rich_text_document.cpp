// Creating, freeing and setting the properties of documents.
#include <cstdlib>
#include <new>

#include "Extensions/Rtf/rich_text.h"

namespace quillrtf {

// Creates a document, frees it with the arrays it owns, and changes its view, scroll, zoom,
// colours and flags. A new document points both owner words at itself, and that equality is what
// later lets the freeing delete the record. Setting a property stores the value and answers
// whether it differed; zoom also rescales the scroll position and drops the cached fonts. No
// setter calls the layout or the drawing itself.
RichTextDocument* CreateRichTextDocument() {
    RichTextDocument* document = new (std::nothrow) RichTextDocument;
    if (!document) return nullptr;
    document->owner = document;
    document->ownerAlso = document;
    document->view = {0, 0, 640, 480};
    document->zoom = 100;
    document->background = plat::SystemColour(plat::kSysWindow);
    ResetDrawingState(document);
    return document;
}

// The record lives in its section's array, so only its arrays are freed. Resetting it clears
// pointers and counts together, and a second call would free nothing.
static void FreeParagraph(RichTextParagraph& paragraph) {
    std::free(paragraph.text);
    std::free(paragraph.runs);
    std::free(paragraph.words);
    std::free(paragraph.lines);
    paragraph = RichTextParagraph{};
}

void FreeRichTextDocument(RichTextDocument* document) {
    if (!document) return;
    for (int s = 0; s < document->sectionCount; ++s) {
        RichTextSection& section = document->sections[s];
        for (int32_t p = 0; p < section.paragraphCount; ++p) FreeParagraph(section.paragraphs[p]);
        std::free(section.paragraphs);
    }
    std::free(document->sections);
    document->sections = nullptr;
    document->sectionCount = 0;
    FreeGdiFonts(document);
    std::free(document->fonts);
    document->fonts = nullptr;
    document->fontCount = 0;
    std::free(document->colours);
    document->colours = nullptr;
    document->colourCount = 0;
    std::free(document->ranges);
    document->ranges = nullptr;
    document->rangeCount = 0;
    // With unequal owner words the record stays allocated, its arrays gone and their counts zero.
    if (document->owner == document->ownerAlso) delete document;
}

intptr_t SetDocumentProperty(RichTextDocument* document, intptr_t a, intptr_t b, int what) {
    if (!document) return 0;
    auto set = [](auto& field, auto value) {
        using T = std::remove_reference_t<decltype(field)>;
        // Converted to the field's type first, so the comparison is with what would be stored.
        T v = static_cast<T>(value);
        if (field == v) return false;
        field = v;
        return true;
    };
    const int32_t a32 = static_cast<int32_t>(a), b32 = static_cast<int32_t>(b);
    bool changed = false;
    switch (what) {
    case kPropertyViewOrigin: {
        plat::Rect& v = document->view;
        if (v.left == a32 && v.top == b32) break;
        // Keeps the size: a view of 0,0,640,480 moved to 10,20 becomes 10,20,650,500.
        v = {a32, b32, a32 + v.Width(), b32 + v.Height()};
        changed = true;
        break;
    }
    case kPropertyViewSize: {
        plat::Rect& v = document->view;
        // Both calls run before their answers are joined; inside one || a changed width would skip
        // the height.
        const bool wider = set(v.right, v.left + a32);
        const bool taller = set(v.bottom, v.top + b32);
        changed = wider || taller;
        break;
    }
    case kPropertyScrollX: changed = set(document->scrollX, a32); break;
    case kPropertyScrollY: changed = set(document->scrollY, a32); break;
    case kPropertyScroll: {
        const bool x = set(document->scrollX, a32);
        const bool y = set(document->scrollY, b32);
        changed = x || y;
        break;
    }
    case kPropertyZoom: {
        if (a32 < 1 || a32 > 1000 || a32 == document->zoom) break;
        const int64_t old = document->zoom;
        // Goes back to zoom 100, then to the new zoom, each division dropping the fraction: 75 at
        // zoom 150 becomes 50, then 100 at zoom 200.
        document->scrollX = static_cast<int32_t>(a32 * (document->scrollX * int64_t{100} / old) / 100);
        document->scrollY = static_cast<int32_t>(a32 * (document->scrollY * int64_t{100} / old) / 100);
        document->zoom = a32;
        // Runs name cached fonts by index, so their hold is given up together with the table.
        ReleaseRunFonts(document);
        FreeGdiFonts(document);
        changed = true;
        break;
    }
    case kPropertyBackground: changed = set(document->background, static_cast<uint32_t>(a)); break;
    case kPropertyPalette:
        changed = set(document->palette, reinterpret_cast<plat::PaletteHandle>(a));
        break;
    case kPropertyFallbackColour: changed = set(document->fallbackColour, static_cast<uint32_t>(a)); break;
    case kPropertyFlags: return document->flags;
    default:
        if (what < kPropertySetFlags) break;
        changed = set(document->flags, static_cast<uint32_t>(a));
        break;
    }
    return changed ? 1 : 0;
}

} // namespace quillrtf
