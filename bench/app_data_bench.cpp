// Opening an application of about 50 MB (frames, packed chunks) beside zlib's
// uncompress of the same packed bodies alone. Before timing, the bytes the
// open inflates are checked equal to zlib's; then each iteration times both,
// in alternation, by the thread's processor time, and "ratio" is the open's
// time over zlib's.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "platform/base/utf.h"
#include "quillcore/core/streams/files.h"
#include "quillrun/app/base/error_messages.h"
#include "quillrun/app/base/global_store.h"
#include "quillrun/app/base/module_api.h"
#include "quillrun/app/base/object_services.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/base/shell_services.h"
#include "tests/support/seam_log.h"
#include "quillrun/app/data/application.h"
#include "quillrun/app/data/chunk_reader.h"
#include "tests/support/object_stand_in.h"
#include "quillrun/app/writers/app_data_writer.h"

namespace {

using quillwriters::BodyForm;
using quillwriters::Bytes;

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
        quillwriters::AppDataWriter w;
        quillwriters::AppHeaderFields header;
        header.frameCount = kFrames;
        header.flags2 = 0x4;
        w.AppHeader(header);
        w.Name(u"Bench");
        w.KeyFolder(u"C:\\Bench\\");
        w.FrameWindow();
        for (int i = 0; i < kPackedChunks; ++i) {
            const Bytes data = Text(kUnpacked, static_cast<uint32_t>(i));
            packed.push_back(quillwriters::ZlibCompress(data));
            w.Chunk(0x223E, data, BodyForm::Compressed); // movement lists: read whole by the stand-in
        }
        const Bytes filler = Text(kFrameBody, 99);
        std::vector<uint32_t> palette(256, 0x808080);
        for (int i = 0; i < kFrames; ++i) {
            quillwriters::FrameWriter f = w.NewFrame();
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

// The bodies the open inflates, kept by the check's movement-list reader.
std::vector<Bytes>& KeptBodies() {
    static std::vector<Bytes> bodies;
    return bodies;
}

// The stand-in's reader of the movement lists, keeping what it read.
int KeepMovementLists(uint32_t bodyPosition, uint16_t flags, uint32_t bodySize) {
    quillrun::ApplicationRecord* app = quillrun::CurrentApplication();
    if (!app || app->file < 0) return 0;
    if (File_Seek(app->file, static_cast<int32_t>(bodyPosition)) != bodyPosition) return quillrun::kErrorFile;
    const quillrun::ChunkKeyBuffer* key = app->chunkKey && app->chunkKey->length ? app->chunkKey : nullptr;
    uint8_t* list = nullptr;
    uint32_t size = 0;
    const int code = quillrun::ReadChunkAlloc(app->file, quillrun::ChunkHeader{0x223E, flags, bodySize}, &list, key, &size);
    if (code == 0) KeptBodies().emplace_back(list, list + size);
    std::free(list);
    return code;
}

quillrun::ApplicationRecord* Open(const std::u16string& path) {
    return quillrun::OpenApplication(path.c_str(), 0, nullptr, nullptr, quillrun::kTopLevelFrameWindowStyle, 4);
}

bool Uncompress(const BenchApp& bench, std::vector<uint8_t>& out, std::vector<Bytes>* kept) {
    for (const Bytes& stream : bench.packed) {
        uLongf n = static_cast<uLongf>(out.size());
        if (uncompress(out.data(), &n, stream.data(), static_cast<uLong>(stream.size())) != Z_OK) return false;
        if (kept) kept->emplace_back(out.begin(), out.begin() + static_cast<ptrdiff_t>(n));
        benchmark::DoNotOptimize(out.data());
    }
    return true;
}

// The open and zlib alone in alternation, each timed by the thread's
// processor time; the open's bodies first checked equal to zlib's.
void OpenApplication_50MB(benchmark::State& state) {
    const BenchApp& bench = TheApp();
    const std::u16string path = plat::Utf8ToUtf16(bench.path);
    quillrun::InstallObjectStandIn();
    std::vector<uint8_t> out(kUnpacked);
    {
        KeptBodies().clear();
        quillrun::Objects().LoadMovementModules = KeepMovementLists;
        quillrun::ApplicationRecord* app = Open(path);
        quillrun::InstallObjectStandIn();
        if (!quillbench::Agree(state, app != nullptr, "the open failed")) return;
        quillrun::CloseApplication(app);
        std::vector<Bytes> zlib;
        if (!quillbench::Agree(state, Uncompress(bench, out, &zlib), "zlib failed")) return;
        if (!quillbench::Agree(state, KeptBodies() == zlib, "the open's inflated bodies differ from zlib's"))
            return;
        KeptBodies().clear();
    }
    double open = 0, zlib = 0;
    bool openFirst = true; // the two take turns at going first
    for (auto _ : state) {
        for (int side = 0; side < 2; ++side) {
            const double start = quillbench::ThreadSeconds();
            if ((side == 0) == openFirst) {
                quillrun::SeamCalls().clear();
                quillrun::ApplicationRecord* app = Open(path);
                if (!app) std::abort();
                quillrun::CloseApplication(app);
                open += quillbench::ThreadSeconds() - start;
            } else {
                if (!Uncompress(bench, out, nullptr)) std::abort();
                zlib += quillbench::ThreadSeconds() - start;
            }
        }
        openFirst = !openFirst;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["open_ms"] = 1000 * open / n;
    state.counters["zlib_ms"] = 1000 * zlib / n;
    state.counters["ratio"] = zlib > 0 ? open / zlib : 0;
}

BENCHMARK(OpenApplication_50MB)->Name("app/open_vs_zlib")->Unit(benchmark::kMillisecond);

} // namespace
