// Unpacking a file pack of 100,000 one-byte members into a new temporary
// folder, beside the same 100,000 files written with plain open / write /
// close into a new folder. Each iteration times both, in alternation, by the
// thread's processor time (the file system's work in the kernel included);
// removing the files afterwards is not timed. "ratio" is the unpack's time
// over the plain writes'; the goal is a small constant (one zlib stream and a
// few reads of the program file per member), whatever the member count.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "platform/base/folders.h"
#include "platform/base/utf.h"
#include "quillrun/app/pack/pack.h"
#include "tests/support/writers/pack_writer.h"

namespace {

constexpr int kMembers = 100000;

std::string MemberName(int i) { return "m" + std::to_string(i) + ".dat"; }

std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The program file with its pack, written once (removed at exit).
struct PackedProgram {
    std::string file = plat::TempFolderPath() + "/pack-bench-program";
    std::u16string path;
    ~PackedProgram() { std::filesystem::remove(file); }
    PackedProgram() {
        quilltest::PackContents contents;
        quilltest::PackMember library;
        library.name = quilltest::kLibraryMemberName;
        library.data = {1};
        contents.members.push_back(library);
        for (int i = 0; i < kMembers; ++i) {
            quilltest::PackMember m;
            const std::string name = MemberName(i);
            m.name.assign(name.begin(), name.end());
            m.data = {static_cast<uint8_t>(i)};
            contents.members.push_back(std::move(m));
        }
        const quilltest::Bytes bytes = quilltest::AppendPack(quilltest::SyntheticElfImage(), contents);
        std::ofstream(file, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(bytes.data()),
                                                                      static_cast<std::streamsize>(bytes.size()));
        path = plat::Utf8ToUtf16(file);
    }
};

const PackedProgram& Program() {
    static PackedProgram program;
    return program;
}

// The same files, one byte each, in a new folder: its path, or empty.
std::string WritePlain() {
    const std::string folder = plat::TempFolderPath() + "/plain-pack-bench";
    if (::mkdir(folder.c_str(), 0700) != 0) return {};
    const int library = ::open((folder + "/quillcore.so").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    const uint8_t one = 1;
    if (library < 0 || ::write(library, &one, 1) != 1) return {};
    ::close(library);
    for (int i = 0; i < kMembers; ++i) {
        const int fd = ::open((folder + "/" + MemberName(i)).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        const auto byte = static_cast<uint8_t>(i);
        if (fd < 0 || ::write(fd, &byte, 1) != 1) return {};
        ::close(fd);
    }
    return folder;
}

void UnpackSmallMembers(benchmark::State& state) {
    const PackedProgram& program = Program();
    // Both sides write the same files.
    {
        quillrun::FilePack pack;
        const bool unpacked = pack.ExtractPack(program.path) == 1;
        const std::string folder = plat::Utf16ToUtf8(pack.TempFolder());
        const bool same = unpacked && pack.ExtractedFiles().size() == kMembers + 1u &&
                          ReadAll(folder + "/" + MemberName(kMembers - 1)) ==
                              std::vector<uint8_t>{static_cast<uint8_t>(kMembers - 1)};
        pack.RemoveExtractedFiles();
        const std::string plain = WritePlain();
        std::filesystem::remove_all(plain);
        if (!quillbench::Agree(state, same && !plain.empty(), "the unpacked files differ")) return;
    }
    double seconds[2] = {0, 0};
    bool unpackFirst = true;
    for (auto _ : state) {
        for (int side = 0; side < 2; ++side) {
            const bool unpack = (side == 0) == unpackFirst;
            quillrun::FilePack pack;
            std::string plain;
            const double start = quillbench::ThreadSeconds();
            int extracted = 0;
            if (unpack) extracted = pack.ExtractPack(program.path);
            else plain = WritePlain();
            benchmark::DoNotOptimize(extracted);
            seconds[unpack ? 0 : 1] += quillbench::ThreadSeconds() - start;
            if (unpack) pack.RemoveExtractedFiles();
            else std::filesystem::remove_all(plain);
        }
        unpackFirst = !unpackFirst;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["unpack_ms"] = 1000 * seconds[0] / n;
    state.counters["plain_ms"] = 1000 * seconds[1] / n;
    state.counters["ratio"] = seconds[1] > 0 ? seconds[0] / seconds[1] : 0;
}

BENCHMARK(UnpackSmallMembers)->Name("pack/unpack_100000_small_members")->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
