#include "tools/quillbuild/player_checks.h"

#include "platform/base/utf.h"
#include "quillrun/app/pack/member_names.h"
#include "quillrun/app/pack/pack.h"
#include "quillrun/app/startup/extra_files.h"
#include "tests/support/writers/extra_file_writer.h"
#include "tools/quillbuild/common.h"

namespace quillbuild {

namespace {

// What the pack folder holds goes when the check ends, whichever way.
struct RemoveWhatWasWritten {
    ~RemoveWhatWasWritten() {
        quillrun::DeleteExtraFiles();
        quillrun::ThePack().RemoveExtractedFiles();
    }
};

std::string Shown(const std::u16string& name) { return plat::NameToUtf8(name); }

} // namespace

void CheckProgramAsThePlayer(const std::string& path) {
    const std::u16string program = plat::NameToUtf16(path);
    quillrun::FilePack& pack = quillrun::ThePack();
    const RemoveWhatWasWritten cleanup;
    if (!pack.ExtractPack(program)) {
        const int error = pack.ExtractError();
        std::string reason = "the player refuses the pack (error " + std::to_string(error) + ", " +
                             quillrun::PackErrorText(error) + ")";
        if (!pack.FailedMember().empty()) {
            reason += " at member \"" + Shown(pack.FailedMember()) + "\"";
            if (pack.FailedNameCheck() != quillrun::NameCheck::Ok)
                reason += std::string(": ") + quillrun::NameCheckText(pack.FailedNameCheck(), false);
        }
        Fail(reason);
    }
    const quilltest::ExtraFileBlockFields block = quilltest::ReadExtraFileBlock(ReadFile(path));
    quillrun::ExtraFileFailure failure;
    if (const int error = quillrun::WriteExtraFilesOf(program.c_str(), block.offset, block.count, &failure)) {
        std::string reason = "the player refuses the extra files (error " + std::to_string(error) + ")";
        if (!failure.name.empty()) {
            reason += " at extra file \"" + Shown(failure.name) + "\"";
            if (failure.check != quillrun::NameCheck::Ok)
                reason += std::string(": ") + quillrun::NameCheckText(failure.check, true);
        }
        Fail(reason);
    }
}

} // namespace quillbuild
