// Pixel reports of the committed picture fixtures (tests/data): one line per
// pixel, "x,y: (r,g,b)" or "x,y: (r,g,b,a)", '#' lines ignored.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace quilltest {

struct ReportedPixel {
    int32_t x, y;
    uint32_t colour; // 0x00BBGGRR
    int alpha;       // -1 without an alpha channel
};

std::vector<ReportedPixel> ParseReport(std::istream& in);
std::vector<ReportedPixel> ReadReport(const std::string& path);

} // namespace quilltest
