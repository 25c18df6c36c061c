// What the builder's commands share: their failure, whole files read and
// written, and UTF-8 text taken as UTF-16.
#pragma once

#include <string>
#include <string_view>

#include "tests/support/writers/bytes.h"

namespace quillbuild {

using quilltest::Bytes;

// Ends the command: main reports the message ("quillbuild: " before it) and
// answers 1.
[[noreturn]] void Fail(const std::string& message);
// Prints the usage and answers the status of a command line it does not take.
int Usage();

Bytes ReadFile(const std::string& path);
// Writes OUTPUT whole: under a name of its own first (OUTPUT.part), runnable
// (0755) when asked, then renamed over OUTPUT, so that a program running from
// OUTPUT is never written into and a failed write leaves OUTPUT as it was and
// no part file behind. An OUTPUT that exists and is no file (a device, a pipe)
// is written into as it is. Every write and the close are checked.
void WriteOutput(const std::string& path, const Bytes& bytes, bool runnable);

// UTF-8 text as UTF-16; `what` names the text when it is no UTF-8.
std::u16string Utf16FromUtf8(std::string_view s, const std::string& what = "a text of the description");

} // namespace quillbuild
