// The player's command line: the switches that change how an application is
// shown and run, and the name of an application file to run when the program
// carries no application data of its own.
//
// The switches are read from the program's arguments, each a word of its own
// as the system hands it on (never from a line joined and split again). An
// option word begins with '-'; inside it, options follow one another, each
// beginning with '-' or '/'. The first letter of an option and its letters
// from the third on are compared in upper case, its second character exactly
// as written. A value an option takes in its own word runs to the word's end,
// blanks included (-F's file; the argument of an option of a meaning of its
// own); a blank anywhere else makes the word a value. Any other word is a
// value too: after an option of a meaning of its own that ends its word, the
// next value is that option's and is skipped; anywhere else a value ends the
// options.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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
    std::u16string applicationFile;      // -F FILE or -FFILE; empty when none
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

// The arguments after the program's name, each converted as names are
// (plat::NameToUtf16: bytes that are no UTF-8 kept).
std::vector<std::u16string> ArgumentWords(int argc, const char* const* argv);

// Reads the switches from the arguments after the program's name (the error
// boxes turned on first), then the application file (ParseFileOption).
void ParseCommandLine(std::span<const std::u16string> words, CommandLineSwitches& switches);
// Reads -F and -S from the same arguments: -F takes the rest of its word
// (blanks included), or else the next word whole, whatever it holds, as the
// application file (an empty one leaves the file as it was); -S is accepted
// and ignored.
void ParseFileOption(std::span<const std::u16string> words, CommandLineSwitches& switches);

// Whether presentation waits for the vertical blank: -VSYNC or bit 0 of the
// pack's run options.
bool VerticalBlankWait(const CommandLineSwitches& switches, uint32_t packRunOptions);

// The command line the application and its modules read, made from argv: the
// program name quoted, then every argument, quoted when it holds a blank or
// does not begin with '-'. Arguments are converted as names are. A double
// quote inside an argument cannot be written in this form and ends the quoted
// token early; the switches are never read from it.
std::u16string JoinCommandLine(int argc, const char* const* argv);

} // namespace quillrun
