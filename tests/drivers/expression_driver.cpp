// Evaluates expressions and comparisons through the event engine for the
// evaluator's model (tests/run/events/expr_model.py), one request a line on
// standard input, one answer a line on standard output:
//   E HEX            the data of an expression parameter (its s16, its tokens
//                    and the end word): answers the value
//   C CODE VALUE VALUE   CompareValues of the two values: answers "B 0" or "B 1"
// A value is "I n" (integer), "D HEX16" (a double's bits, most significant
// digit first) or "S HEX" (UTF-16 code units, four digits each, no terminator;
// "-" for the empty string).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "quillrun/app/base/module_api.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/data/event_program.h"
#include "quillrun/events/events.h"
#include "quillrun/events/evaluator.h"
#include "quillrun/events/values.h"

using namespace quillrun;

namespace {

std::vector<uint8_t> FromHex(const std::string& hex) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

std::string Answer(const ValueRecord& v) {
    char buffer[32];
    if (v.type == kValueInteger) return "I " + std::to_string(v.integer);
    if (v.type == kValueDouble) {
        uint64_t bits;
        std::memcpy(&bits, &v.real, sizeof bits);
        std::snprintf(buffer, sizeof buffer, "D %016llx", static_cast<unsigned long long>(bits));
        return buffer;
    }
    std::string out;
    for (const char16_t* s = GetValueString(&v); s && *s; ++s) {
        std::snprintf(buffer, sizeof buffer, "%04x", static_cast<unsigned>(*s));
        out += buffer;
    }
    return "S " + (out.empty() ? std::string("-") : out);
}

// Reads a value ("I n", "D bits", "S units") into the record; the string's
// storage is kept in `text`.
bool ReadValue(std::istringstream& in, ValueRecord* v, std::u16string* text) {
    std::string kind, body;
    if (!(in >> kind >> body)) return false;
    if (body == "-") body.clear();
    if (kind == "I") {
        SetInteger(v, static_cast<int32_t>(std::stol(body)));
    } else if (kind == "D") {
        const uint64_t bits = std::stoull(body, nullptr, 16);
        double d;
        std::memcpy(&d, &bits, sizeof d);
        SetDouble(v, d);
    } else if (kind == "S") {
        text->clear();
        for (size_t i = 0; i + 3 < body.size(); i += 4) text->push_back(static_cast<char16_t>(std::stoul(body.substr(i, 4), nullptr, 16)));
        SetString(v, text->c_str());
    } else {
        return false;
    }
    return true;
}

} // namespace

int main() {
    static RunHeader rh{};
    static ValueRecord records[kExpressionLevels]{};
    static ApplicationRecord app{};
    rh.eventRecords = records;
    rh.application = &app;
    app.utf16 = 1;
    Services().currentRunHeader = &rh;
    Services().currentApplication = &app;
    InstallEvents();
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string request;
        in >> request;
        if (request == "E") {
            std::string hex;
            in >> hex;
            const std::vector<uint8_t> data = FromHex(hex);
            // The parameter record: its size, code 22, the data.
            const size_t size = 4 + data.size();
            std::vector<uint8_t> parameter(size, 0);
            parameter[0] = static_cast<uint8_t>(size);
            parameter[1] = static_cast<uint8_t>(size >> 8);
            parameter[2] = 22;
            if (!data.empty()) std::memcpy(parameter.data() + 4, data.data(), data.size());
            std::cout << Answer(*EvaluateParameterValue(parameter.data())) << '\n';
        } else if (request == "C") {
            int32_t code = 0;
            in >> code;
            ValueRecord a{}, b{};
            std::u16string ta, tb;
            if (!ReadValue(in, &a, &ta) || !ReadValue(in, &b, &tb)) {
                std::cout << "? " << line << '\n';
                continue;
            }
            std::cout << "B " << (CompareValues(&a, &b, code) ? 1 : 0) << '\n';
        } else {
            std::cout << "? " << line << '\n';
        }
        FreeTempStrings();
    }
    ReleaseTempStrings(&rh);
    Services().currentRunHeader = nullptr;
    Services().currentApplication = nullptr;
    return 0;
}
