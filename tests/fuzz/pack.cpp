// The file pack read from a program as the player reads its own: a fresh
// pack folder in the system's folder for temporary files, every member written
// into it, then removed at exit. Whatever the pack says, nothing is written
// outside the pack folder and nothing is left behind.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/base/time.h"
#include "platform/base/utf.h"
#include "quillrun/app/pack/pack.h"
#include "tests/fuzz/fuzz_support.h"
#include "quillrun/app/writers/pack_writer.h"

namespace fs = std::filesystem;

namespace quillfuzz {

namespace {

quillwriters::PackMember Member(std::u16string name, Bytes data) {
    quillwriters::PackMember m;
    m.name = std::move(name);
    m.data = std::move(data);
    return m;
}

// The scratch folders of the run: the program's, and the temporary root with
// the system's folder for temporary files two levels down in it, so that a
// member that climbed out of the pack folder would still be found.
struct Folders {
    fs::path root;
    fs::path program;
    fs::path tempRoot;
};

Folders& TheFolders() {
    static Folders folders;
    return folders;
}

} // namespace

// The input is the pack, placed right after a small program image.
std::vector<Seed> Seeds() {
    std::vector<Seed> seeds;
    Bytes pattern;
    for (int i = 0; i < 700; ++i) pattern.push_back(static_cast<uint8_t>(i * 13));
    quillwriters::PackContents plain;
    plain.members.push_back(Member(u"quillcore.so", pattern));
    plain.members.push_back(Member(u"Sub\\Deeper\\x.dll", {1, 2, 3}));
    plain.members.push_back(Member(u"ext.qlx", pattern));
    plain.appData = Bytes{'P', 'A', 'M', 'U', 0, 0};
    seeds.push_back({"members", quillwriters::BuildPack(plain)});
    quillwriters::PackContents one;
    one.members.push_back(Member(u"quillcore.so", {0x7F, 'E', 'L', 'F'}));
    one.runOptions = 1;
    seeds.push_back({"library-only", quillwriters::BuildPack(one)});
    quillwriters::PackContents hostile;
    hostile.members.push_back(Member(u"a.mvx", {9}));
    hostile.members.push_back(Member(quillwriters::HostileMemberNames().front(), {8}));
    seeds.push_back({"hostile-name", quillwriters::BuildPack(hostile)});
    return seeds;
}

plat::FakeClock& Clock() {
    static plat::FakeClock clock; // removal retries do not wait, and are seen
    return clock;
}

void Setup() {
    static plat::ScopedClock useClock(&Clock());
    Folders& f = TheFolders();
    char pattern[] = "/tmp/quill-fuzz-pack-XXXXXX";
    if (!mkdtemp(pattern)) Fail("scratch folder", __FILE__, __LINE__);
    f.root = pattern;
    f.program = f.root / "program";
    f.tempRoot = f.root / "temp";
    fs::create_directories(f.program);
    fs::create_directories(f.tempRoot / "a" / "b");
    setenv("TMPDIR", (f.tempRoot / "a" / "b").c_str(), 1);
    std::atexit([] { fs::remove_all(TheFolders().root); });
}

} // namespace quillfuzz

namespace {

// Everything under the temporary root but its two folders.
std::vector<fs::path> Written() {
    const quillfuzz::Folders& f = quillfuzz::TheFolders();
    std::vector<fs::path> found;
    for (const auto& e : fs::recursive_directory_iterator(f.tempRoot))
        if (e.path() != f.tempRoot / "a" && e.path() != f.tempRoot / "a" / "b") found.push_back(e.path());
    return found;
}

bool Inside(const fs::path& path, const fs::path& folder) {
    const std::string p = path.lexically_normal().string(), d = folder.lexically_normal().string();
    return p.size() > d.size() && p.compare(0, d.size(), d) == 0 && p[d.size()] == '/';
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const quillfuzz::Folders& f = quillfuzz::TheFolders();
    const fs::path program = f.program / "quillrun";
    {
        quillfuzz::Bytes file = quillwriters::SyntheticElfImage();
        file.insert(file.end(), data, data + size);
        std::ofstream out(program, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
        if (!out) quillfuzz::Fail("program file", __FILE__, __LINE__);
    }
    quillrun::FilePack pack;
    const int extracted = pack.ExtractPack(plat::Utf8ToUtf16(program.string()));
    std::string folderName = plat::Utf16ToUtf8(pack.PackFolder());
    while (!folderName.empty() && (folderName.back() == '/' || folderName.back() == '\\')) folderName.pop_back();
    const fs::path folder = folderName;
    FUZZ_CHECK(extracted == 1 || pack.ExtractError() != 0);
    for (const fs::path& p : Written()) {
        const bool ok = !folderName.empty() && (p.lexically_normal() == folder.lexically_normal() || Inside(p, folder));
        if (!ok) std::fprintf(stderr, "written outside the pack folder %s: %s\n", folder.c_str(), p.c_str());
        FUZZ_CHECK(ok);
    }
    quillfuzz::Clock().ClearSleeps();
    pack.RemoveExtractedFiles();
    // Nothing holds the files of a pack folder: they go at the first try.
    FUZZ_CHECK(quillfuzz::Clock().Sleeps().empty());
    const std::vector<fs::path> left = Written();
    for (const fs::path& p : left) std::fprintf(stderr, "left behind: %s\n", p.c_str());
    FUZZ_CHECK(left.empty());
    return 0;
}
