// The command line: any arguments parse (switches stay in their ranges), the
// file after -F comes back word for word, and the tokens of any text (the
// parameters of a program the application runs) stay within their limit.
#include <cstring>
#include <string>

#include "platform/base/utf.h"
#include "quillrun/app/pack/command_line.h"
#include "tests/fuzz/fuzz_support.h"

namespace quillfuzz {

// The input is the arguments as UTF-8, separated by NUL bytes.
std::vector<Seed> Seeds() {
    auto line = [](std::initializer_list<const char*> args) {
        Bytes out;
        for (const char* a : args) {
            out.insert(out.end(), a, a + std::strlen(a));
            out.push_back(0);
        }
        return out;
    };
    return {
        {"switches", line({"-DIB8", "-MIS1", "-NOK", "-NODS", "-R0", "-VSYNC", "/DEBUG"})},
        {"file", line({"-D3D8", "-F", "/path with blanks/app.qla", "-S"})},
        {"quoted", line({"/NOX", "-F\"a b\"", "-Q", "\"x\" -MAC"})},
        {"plain", line({"game data.qla"})},
    };
}

} // namespace quillfuzz

namespace {

void CheckSwitches(const quillrun::CommandLineSwitches& s) {
    FUZZ_CHECK(s.errorBoxes <= 1);
    FUZZ_CHECK(s.catchUpOn <= s.catchUpGiven);
    const uint16_t mode = s.displayOverrideMode;
    FUZZ_CHECK(mode == 0 || mode == 0x10 || mode == 0x90 || mode == 3 || mode == 4 || mode == 6 || mode == 7 || mode == 8);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> args{"/opt/app/quillrun"};
    std::string current;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.push_back(current);
            current.clear();
        } else {
            current.push_back(static_cast<char>(data[i]));
        }
    }
    if (!current.empty()) args.push_back(current);
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());

    const std::vector<std::u16string> words = quillrun::ArgumentWords(static_cast<int>(argv.size()), argv.data());
    FUZZ_CHECK(words.size() + 1 == args.size());
    quillrun::CommandLineSwitches switches;
    quillrun::ParseCommandLine(words, switches);
    CheckSwitches(switches);
    (void)quillrun::JoinCommandLine(static_cast<int>(argv.size()), argv.data());

    // "-F" and any word after it: the file is that word as given, bytes that
    // are no UTF-8 kept.
    if (args.size() >= 2 && !args[1].empty()) {
        const std::vector<std::u16string> file{u"-F", words[0]};
        quillrun::CommandLineSwitches named;
        quillrun::ParseCommandLine(file, named);
        FUZZ_CHECK(plat::NameToUtf8(named.applicationFile) == args[1]);
    }

    // The same bytes as raw UTF-16 text, however they pair up, as a program's
    // parameters.
    std::u16string raw(size / 2, u'\0');
    std::memcpy(raw.data(), data, raw.size() * 2);
    std::u16string token;
    for (size_t pos = 0, k = 0; pos < raw.size() && k < 1000; ++k) {
        const size_t next = quillrun::ReadArgumentToken(raw, pos, token);
        FUZZ_CHECK(next > pos && next <= raw.size());
        FUZZ_CHECK(token.size() <= quillrun::kMaxArgumentToken);
        pos = next;
    }
    return 0;
}
