// File input and expansion through the library, each beside the plain system
// or coder call doing the same work, so that the ratio shows in one run.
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

void ReadFile_Library(benchmark::State& state) {
    const std::string& path = TheFile().path;
    std::vector<uint8_t> piece(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        CInputBufFile in;
        if (in.OpenA(path.c_str())) std::abort();
        while (in.Read(piece.data(), static_cast<uint32_t>(piece.size())) == QERR_OK) {
        }
        benchmark::DoNotOptimize(piece.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

void ReadFile_PlainRead(benchmark::State& state) {
    const std::string& path = TheFile().path;
    std::vector<uint8_t> piece(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        int fd = open(path.c_str(), O_RDONLY);
        if (fd < 0) std::abort();
        while (read(fd, piece.data(), piece.size()) > 0) {
        }
        close(fd);
        benchmark::DoNotOptimize(piece.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

BENCHMARK(ReadFile_Library)->Arg(4096)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadFile_PlainRead)->Arg(4096)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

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

void Inflate_Library(benchmark::State& state) {
    const Packed& p = ThePacked();
    std::vector<uint8_t> out(p.plain.size());
    for (auto _ : state) {
        CInputMemFile in;
        in.Open(p.packed.data(), static_cast<uint32_t>(p.packed.size()));
        COutputMemFile sink;
        sink.SetBuffer(out.data(), static_cast<uint32_t>(out.size()));
        if (Inflate_StreamToStream(&sink, &in, -1) != QERR_OK) std::abort();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * p.plain.size()));
}

void Inflate_ZlibUncompress(benchmark::State& state) {
    const Packed& p = ThePacked();
    std::vector<uint8_t> out(p.plain.size());
    for (auto _ : state) {
        uLongf size = out.size();
        if (uncompress(out.data(), &size, p.packed.data(), p.packed.size()) != Z_OK) std::abort();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * p.plain.size()));
}

BENCHMARK(Inflate_Library)->Unit(benchmark::kMillisecond);
BENCHMARK(Inflate_ZlibUncompress)->Unit(benchmark::kMillisecond);

} // namespace
