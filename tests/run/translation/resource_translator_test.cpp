#include <gtest/gtest.h>

#include <filesystem>

#include "platform/base/utf.h"
#include "quillrun/translation/resource_translator.h"
#include "tests/support/scratch_dir.h"

namespace {

using quillrun::CResourceTranslator;

TEST(ResourceTranslator, RegistrationsAreCountedAndBadFilesSkipped) {
    quilltest::ScratchDir dir;
    quilltest::WriteWholeFile(dir.File("quillrun.txt"), {'{', '}'});
    quilltest::WriteWholeFile(dir.File("empty.txt"), {});
    std::filesystem::create_directory(dir.File("folder.txt"));
    auto path = [&](const char* name) { return plat::Utf8ToUtf16(dir.File(name)); };
    int moduleA = 0, moduleB = 0;
    plat::ModuleHandle a = &moduleA, b = &moduleB;

    CResourceTranslator translator;
    translator.RemoveModule(a); // never registered: nothing happens
    EXPECT_EQ(translator.AddModule(b, path("missing.txt").c_str(), 0), 0);
    EXPECT_EQ(translator.AddModule(b, path("empty.txt").c_str(), 0), 0);
    EXPECT_EQ(translator.AddModule(b, path("folder.txt").c_str(), 0), 0);
    EXPECT_EQ(translator.AddModule(b, nullptr, 0), 0);
    EXPECT_EQ(translator.ModuleReferences(b), 0);

    EXPECT_EQ(translator.AddModule(a, path("quillrun.txt").c_str(), 0), 1);
    EXPECT_EQ(translator.AddModule(a, path("QUILLRUN.TXT").c_str(), 0), 1); // names in any case
    EXPECT_EQ(translator.ModuleReferences(a), 2);
    translator.RemoveModule(a);
    EXPECT_EQ(translator.ModuleReferences(a), 1);
    translator.RemoveModule(a);
    EXPECT_EQ(translator.ModuleReferences(a), 0);
    translator.RemoveModule(a);
    EXPECT_EQ(translator.ModuleReferences(a), 0);
}

} // namespace
