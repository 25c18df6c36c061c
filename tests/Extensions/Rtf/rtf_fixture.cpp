/*
 * Turns a piece of RTF or plain text into a laid-out document and gives the tests short ways to
 * reach its paragraphs, runs, fonts and colours. Both readers pass through one helper that sets
 * the view and lends a memory DC only for the parse. The accessors walk the shown section and hand
 * out pointers into the document, so the read result has to outlive whatever they return. The tool
 * runner puts its input in a fresh temporary folder, runs a shell command over it and returns the
 * bytes written.
 */
#include "tests/Extensions/Rtf/rtf_fixture.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace rtftest {

using namespace quillrtf;

namespace {

ReadResult Read(const std::string& text, int32_t viewWidth, bool rtf) {
    ReadResult result;
    result.document.reset(CreateRichTextDocument());
    EXPECT_NE(result.document, nullptr);
    if (!result.document) return result;
    // The view is set before the parse, because the parse also breaks lines at the view's width.
    SetDocumentProperty(result.document.get(), viewWidth, 480, kPropertyViewSize);
    MemoryDc dc;
    const int32_t length = static_cast<int32_t>(text.size());
    // Both parsers take the same arguments, so the flag only picks the function; 1 means success.
    result.ok = (rtf ? ParseRtfIntoDocument : ParsePlainTextIntoDocument)(result.document.get(), dc.dc, text.data(),
                                                                           length) == 1;
    return result;
}

} // namespace

ReadResult ReadRtf(const std::string& rtf, int32_t viewWidth) { return Read(rtf, viewWidth, true); }
ReadResult ReadPlain(const std::string& text, int32_t viewWidth) { return Read(text, viewWidth, false); }

std::vector<const RichTextParagraph*> Paragraphs(const RichTextDocument& d) {
    std::vector<const RichTextParagraph*> out;
    if (d.sectionCount == 0) return out;
    const RichTextSection& s = d.sections[d.shownSection];
    for (int32_t i = 0; i < s.paragraphCount; ++i) out.push_back(&s.paragraphs[i]);
    return out;
}

std::string Text(const RichTextParagraph& p) { return std::string(p.text, static_cast<size_t>(p.textLength)); }

std::vector<std::string> Texts(const RichTextDocument& d) {
    std::vector<std::string> out;
    for (const RichTextParagraph* p : Paragraphs(d)) out.push_back(Text(*p));
    return out;
}

std::string RunText(const RichTextParagraph& p, int run) {
    return std::string(p.text + p.runs[run].start, static_cast<size_t>(p.runs[run].length));
}

// A match must lie within one paragraph, and the run returned is the one holding the match's first
// character, even if the needle goes on into the next run.
Found FindRun(const RichTextDocument& d, const std::string& needle) {
    for (const RichTextParagraph* p : Paragraphs(d)) {
        size_t at = Text(*p).find(needle);
        if (at == std::string::npos) continue;
        return {p, &p->runs[RunAtChar(*p, static_cast<int>(at))]};
    }
    return {};
}

std::string FaceOf(const RichTextDocument& d, const RichTextRun& run) {
    if (run.format.font < 0 || run.format.font >= d.fontCount) return "(none)";
    return d.fonts[run.format.font].face;
}

uint32_t TextColourOf(const RichTextDocument& d, const RichTextRun& run) {
    // Index 0 means the default colour, as does an index outside the table. A black table entry
    // also gives 0, so a test cannot tell the two apart.
    if (!(run.format.effects & kEffectTextColour) || run.format.textColour <= 0 || run.format.textColour >= d.colourCount)
        return 0;
    return d.colours[run.format.textColour].value;
}

uint32_t BackColourOf(const RichTextDocument& d, const RichTextRun& run) {
    if (!(run.format.effects & kEffectBackColour) || run.format.backColour <= 0 || run.format.backColour >= d.colourCount)
        return 0;
    return d.colours[run.format.backColour].value;
}

std::string RunTool(const std::string& tool, const std::string& command, const std::string& input) {
    const std::string which = "command -v " + tool + " >/dev/null 2>&1";
    if (std::system(which.c_str()) != 0) {
        ADD_FAILURE() << tool << " is missing: scripts/deps installs it";
        return {};
    }
    char dir[] = "/tmp/quill_rtf_XXXXXX";
    if (!mkdtemp(dir)) {
        ADD_FAILURE() << "no temporary folder";
        return {};
    }
    const std::string in = std::string(dir) + "/input";
    // The unnamed stream closes at the end of this statement, so the input is on disk before the
    // command starts.
    std::ofstream(in, std::ios::binary) << input;
    std::string line = command;
    for (size_t at; (at = line.find("{in}")) != std::string::npos;) line.replace(at, 4, in);
    const std::string out = std::string(dir) + "/output";
    // The redirection goes at the end, so in a pipeline it catches the output of the last command.
    line += " > " + out + " 2>/dev/null";
    const int status = std::system(line.c_str());
    std::ifstream file(out, std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    // The output has been read by now, and rmdir takes only an empty folder, so both files go
    // first.
    std::remove(in.c_str());
    std::remove(out.c_str());
    rmdir(dir);
    EXPECT_EQ(status, 0) << line;
    EXPECT_FALSE(bytes.str().empty()) << line;
    return bytes.str();
}

} // namespace rtftest
