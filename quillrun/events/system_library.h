// The system object's expression library (type -1): random numbers, number
// and string conversions, mathematics in degrees, string functions, colours,
// the application's paths, dropped files, the command line, the clipboard's
// text, embedded files and the platform's name.
//
// Arguments are evaluated in order (expression_arguments.h); string answers
// are temporary strings of the run header's pool, the empty string when one
// cannot be allocated. Numbers are formatted and read with a point whatever
// the process locale.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "quillrun/app/base/module_api.h"

namespace quillrun {

// Fills the system type's cells of the expressions below.
void InstallSystemLibrary();

void ExpRandom();                 // 1
void ExpStr();                    // 4
void ExpVal();                    // 5
void ExpAppDrive();               // 6
void ExpAppDirectory();           // 7
void ExpAppPath();                // 8
void ExpAppFileName();            // 9
void ExpSin();                    // 10
void ExpCos();                    // 11
void ExpTan();                    // 12
void ExpSqr();                    // 13
void ExpLog();                    // 14
void ExpLn();                     // 15
void ExpHex();                    // 16
void ExpBin();                    // 17
void ExpExp();                    // 18
void ExpLeft();                   // 19
void ExpRight();                  // 20
void ExpMid();                    // 21
void ExpLen();                    // 22
void ExpZero();                   // 25, 26, 27, 60
void ExpInt();                    // 28
void ExpAbs();                    // 29
void ExpCeil();                   // 30
void ExpFloor();                  // 31
void ExpACos();                   // 32
void ExpASin();                   // 33
void ExpATan();                   // 34
void ExpNot();                    // 35
void ExpDroppedFileCount();       // 36
void ExpDroppedFileName();        // 37
void ExpCommandLine();            // 38
void ExpCommandLineOption();      // 39
void ExpMin();                    // 40
void ExpMax();                    // 41
void ExpRGB();                    // 42
void ExpGetRed();                 // 43
void ExpGetGreen();               // 44
void ExpGetBlue();                // 45
void ExpNewLine();                // 47
void ExpRound();                  // 48
void ExpLower();                  // 51
void ExpUpper();                  // 52
void ExpFind();                   // 53
void ExpReverseFind();            // 54
void ExpClipboardText();          // 55
void ExpAppFullPath();            // 56
void ExpEmbeddedFilePath();       // 57
void ExpFloatToString();          // 58
void ExpATan2();                  // 59
void ExpEmptyString();            // 61
void ExpPlatformName();           // 67

// Reads a number (expression 5): leading spaces skipped; text that does not
// begin with '-' or a digit is the integer 0; "0b"/"0x" (either case) with
// binary or hexadecimal digits an integer; otherwise the span of a leading
// '-', digits, points, one exponent letter (E, e, D or d, D read as E) and
// the signs after it, converted as a double: an integer when it had neither
// point nor exponent, no fraction and lies within +-2147483646.
void ParseNumber(const char16_t* text, ValueRecord* out);

// The answer of expression 39 for the command line: the first argument for
// an empty name, else the value of option -name or /name (case ignored):
// "empty" without a value, a quoted value without its quotes; "" when absent.
std::u16string CommandLineOption(std::u16string_view commandLine, std::u16string_view name);

// Expression 58's text: DoubleToFixedText cut to 63 characters.
std::string FloatToText(double value, int32_t significant, int32_t decimals);

} // namespace quillrun
