// File input and expansion through the library, each beside the plain system
// or coder call doing the same work. Before timing, both sides' bytes are
// checked equal; then each iteration times both, in alternation, by the
// thread's processor time, and "ratio" is the library's time over the plain
// call's.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "quillcore/core/quillcore.h"

namespace {

constexpr size_t kFileSize = 64u << 20;
constexpr size_t kPlainSize = 32u << 20;

uint32_t Next(uint32_t& x) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

// A 64 MiB file of varied bytes in the temporary folder, made once and removed
// at exit.
struct BigFile {
    std::string path;
    BigFile() {
        const char* base = std::getenv("TMPDIR");
        path = std::string(base && *base ? base : "/tmp") + "/quill_bench_" + std::to_string(getpid()) + ".bin";
        std::vector<uint8_t> bytes(kFileSize);
        uint32_t x = 2463534242u;
        for (size_t i = 0; i < bytes.size(); i += 4) {
            uint32_t v = Next(x);
            std::memcpy(&bytes[i], &v, 4);
        }
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
        std::fclose(f);
    }
    ~BigFile() { std::remove(path.c_str()); }
};

const BigFile& TheFile() {
    static BigFile file;
    return file;
}

// Reads the file in pieces of the vector's size through the library; the
// bytes appended to `kept` when given.
void ReadLibrary(const std::string& path, std::vector<uint8_t>& piece, std::vector<uint8_t>* kept) {
    CInputBufFile in;
    if (in.OpenA(path.c_str())) std::abort();
    uint32_t count = 0;
    while (in.ReadCount(piece.data(), static_cast<uint32_t>(piece.size()), &count) == QERR_OK || count) {
        if (kept) kept->insert(kept->end(), piece.begin(), piece.begin() + count);
        if (count < piece.size()) break;
    }
    benchmark::DoNotOptimize(piece.data());
}

void ReadPlain(const std::string& path, std::vector<uint8_t>& piece, std::vector<uint8_t>* kept) {
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) std::abort();
    ssize_t n;
    while ((n = read(fd, piece.data(), piece.size())) > 0)
        if (kept) kept->insert(kept->end(), piece.begin(), piece.begin() + n);
    close(fd);
    benchmark::DoNotOptimize(piece.data());
}

// Two sides in alternation, each timed by the thread's processor time, the
// first going first on every other iteration.
template <class Ours, class Theirs>
void Alternate(benchmark::State& state, Ours ours, Theirs theirs, const char* oursName, const char* theirsName) {
    double seconds[2] = {0, 0};
    bool oursFirst = true;
    for (auto _ : state) {
        for (int side = 0; side < 2; ++side) {
            const bool isOurs = (side == 0) == oursFirst;
            const double start = quillbench::ThreadSeconds();
            if (isOurs) ours();
            else theirs();
            seconds[isOurs ? 0 : 1] += quillbench::ThreadSeconds() - start;
        }
        oursFirst = !oursFirst;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters[std::string(oursName) + "_ms"] = 1000 * seconds[0] / n;
    state.counters[std::string(theirsName) + "_ms"] = 1000 * seconds[1] / n;
    state.counters["ratio"] = seconds[1] > 0 ? seconds[0] / seconds[1] : 0;
}

void ReadFile(benchmark::State& state) {
    const std::string& path = TheFile().path;
    std::vector<uint8_t> piece(static_cast<size_t>(state.range(0)));
    std::vector<uint8_t> ours, theirs;
    ReadLibrary(path, piece, &ours);
    ReadPlain(path, piece, &theirs);
    if (!quillbench::Agree(state, ours.size() == kFileSize && ours == theirs, "the bytes read differ")) return;
    ours = {};
    theirs = {};
    Alternate(state, [&] { ReadLibrary(path, piece, nullptr); }, [&] { ReadPlain(path, piece, nullptr); }, "library",
              "read");
}

BENCHMARK(ReadFile)->Name("streams/read_file")->Arg(4096)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

// 32 MiB of text-like data (words of a small vocabulary in a varied order)
// and its zlib stream.
struct Packed {
    std::vector<uint8_t> plain;
    std::vector<uint8_t> packed;
    Packed() {
        static const char* kWords[] = {"frame ", "sprite ", "object ", "event ", "sound ", "the ", "a ",
                                       "quill ", "layer ", "movement ", "12 ", "ink ", "\n", "value "};
        uint32_t x = 88172645u;
        while (plain.size() < kPlainSize) {
            const char* w = kWords[Next(x) % (sizeof kWords / sizeof kWords[0])];
            plain.insert(plain.end(), w, w + std::strlen(w));
        }
        plain.resize(kPlainSize);
        uLongf size = compressBound(plain.size());
        packed.resize(size);
        if (compress2(packed.data(), &size, plain.data(), plain.size(), 6) != Z_OK) std::abort();
        packed.resize(size);
    }
};

const Packed& ThePacked() {
    static Packed p;
    return p;
}

void InflateLibrary(const Packed& p, std::vector<uint8_t>& out) {
    CInputMemFile in;
    in.Open(p.packed.data(), static_cast<uint32_t>(p.packed.size()));
    COutputMemFile sink;
    sink.SetBuffer(out.data(), static_cast<uint32_t>(out.size()));
    if (Inflate_StreamToStream(&sink, &in, -1) != QERR_OK) std::abort();
    benchmark::DoNotOptimize(out.data());
}

void InflateZlib(const Packed& p, std::vector<uint8_t>& out) {
    uLongf size = out.size();
    if (uncompress(out.data(), &size, p.packed.data(), p.packed.size()) != Z_OK || size != out.size()) std::abort();
    benchmark::DoNotOptimize(out.data());
}

void Inflate(benchmark::State& state) {
    const Packed& p = ThePacked();
    std::vector<uint8_t> ours(p.plain.size()), theirs(p.plain.size());
    InflateLibrary(p, ours);
    InflateZlib(p, theirs);
    if (!quillbench::Agree(state, ours == p.plain && theirs == p.plain, "the inflated bytes differ")) return;
    Alternate(state, [&] { InflateLibrary(p, ours); }, [&] { InflateZlib(p, theirs); }, "library", "zlib");
}

BENCHMARK(Inflate)->Name("streams/inflate")->Unit(benchmark::kMillisecond);

} // namespace
