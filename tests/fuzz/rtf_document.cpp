// RTF and plain text read into a document and laid out on a memory DC. Byte 0
// chooses: bit 0 plain text, bit 1 hidden text shown, bits 2-3 the view width,
// bit 4 a zoom change and a new layout after the reading; the text follows.
#include <cstring>
#include <string>

#include "Extensions/Rtf/rich_text.h"
#include "platform/draw/draw.h"
#include "tests/fuzz/fuzz_support.h"

namespace quillfuzz {

namespace {

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

} // namespace

std::vector<Seed> Seeds() {
    const std::string rich =
        R"({\rtf1\ansi\deff0{\fonttbl{\f0\froman Times Roman;}{\f1\fswiss Arial;}})"
        R"({\colortbl;\red255\green0\blue0;\red0\green0\blue255;}{\stylesheet{\s1\b\fs30 Head;}})"
        R"({\info{\title T}}{\s1 Head\par}\pard\fi-200\li400\tx800\tqc\tx1600\tqr\tx2000 )"
        R"({\b\cf1 bold}\tab x\'e9\~\-\_\line y{\v hidden}{\outl\outlcolor2 o}{\hatch\hatchcolor1 h})"
        R"({\marker m}{\binverse i}{\caps c}{\scaps s}\cb2\highlight1 z\par)"
        R"(\trowd\cellx1000\qc a\cell b\cell\row{\*\skip{\me}}\pc z\'82\mac\'8e\ansi\u233?\par})";
    const std::string table = R"({\rtf1{\fonttbl\f0\fnil A;\f1\fmodern B;}\deftab500\f7\fs0 \qr right\par})";
    const std::string defaultDocument =
        R"({\rtf1\ansi\ansicpg1252\deff0\deflang1036{\fonttbl{\f0\fswiss\fcharset0 Arial;}})"
        R"({\*\generator Msftedit 5.41.15.1507;}\viewkind4\uc1\pard\f0\fs20\par})";
    return {
        ControlledSeed("rich", 0x00, Text(rich)),
        ControlledSeed("rich_shown_zoomed", 0x1E, Text(rich)),
        ControlledSeed("table", 0x04, Text(table)),
        ControlledSeed("default", 0x08, Text(defaultDocument)),
        ControlledSeed("plain", 0x01, Text("one\r\ntwo\tthree\ffour \xE9\nlast")),
        ControlledSeed("plain_bad", 0x01, Text("ab\x01" "cd")),
    };
}

} // namespace quillfuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quillrtf;
    if (size < 1) return 0;
    const uint8_t control = data[0];
    const char* text = reinterpret_cast<const char*>(data + 1);
    const int32_t length = static_cast<int32_t>(size - 1);
    RichTextDocument* d = CreateRichTextDocument();
    if (!d) return 0;
    static const int32_t kWidths[] = {640, 1, 40, 3000};
    SetDocumentProperty(d, kWidths[control >> 2 & 3], 480, kPropertyViewSize);
    if (control & 2) SetDocumentProperty(d, kDocumentShowHidden, 0, kPropertySetFlags);
    plat::DC* dc = plat::NewMemoryDC(nullptr);
    if (control & 1)
        ParsePlainTextIntoDocument(d, dc, text, length);
    else
        ParseRtfIntoDocument(d, dc, text, length);
    // Every paragraph's records hold together.
    for (int s = 0; s < d->sectionCount; ++s)
        for (int32_t i = 0; i < d->sections[s].paragraphCount; ++i) {
            const RichTextParagraph& p = d->sections[s].paragraphs[i];
            FUZZ_CHECK(p.textLength >= 0 && p.text[p.textLength] == 0);
            int expected = 0;
            for (int r = 0; r < p.runCount; ++r) {
                FUZZ_CHECK(p.runs[r].start == expected && p.runs[r].length > 0);
                expected += p.runs[r].length;
            }
            FUZZ_CHECK(expected == p.textLength);
            int words = 0;
            for (int l = 0; l < p.lineCount; ++l) {
                FUZZ_CHECK(p.lines[l].firstWord == words);
                words += p.lines[l].wordCount;
                LineRect(d, p, l);
            }
            FUZZ_CHECK(words == p.wordCount);
            for (int c = 0; c <= p.textLength; ++c) {
                FUZZ_CHECK(RunAtChar(p, c) < (p.runCount > 0 ? p.runCount : 1));
                FUZZ_CHECK(LineAtChar(p, c) < (p.lineCount > 0 ? p.lineCount : 1));
            }
        }
    if (control & 0x10) {
        SetDocumentProperty(d, 250, 0, kPropertyZoom);
        SetDcDefaults(d, dc);
        plat::Rect redraw;
        RichTextPosition first;
        RelayoutParagraph(d, &redraw, first);
        RestoreDc(d);
        RelayoutDocument(d, dc);
    }
    FreeRichTextDocument(d);
    plat::DeleteDeviceContext(dc);
    return 0;
}
