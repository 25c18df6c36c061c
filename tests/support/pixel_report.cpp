/*
 * Reads pixel reports into a list, line by line. Lines without a position and three colour parts
 * are skipped, and a file that cannot be opened gives an empty list.
 */
#include "tests/support/pixel_report.h"

#include <cstdio>
#include <fstream>

namespace quilltest {

std::vector<ReportedPixel> ParseReport(std::istream& in) {
    std::vector<ReportedPixel> out;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        int x = 0, y = 0, r = 0, g = 0, b = 0, a = -1;
        const int n = std::sscanf(line.c_str(), "%d,%d: (%d,%d,%d,%d", &x, &y, &r, &g, &b, &a);
        if (n < 5) continue;
        // "10,20: (1,2,3)" matches five numbers and gives colour 0x030201 with alpha -1; a sixth
        // number is the alpha.
        out.push_back({x, y, uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16, n == 6 ? a : -1});
    }
    return out;
}

std::vector<ReportedPixel> ReadReport(const std::string& path) {
    std::ifstream in(path);
    return ParseReport(in);
}

} // namespace quilltest
