// What the rich-text tests share: documents read on a memory DC, accessors of
// paragraphs and runs, and the peer writers run at test time.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Extensions/Rtf/rich_text.h"
#include "platform/draw/draw.h"

namespace rtftest {

struct DocumentDeleter {
    void operator()(quillrtf::RichTextDocument* d) const { quillrtf::FreeRichTextDocument(d); }
};
using Document = std::unique_ptr<quillrtf::RichTextDocument, DocumentDeleter>;

// A memory DC for the length of a test.
struct MemoryDc {
    MemoryDc() : dc(plat::NewMemoryDC(nullptr)) {}
    ~MemoryDc() { plat::DeleteDeviceContext(dc); }
    MemoryDc(const MemoryDc&) = delete;
    MemoryDc& operator=(const MemoryDc&) = delete;
    plat::DC* dc;
};

struct ReadResult {
    Document document;
    bool ok = false;
};

// Reads RTF (or plain text) into a new document; the view is `viewWidth`
// pixels wide.
ReadResult ReadRtf(const std::string& rtf, int32_t viewWidth = 640);
ReadResult ReadPlain(const std::string& text, int32_t viewWidth = 640);

// The paragraphs of the shown section.
std::vector<const quillrtf::RichTextParagraph*> Paragraphs(const quillrtf::RichTextDocument& d);
std::string Text(const quillrtf::RichTextParagraph& p);
// The texts of all paragraphs, marks included.
std::vector<std::string> Texts(const quillrtf::RichTextDocument& d);
std::string RunText(const quillrtf::RichTextParagraph& p, int run);
// The run that holds the first occurrence of `needle` in the document, or null.
struct Found {
    const quillrtf::RichTextParagraph* paragraph = nullptr;
    const quillrtf::RichTextRun* run = nullptr;
};
Found FindRun(const quillrtf::RichTextDocument& d, const std::string& needle);
std::string FaceOf(const quillrtf::RichTextDocument& d, const quillrtf::RichTextRun& run);
// The colour value of a run's text colour (0 for the default).
uint32_t TextColourOf(const quillrtf::RichTextDocument& d, const quillrtf::RichTextRun& run);
uint32_t BackColourOf(const quillrtf::RichTextDocument& d, const quillrtf::RichTextRun& run);

// Runs a peer writer (Debian's, by its full path): `command` reads the file named by {in} (written with
// `input` first) and writes to standard output. Fails the test when the tool
// is missing or fails.
std::string RunTool(const std::string& tool, const std::string& command, const std::string& input);

} // namespace rtftest
