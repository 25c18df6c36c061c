#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/base/utf.h"
#include "quillrun/app/pack/command_line.h"

namespace {

using namespace quillrun;

// Every switch on one line, so that a failing case shows what differs.
std::string Describe(const CommandLineSwitches& s) {
    std::ostringstream out;
    out << "display=" << s.displayOverride << "/0x" << std::hex << s.displayOverrideMode << std::dec
        << " debug=" << s.debugTitle << " catchUp=" << s.catchUpGiven << "/" << s.catchUpOn
        << " mac=" << s.keepRunningWhileMoved << " nof=" << s.neverFullScreen << " nok=" << s.ignoreAspectRatio
        << " noc=" << s.imageFlagsWithout80 << " nods=" << s.samplesWithoutFlag100 << " nox=" << s.closeDoesNotExit
        << " boxes=" << s.errorBoxes << " vsync=" << s.verticalBlankWait
        << " file=[" << plat::Utf16ToUtf8(s.applicationFile) << "]";
    return out.str();
}

using Words = std::vector<std::u16string>;

struct Case {
    Words words; // the arguments after the program's name
    std::function<void(CommandLineSwitches&)> expect; // changes from the defaults
};

CommandLineSwitches Parsed(const Words& words) {
    CommandLineSwitches s;
    s.errorBoxes = 0; // the parser turns them on first
    ParseCommandLine(words, s);
    return s;
}

std::string Shown(const Words& words) {
    std::string out;
    for (const std::u16string& w : words) out += "[" + plat::Utf16ToUtf8(w) + "] ";
    return out;
}

TEST(CommandLine, OptionsTable) {
    auto display = [](uint16_t mode) { return [mode](CommandLineSwitches& s) { s.displayOverride = 1, s.displayOverrideMode = mode; }; };
    auto none = [](CommandLineSwitches&) {};
    const std::u16string longWord(600, u'x');
    const Case cases[] = {
        {{}, none},
        {{u"-D3D8"}, display(0x90)},
        {{u"-D3D"}, display(0x10)},
        {{u"-DIB"}, display(0)},
        {{u"-DIB6"}, display(6)},
        {{u"-DIB5"}, display(0)},
        {{u"-dIB"}, display(0)},          // the first letter in any case
        {{u"-dib"}, none},                // the second as written
        {{u"-d3d8"}, display(0x90)},
        {{u"-DEBUG"}, [](auto& s) { s.debugTitle = 1; }},
        {{u"-MIS0"}, [](auto& s) { s.catchUpGiven = 1; }},
        {{u"-MIS1"}, [](auto& s) { s.catchUpGiven = 1, s.catchUpOn = 1; }},
        {{u"-MIS2"}, none},
        {{u"-MAC"}, [](auto& s) { s.keepRunningWhileMoved = 1; }},
        {{u"-NOFX"}, none},               // these five must end at their word's end
        {{u"-NOF", u"-R0"}, [](auto& s) { s.neverFullScreen = 1, s.errorBoxes = 0; }},
        {{u"-NOK"}, [](auto& s) { s.ignoreAspectRatio = 1; }},
        {{u"-nOc"}, [](auto& s) { s.imageFlagsWithout80 = 1; }},
        {{u"-noC"}, none},
        {{u"-NODS"}, [](auto& s) { s.samplesWithoutFlag100 = 1; }},
        {{u"-NODSX"}, none},
        {{u"-NOX"}, [](auto& s) { s.closeDoesNotExit = 1; }},
        {{u"-R"}, none},
        {{u"-R0"}, [](auto& s) { s.errorBoxes = 0; }},
        {{u"-R0", u"-R1"}, none},
        {{u"-VSYNC"}, [](auto& s) { s.verticalBlankWait = 1; }},
        {{u"-vsync"}, none},
        // Glued options in one word; only the five named ones need their end.
        {{u"-R0-NOF"}, [](auto& s) { s.errorBoxes = 0, s.neverFullScreen = 1; }},
        {{u"-NOF-R0"}, [](auto& s) { s.errorBoxes = 0; }},
        {{u"-DIB8-MIS1/MAC"}, [](auto& s) { s.displayOverride = 1, s.displayOverrideMode = 8, s.catchUpGiven = 1, s.catchUpOn = 1, s.keepRunningWhileMoved = 1; }},
        // A value ends the options: a path (beginning with '/'), a word with a blank outside an option's value, an empty word.
        {{u"game.app", u"-R0"}, none},
        {{u"/DIB", u"-NOF"}, none},
        {{u"/home/me/game.app", u"-R0"}, none},
        {{u"-NOF", u"game.app", u"-R0"}, [](auto& s) { s.neverFullScreen = 1; }},
        {{u"-x y", u"-VSYNC"}, none},
        {{u"", u"-VSYNC"}, none},
        // -F and its file: the next word whole, or the rest of its own word.
        {{u"-F", u"/My Games/x.app", u"-R0"}, [](auto& s) { s.applicationFile = u"/My Games/x.app", s.errorBoxes = 0; }},
        {{u"-F", u"x.app", u"-R0"}, [](auto& s) { s.applicationFile = u"x.app", s.errorBoxes = 0; }},
        {{u"-Fx.app", u"-R0"}, [](auto& s) { s.applicationFile = u"x.app", s.errorBoxes = 0; }},
        {{u"-R0-F", u"x.app"}, [](auto& s) { s.applicationFile = u"x.app", s.errorBoxes = 0; }},
        {{u"-R0", u"-F"}, [](auto& s) { s.errorBoxes = 0; }},
        {{u"-F", u"-R0"}, [](auto& s) { s.applicationFile = u"-R0"; }},
        {{u"-F", u"/home/-DIB/-R0/x.app", u"-NOX"}, [](auto& s) { s.applicationFile = u"/home/-DIB/-R0/x.app", s.closeDoesNotExit = 1; }},
        {{u"-F", u"/games/my \"best\" game.qla", u"-NOX"}, [](auto& s) { s.applicationFile = u"/games/my \"best\" game.qla", s.closeDoesNotExit = 1; }},
        {{u"-F", u"\"quoted\""}, [](auto& s) { s.applicationFile = u"\"quoted\""; }},
        {{u"-F", u"a.app", u"-F", u""}, [](auto& s) { s.applicationFile = u"a.app"; }},
        {{u"-F", longWord}, [&](auto& s) { s.applicationFile = longWord; }},
        // The rest of -F's word is its file, blanks included (-F"/My Games/x.app" as a shell hands it on).
        {{u"-F/My Games/x.app", u"-R0"}, [](auto& s) { s.applicationFile = u"/My Games/x.app", s.errorBoxes = 0; }},
        {{u"-R0-F/My Games/x.app", u"-NOX"}, [](auto& s) { s.applicationFile = u"/My Games/x.app", s.errorBoxes = 0, s.closeDoesNotExit = 1; }},
        {{u"-Fa -R0 b.app", u"-NOX"}, [](auto& s) { s.applicationFile = u"a -R0 b.app", s.closeDoesNotExit = 1; }},
        // An option of a meaning of its own that ends its word takes the next value.
        {{u"-Z", u"-R0 -NOF", u"-NOK"}, [](auto& s) { s.ignoreAspectRatio = 1; }},
        {{u"-Z", u"value", u"-NOK"}, [](auto& s) { s.ignoreAspectRatio = 1; }},
        {{u"-Z", u"-NOK"}, [](auto& s) { s.ignoreAspectRatio = 1; }},
        {{u"-Zy", u"value", u"-NOK"}, none},
        // Its argument in its own word runs to the word's end, blanks included (-Z"a b").
        {{u"-Za b", u"-NOK"}, [](auto& s) { s.ignoreAspectRatio = 1; }},
        {{u"-R0-Za -NOF", u"-NOK"}, [](auto& s) { s.errorBoxes = 0, s.ignoreAspectRatio = 1; }},
        // A blank anywhere else makes the word a value.
        {{u"-R0 -NOF", u"-NOK"}, none},
        {{u"-Z -NOF", u"-NOK"}, none},
        {{u"-S", u"-R0"}, [](auto& s) { s.errorBoxes = 0; }},
    };
    for (const Case& c : cases) {
        CommandLineSwitches expected;
        c.expect(expected);
        EXPECT_EQ(Describe(Parsed(c.words)), Describe(expected)) << "arguments: " << Shown(c.words);
    }
}

// The file's pass alone reads -F and passes over every other option and its
// argument the same way: it sets no switch and leaves the error boxes.
TEST(CommandLine, FileOptionPassReadsOnlyTheFile) {
    const Words words = {u"-R0-NOF", u"-Z", u"-R0 -F other", u"-S", u"-F", u"/games/-DIB x.qla", u"-VSYNC"};
    CommandLineSwitches s;
    s.errorBoxes = 0;
    ParseFileOption(words, s);
    CommandLineSwitches expected;
    expected.errorBoxes = 0;
    expected.applicationFile = u"/games/-DIB x.qla";
    EXPECT_EQ(Describe(s), Describe(expected));
    // The whole command line reads the same file.
    EXPECT_EQ(Parsed(words).applicationFile, expected.applicationFile);
}

// ReadArgumentToken splits the parameters of a program the application runs.
TEST(CommandLine, ArgumentTokens) {
    std::u16string token;
    EXPECT_EQ(ReadArgumentToken(u"  abc def", 0, token), 5u);
    EXPECT_EQ(token, u"abc");
    EXPECT_EQ(ReadArgumentToken(u" \"a b\"c", 0, token), 6u); // after the closing quote
    EXPECT_EQ(token, u"a b");
    EXPECT_EQ(ReadArgumentToken(u"\"open", 0, token), 5u);
    EXPECT_EQ(token, u"open");
    std::u16string quotedLong = u"\"" + std::u16string(600, u'y') + u"\" next";
    EXPECT_EQ(ReadArgumentToken(quotedLong, 0, token), 602u); // the rest is skipped, not left
    EXPECT_EQ(token, std::u16string(520, u'y'));
    EXPECT_TRUE(IsTokenEnd(u'\0'));
    EXPECT_TRUE(IsTokenEnd(u' '));
    EXPECT_FALSE(IsTokenEnd(u'-'));
}

// The switches come from argv's own words, the program's name left out; the
// line the application reads is joined from them.
TEST(CommandLine, SwitchesFromArgvAndTheJoinedLine) {
    const char* argv[] = {"/opt/my game/quillrun", "-R0", "-F", "/home/me/-DIB/my \"best\" j\xC3\xA9u.app", "-x y", "", "-VSYNC"};
    CommandLineSwitches s = Parsed(ArgumentWords(7, argv));
    EXPECT_EQ(s.errorBoxes, 0);
    EXPECT_EQ(s.applicationFile, u"/home/me/-DIB/my \"best\" j\u00E9u.app");
    EXPECT_EQ(s.displayOverride, 0);   // the path's parts are not options
    EXPECT_EQ(s.verticalBlankWait, 0); // the options ended at "-x y"
    EXPECT_EQ(JoinCommandLine(7, argv),
              u"\"/opt/my game/quillrun\" -R0 -F \"/home/me/-DIB/my \"best\" j\u00E9u.app\" \"-x y\" \"\" -VSYNC");
    // The program's name alone: no switches.
    const char* alone[] = {"-R0"};
    EXPECT_EQ(Describe(Parsed(ArgumentWords(1, alone))), Describe(CommandLineSwitches{}));
}

// A file name that is no UTF-8 keeps its bytes from argv to the path opened:
// "caf\xE8.qla" never reads as "caf\xE9.qla"; a '\' in it is a character of
// the name, never a separator.
TEST(CommandLine, FileNamesKeepTheirBytes) {
    for (const char* name : {"/games/caf\xE8.qla", "/games/caf\xE9.qla", "/games/\xC3(\xFF.qla", "/games/g\\h.qla"}) {
        SCOPED_TRACE(name);
        const char* argv[] = {"quillrun", "-F", name};
        CommandLineSwitches s = Parsed(ArgumentWords(3, argv));
        EXPECT_EQ(plat::NativePath(s.applicationFile.c_str()), name);
    }
}

TEST(CommandLine, VerticalBlankFromEitherSource) {
    CommandLineSwitches s;
    EXPECT_FALSE(VerticalBlankWait(s, 0));
    EXPECT_TRUE(VerticalBlankWait(s, 1));
    EXPECT_FALSE(VerticalBlankWait(s, 2));
    s.verticalBlankWait = 1;
    EXPECT_TRUE(VerticalBlankWait(s, 0));
}

} // namespace
