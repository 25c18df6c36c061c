// The transition host's tests: a transition object made in the test itself
// (ScriptedTransition), the stand-in transition modules copied into the
// player's temporary folder under the names a test lists, their call log,
// and transition definition blocks.
#pragma once

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/base/time.h"
#include "platform/base/utf.h"
#include "quillrun/app/base/transition_api.h"
#include "quillrun/app/pack/pack.h"
#include "quillrun/app/run/transitions.h"
#include "tests/run/module_log.h"
#include "tests/support/scratch_dir.h"
#include "quillrun/app/writers/transition_writer.h"

namespace quilltest {

// A transition object of the test: it counts its calls and completes when
// told to.
class ScriptedTransition final : public quillrun::CTransition {
public:
    struct Calls {
        int starts = 0, steps = 0, ends = 0, deletes = 0;
        bool completed = false;
    };
    explicit ScriptedTransition(Calls* calls) : calls_(calls) {}
    void Delete() override {
        ++calls_->deletes;
        delete this;
    }
    int32_t GetVersion() override { return 2; }
    int32_t GetName(char16_t*, int32_t) override { return 0; }
    uint32_t GetID() override { return 0; }
    uint32_t GetMode() override { return 3; }
    int32_t GetParams(void*) override { return 0; }
    plat::WindowHandle CreateSetupDialog(plat::WindowHandle, intptr_t) override { return nullptr; }
    int32_t EndSetup(int32_t) override { return 1; }
    int32_t Start(int32_t) override {
        ++calls_->starts;
        return 1;
    }
    int32_t Step(cSurfaceHandle*, cSurfaceHandle*, cSurfaceHandle*, uint32_t, quillrun::TransitionRect** list) override {
        if (list) *list = nullptr;
        ++calls_->steps;
        return 1;
    }
    void End() override { ++calls_->ends; }
    int32_t IsCompleted() override { return calls_->completed; }
    uint32_t GetElapsed() override { return 0; }
    void SetElapsed(uint32_t) override {}
    int32_t CanStepDirect(int32_t, int32_t) override { return 0; }
    int32_t StepDirect(cSurfaceHandle*, int32_t, int32_t, cSurfaceHandle*, cSurfaceHandle*, uint32_t,
                       quillrun::TransitionRect** list, int32_t, uint32_t, uintptr_t, uint32_t) override {
        if (list) *list = nullptr;
        ++calls_->steps;
        return 1;
    }

private:
    Calls* calls_;
};

// The built stand-in of a variant: wipe, older, direct, nocreate.
inline std::string StandInTransition(const std::string& variant) {
    return std::string(QUILL_TEST_TRANSITION_DIR) + "/" + variant + ".dll";
}

// The player's temporary folder for a test, holding stand-ins under the names
// the test gives; the cache of loaded modules is emptied at the end.
class TransitionFolder {
public:
    TransitionFolder() {
        saved_ = quillrun::ThePack().TempFolder();
        std::filesystem::create_directories(Folder());
        quillrun::ThePack().SetTempFolder(plat::Utf8ToUtf16(Folder()));
    }
    ~TransitionFolder() {
        quillrun::FreeTransitionModules();
        quillrun::ThePack().SetTempFolder(saved_);
    }
    TransitionFolder(const TransitionFolder&) = delete;
    TransitionFolder& operator=(const TransitionFolder&) = delete;

    std::string Folder() const { return outer_.File("temp"); }
    std::string OuterFolder() const { return outer_.path(); }
    void Install(const std::string& variant, const std::string& name) const {
        std::filesystem::copy_file(StandInTransition(variant), Folder() + "/" + name,
                                   std::filesystem::copy_options::overwrite_existing);
    }

private:
    ScratchDir outer_;
    std::u16string saved_;
};

// Hands the platform's clock (the fake one in tests) to every loaded stand-in
// and sets whether their steps report rectangle lists.
inline void TuneLoadedStandIns(bool answerLists) {
    auto* cache = static_cast<quillrun::TransitionModuleRecord*>(quillrun::Services().transitionModules);
    for (int32_t i = 0; i < quillrun::Services().transitionModuleCount; ++i) {
        using SetClock = void (*)(uint32_t (*)());
        using AnswerLists = void (*)(int32_t);
        if (auto set = reinterpret_cast<SetClock>(dlsym(cache[i].instance, "StandInTransitionSetClock")))
            set(plat::NowMs);
        if (auto answer = reinterpret_cast<AnswerLists>(dlsym(cache[i].instance, "StandInTransitionAnswerLists")))
            answer(answerLists ? 1 : 0);
    }
}

} // namespace quilltest
