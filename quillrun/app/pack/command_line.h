// The player's command line: the switches that change how an application is
// shown and run, and the name of an application file to run when the program
// carries no application data of its own.
//
// Options begin with '-' or '/'. The first letter of an option and its letters
// from the third on are compared in upper case, its second character exactly
// as written. Parsing stops at the first token that does not begin with '-'
// or '/'.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quillrun {

// Longest argument token kept by ReadArgumentToken; the rest is skipped.
inline constexpr size_t kMaxArgumentToken = 520;

// The process-wide switches. All start at 0 except the error boxes.
struct CommandLineSwitches {
    // -D3D, -D3D8, -DIB, -DIB<3|4|6|7|8>: a screen-mode word that overrides the
    // application's (written together).
    uint16_t displayOverride = 0;
    uint16_t displayOverrideMode = 0;
    uint16_t debugTitle = 0;             // -DEBUG: display mode and library build in the title
    int32_t catchUpGiven = 0;            // -MIS0 / -MIS1 given
    int32_t catchUpOn = 0;               // -MIS1
    int32_t keepRunningWhileMoved = 0;   // -MAC
    uint16_t neverFullScreen = 0;        // -NOF
    int32_t ignoreAspectRatio = 0;       // -NOK: full screen ignores the aspect-ratio option
    uint16_t imageFlagsWithout80 = 0;    // -NOC
    uint16_t samplesWithoutFlag100 = 0;  // -NODS
    uint16_t closeDoesNotExit = 0;       // -NOX
    uint16_t errorBoxes = 1;             // bit 0; -R0 clears it, -R sets it
    // -VSYNC. Kept apart from the pack's run options, which are read after the
    // command line; VerticalBlankWait joins the two.
    uint16_t verticalBlankWait = 0;
    std::u16string applicationFile;      // -F; empty when none
    std::u16string commandLine;          // the whole line, the program's name first (JoinCommandLine)
};

// The switches of this process.
CommandLineSwitches& Switches();

// True for the end of the text (a zero) and for a blank.
bool IsTokenEnd(char16_t c);

// Reads one argument token from pos: blanks are skipped; a token that begins
// with a double quote runs to the closing quote (which is skipped), otherwise
// to the next blank. At most kMaxArgumentToken characters are kept. Answers the
// position after the token.
size_t ReadArgumentToken(std::u16string_view text, size_t pos, std::u16string& token);

// Reads the options of the command line that follows the program name into
// the switches (the error boxes turned on first), then ParseFileOption.
void ParseCommandLine(std::u16string_view arguments, CommandLineSwitches& switches);
// Reads -F (the application file) and -S (accepted and ignored).
void ParseFileOption(std::u16string_view arguments, CommandLineSwitches& switches);

// Whether presentation waits for the vertical blank: -VSYNC or bit 0 of the
// pack's run options.
bool VerticalBlankWait(const CommandLineSwitches& switches, uint32_t packRunOptions);

// The command line of a program started with argv: the program name quoted,
// then every argument, quoted when it holds a blank or does not begin with
// '-' (so that a path, which begins with '/', is never read as options).
// Arguments are UTF-8. A double quote inside an argument cannot be written in
// this form and ends the quoted token early.
std::u16string JoinCommandLine(int argc, const char* const* argv);

// The command line without the program name: through the closing quote when
// it begins with a double quote, otherwise through the first blank; the whole
// line when that character is not found.
std::u16string_view ArgumentsAfterProgramName(std::u16string_view commandLine);

} // namespace quillrun
