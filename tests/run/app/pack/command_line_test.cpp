#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>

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

struct Case {
    std::u16string line;
    std::function<void(CommandLineSwitches&)> expect; // changes from the defaults
};

CommandLineSwitches Parsed(std::u16string_view line) {
    CommandLineSwitches s;
    s.errorBoxes = 0; // the parser turns them on first
    ParseCommandLine(line, s);
    return s;
}

TEST(CommandLine, OptionsTable) {
    auto display = [](uint16_t mode) { return [mode](CommandLineSwitches& s) { s.displayOverride = 1, s.displayOverrideMode = mode; }; };
    auto none = [](CommandLineSwitches&) {};
    const std::u16string longToken(600, u'x');
    const Case cases[] = {
        {u"", none},
        {u"-D3D8", display(0x90)},
        {u"-D3D", display(0x10)},
        {u"-DIB", display(0)},
        {u"-DIB6", display(6)},
        {u"-DIB5", display(0)},
        {u"/DIB7", display(7)},
        {u"-dIB", display(0)},          // the first letter in any case
        {u"-dib", none},                // the second as written
        {u"-d3d8", display(0x90)},
        {u"-DEBUG", [](auto& s) { s.debugTitle = 1; }},
        {u"-MIS0", [](auto& s) { s.catchUpGiven = 1; }},
        {u"-MIS1", [](auto& s) { s.catchUpGiven = 1, s.catchUpOn = 1; }},
        {u"-MIS2", none},
        {u"-MAC", [](auto& s) { s.keepRunningWhileMoved = 1; }},
        {u"-NOFX", none},               // these five must end at a blank or the end
        {u"-NOF -R0", [](auto& s) { s.neverFullScreen = 1, s.errorBoxes = 0; }},
        {u"-NOK", [](auto& s) { s.ignoreAspectRatio = 1; }},
        {u"-nOc", [](auto& s) { s.imageFlagsWithout80 = 1; }},
        {u"-noC", none},
        {u"-NODS", [](auto& s) { s.samplesWithoutFlag100 = 1; }},
        {u"-NODSX", none},
        {u"-NOX", [](auto& s) { s.closeDoesNotExit = 1; }},
        {u"-R", none},
        {u"-R0", [](auto& s) { s.errorBoxes = 0; }},
        {u"-R0 -R1", none},
        {u"-VSYNC", [](auto& s) { s.verticalBlankWait = 1; }},
        {u"-vsync", none},
        // Glued options; only the five named ones need their end.
        {u"-R0-NOF", [](auto& s) { s.errorBoxes = 0, s.neverFullScreen = 1; }},
        {u"-NOF-R0", [](auto& s) { s.errorBoxes = 0; }},
        {u"-DIB8-MIS1/MAC", [](auto& s) { s.displayOverride = 1, s.displayOverrideMode = 8, s.catchUpGiven = 1, s.catchUpOn = 1, s.keepRunningWhileMoved = 1; }},
        {u"   -R0  ", [](auto& s) { s.errorBoxes = 0; }},
        // A token that is no option ends the parsing.
        {u"game.app -R0", none},
        {u"\"/home/me/game.app\" -R0", none},
        {u"-NOF game.app -R0", [](auto& s) { s.neverFullScreen = 1; }},
        // -F and its file; a quoted argument of any other option is skipped.
        {u"-F \"/My Games/x.app\" -R0", [](auto& s) { s.applicationFile = u"/My Games/x.app", s.errorBoxes = 0; }},
        {u"-F x.app -R0", [](auto& s) { s.applicationFile = u"x.app", s.errorBoxes = 0; }},
        {u"-R0 -F", [](auto& s) { s.errorBoxes = 0; }},
        {u"-F \"/a b/c -R0", [](auto& s) { s.applicationFile = u"/a b/c -R0"; }},
        {u"-F \"/home/-DIB/-R0/x.app\" -NOX", [](auto& s) { s.applicationFile = u"/home/-DIB/-R0/x.app", s.closeDoesNotExit = 1; }},
        {u"-F a.app -F \"\"", [](auto& s) { s.applicationFile = u"a.app"; }},
        {u"-Z \"-R0 -NOF\" -NOK", [](auto& s) { s.ignoreAspectRatio = 1; }},
        {u"-S -R0", [](auto& s) { s.errorBoxes = 0; }},
        {u"-F " + longToken, [&](auto& s) { s.applicationFile = longToken.substr(0, 520); }},
    };
    for (const Case& c : cases) {
        CommandLineSwitches expected;
        c.expect(expected);
        EXPECT_EQ(Describe(Parsed(c.line)), Describe(expected)) << "command line: " << plat::Utf16ToUtf8(c.line);
    }
}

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

TEST(CommandLine, ProgramNameIsSkipped) {
    EXPECT_EQ(ArgumentsAfterProgramName(u"\"/opt/my game/quillrun\" -R0"), u" -R0");
    EXPECT_EQ(ArgumentsAfterProgramName(u"quillrun -R0 -NOF"), u"-R0 -NOF");
    // No blank (or no closing quote): the whole line is passed on.
    EXPECT_EQ(ArgumentsAfterProgramName(u"quillrun"), u"quillrun");
    EXPECT_EQ(ArgumentsAfterProgramName(u"\"quillrun -R0"), u"\"quillrun -R0");
    EXPECT_EQ(Describe(Parsed(ArgumentsAfterProgramName(u"quillrun"))), Describe(CommandLineSwitches{}));
}

TEST(CommandLine, ArgvJoinKeepsPathsOutOfTheOptions) {
    const char* argv[] = {"/opt/my game/quillrun", "-R0", "-F", "/home/me/-DIB/j\xC3\xA9u.app", "-x y", "", "-VSYNC"};
    std::u16string line = JoinCommandLine(7, argv);
    EXPECT_EQ(line, u"\"/opt/my game/quillrun\" -R0 -F \"/home/me/-DIB/j\u00E9u.app\" \"-x y\" \"\" -VSYNC");

    CommandLineSwitches s = Parsed(ArgumentsAfterProgramName(line));
    EXPECT_EQ(s.errorBoxes, 0);
    EXPECT_EQ(s.applicationFile, u"/home/me/-DIB/j\u00E9u.app");
    EXPECT_EQ(s.displayOverride, 0); // the path's parts are not options
    EXPECT_EQ(s.verticalBlankWait, 0); // parsing stopped at the quoted "-x y"

    // A path given where an option may stand ends the options.
    const char* slashFirst[] = {"quillrun", "/DIB", "-NOF"};
    CommandLineSwitches t = Parsed(ArgumentsAfterProgramName(JoinCommandLine(3, slashFirst)));
    EXPECT_EQ(t.displayOverride, 0);
    EXPECT_EQ(t.neverFullScreen, 0);
}

// A file name that is no UTF-8 keeps its bytes from argv to the path opened:
// "caf\xE8.qla" never reads as "caf\xE9.qla".
TEST(CommandLine, FileNamesThatAreNoUtf8KeepTheirBytes) {
    for (const char* name : {"/games/caf\xE8.qla", "/games/caf\xE9.qla", "/games/\xC3(\xFF.qla"}) {
        SCOPED_TRACE(name);
        const char* argv[] = {"quillrun", "-F", name};
        CommandLineSwitches s = Parsed(ArgumentsAfterProgramName(JoinCommandLine(3, argv)));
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
