// Opening an application of about 50 MB (frames, packed chunks) beside zlib's
// uncompress of the same packed bodies alone, so that the ratio of the two
// shows in one run.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/base/utf.h"
#include "quillrun/app/base/global_store.h"
#include "quillrun/app/base/module_api.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/base/shell_services.h"
#include "tests/support/seam_log.h"
#include "quillrun/app/data/application.h"
#include "tests/support/object_stand_in.h"
#include "tests/support/writers/app_data_writer.h"

namespace {

using quilltest::BodyForm;
using quilltest::Bytes;

constexpr int kFrames = 200;
constexpr size_t kFrameBody = 200u << 10; // skipped by the open: only the frame list is kept
constexpr int kPackedChunks = 16;
constexpr size_t kUnpacked = 2u << 20;

// Bytes that pack about three to one: words from a small vocabulary.
Bytes Text(size_t n, uint32_t seed) {
    static const char* const words[] = {"frame ", "object ", "sprite ", "counter ", "layer ", "event ", "alpha ",
                                        "value ", "string ", "timer ", "sound ", "music "};
    Bytes out;
    out.reserve(n + 16);
    uint32_t x = seed * 2654435761u + 1;
    while (out.size() < n) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        for (const char* w = words[x % 12]; *w; ++w) out.push_back(static_cast<uint8_t>(*w));
        if ((x >> 8) % 7 == 0) out.push_back(static_cast<uint8_t>('0' + (x >> 12) % 10));
    }
    out.resize(n);
    return out;
}

struct BenchApp {
    std::string path;
    std::vector<Bytes> packed; // the zlib streams of the packed chunks
    BenchApp() {
        const char* base = std::getenv("TMPDIR");
        path = std::string(base && *base ? base : "/tmp") + "/quill_app_bench_" + std::to_string(getpid()) + ".qla";
        quilltest::AppDataWriter w;
        quilltest::AppHeaderFields header;
        header.frameCount = kFrames;
        header.flags2 = 0x4;
        w.AppHeader(header);
        w.Name(u"Bench");
        w.KeyFolder(u"C:\\Bench\\");
        w.FrameWindow();
        for (int i = 0; i < kPackedChunks; ++i) {
            const Bytes data = Text(kUnpacked, static_cast<uint32_t>(i));
            packed.push_back(quilltest::ZlibCompress(data));
            w.Chunk(0x223E, data, BodyForm::Compressed); // movement lists: read whole by the stand-in
        }
        const Bytes filler = Text(kFrameBody, 99);
        std::vector<uint32_t> palette(256, 0x808080);
        for (int i = 0; i < kFrames; ++i) {
            quilltest::FrameWriter f = w.NewFrame();
            f.Header({}, BodyForm::Enciphered);
            if (i == 0) f.Palette(palette, BodyForm::CompressedEnciphered);
            f.Chunk(0x3400, filler);
            f.End();
            w.Frame(f);
        }
        w.End();
        FILE* file = std::fopen(path.c_str(), "wb");
        if (!file || std::fwrite(w.bytes().data(), 1, w.bytes().size(), file) != w.bytes().size()) std::abort();
        std::fclose(file);
    }
    ~BenchApp() { std::remove(path.c_str()); }
};

const BenchApp& TheApp() {
    static BenchApp app;
    return app;
}

void OpenApplication_50MB(benchmark::State& state) {
    const BenchApp& bench = TheApp();
    const std::u16string path = plat::Utf8ToUtf16(bench.path);
    quillrun::InstallObjectStandIn();
    for (auto _ : state) {
        quillrun::SeamCalls().clear();
        quillrun::ApplicationRecord* app = quillrun::OpenApplication(path.c_str(), 0, nullptr, nullptr,
                                                                     quillrun::kTopLevelFrameWindowStyle, 4);
        if (!app) std::abort();
        quillrun::CloseApplication(app);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kPackedChunks * kUnpacked);
}

void ZlibUncompress_SameBodies(benchmark::State& state) {
    const BenchApp& bench = TheApp();
    std::vector<uint8_t> out(kUnpacked);
    for (auto _ : state) {
        for (const Bytes& stream : bench.packed) {
            uLongf n = static_cast<uLongf>(out.size());
            if (uncompress(out.data(), &n, stream.data(), static_cast<uLong>(stream.size())) != Z_OK) std::abort();
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kPackedChunks * kUnpacked);
}

BENCHMARK(OpenApplication_50MB)->Unit(benchmark::kMillisecond);
BENCHMARK(ZlibUncompress_SameBodies)->Unit(benchmark::kMillisecond);

} // namespace
