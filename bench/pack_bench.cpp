// Unpacking a file pack of 100,000 one-byte members into a new temporary
// folder, beside the same 100,000 files written with plain open / write /
// close into a new folder; and writing a program's one-byte extra files
// (6,553 and 65,535, the most a program's block counts) the same way. Each iteration times both, in alternation, by the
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
#include "quillrun/app/base/module_api.h"
#include "quillrun/app/pack/pack.h"
#include "quillrun/app/startup/extra_files.h"
#include "quillrun/app/writers/extra_file_writer.h"
#include "quillrun/app/writers/pack_writer.h"

namespace {

constexpr int kMembers = 100000;

std::string MemberName(int i) {
    std::string name = std::to_string(i);
    name.insert(0, 1, 'm');
    name.append(".dat");
    return name;
}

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
        quillwriters::PackContents contents;
        quillwriters::PackMember library;
        library.name = quillwriters::kLibraryMemberName;
        library.data = {1};
        contents.members.push_back(library);
        for (int i = 0; i < kMembers; ++i) {
            quillwriters::PackMember m;
            const std::string name = MemberName(i);
            m.name.assign(name.begin(), name.end());
            m.data = {static_cast<uint8_t>(i)};
            contents.members.push_back(std::move(m));
        }
        const quillwriters::Bytes bytes = quillwriters::AppendPack(quillwriters::SyntheticElfImage(), contents);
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
std::string WritePlain(int count = kMembers) {
    const std::string folder = plat::TempFolderPath() + "/plain-pack-bench";
    if (::mkdir(folder.c_str(), 0700) != 0) return {};
    const int library = ::open((folder + "/quillcore.so").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    const uint8_t one = 1;
    if (library < 0 || ::write(library, &one, 1) != 1) return {};
    ::close(library);
    for (int i = 0; i < count; ++i) {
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

// A program whose block holds `count` one-byte extra files, named as the
// plain writes name them (written once per count, removed at exit).
struct ExtraFileProgram {
    std::string file;
    std::u16string path;
    quillwriters::ExtraFileBlockFields block;
    explicit ExtraFileProgram(int count) : file(plat::TempFolderPath() + "/extra-bench-program-" + std::to_string(count)) {
        std::vector<quillwriters::ExtraFile> files;
        files.push_back({.name = u"quillcore.so", .data = {1}});
        for (int i = 0; i + 1 < count; ++i) {
            const std::string name = MemberName(i);
            files.push_back({.name = std::u16string(name.begin(), name.end()), .data = {static_cast<uint8_t>(i)}});
        }
        const quillwriters::Bytes bytes = quillwriters::AppendExtraFiles(quillwriters::SyntheticElfImageWithExtraBlock(), files);
        block = quillwriters::ReadExtraFileBlock(bytes);
        std::ofstream(file, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(bytes.data()),
                                                                      static_cast<std::streamsize>(bytes.size()));
        path = plat::Utf8ToUtf16(file);
    }
    ~ExtraFileProgram() { std::filesystem::remove(file); }
};

// Writes the program's extra files into a new temporary folder of their own,
// as a run without a pack does: 0 or the error.
int WriteExtraFiles(const ExtraFileProgram& program) {
    return quillrun::WriteExtraFilesOf(program.path.c_str(), program.block.offset, program.block.count, nullptr);
}

// Deletes the written files and their folder.
void RemoveExtraFiles() {
    const std::string folder = plat::Utf16ToUtf8(quillrun::ThePack().TempFolder());
    quillrun::DeleteExtraFiles();
    quillrun::ThePack().RemoveExtractedFiles(); // forgets the folder's names
    std::filesystem::remove_all(folder);
    quillrun::ThePack().folderForApplicationFile = false;
}

void WriteSmallExtraFiles(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const ExtraFileProgram program(count);
    quillrun::ThePack().RemoveExtractedFiles();
    {
        const bool written = WriteExtraFiles(program) == 0;
        const std::string folder = plat::Utf16ToUtf8(quillrun::ThePack().TempFolder());
        const bool same = written && quillrun::Services().extraFiles.count == count &&
                          ReadAll(folder + "/" + MemberName(count - 2)) == std::vector<uint8_t>{static_cast<uint8_t>(count - 2)};
        RemoveExtraFiles();
        const std::string plain = WritePlain(count - 1);
        std::filesystem::remove_all(plain);
        if (!quillbench::Agree(state, same && !plain.empty(), "the written extra files differ")) return;
    }
    double seconds[2] = {0, 0};
    bool extraFirst = true;
    for (auto _ : state) {
        for (int side = 0; side < 2; ++side) {
            const bool extra = (side == 0) == extraFirst;
            std::string plain;
            const double start = quillbench::ThreadSeconds();
            int error = 0;
            if (extra) error = WriteExtraFiles(program);
            else plain = WritePlain(count - 1);
            benchmark::DoNotOptimize(error);
            seconds[extra ? 0 : 1] += quillbench::ThreadSeconds() - start;
            if (extra) RemoveExtraFiles();
            else std::filesystem::remove_all(plain);
        }
        extraFirst = !extraFirst;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["extra_ms"] = 1000 * seconds[0] / n;
    state.counters["plain_ms"] = 1000 * seconds[1] / n;
    state.counters["per_file_us"] = 1e6 * seconds[0] / n / count;
    state.counters["ratio"] = seconds[1] > 0 ? seconds[0] / seconds[1] : 0;
}

BENCHMARK(WriteSmallExtraFiles)
    ->Name("pack/extra_files_small")
    ->Arg(6553)
    ->Arg(65535)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

} // namespace
