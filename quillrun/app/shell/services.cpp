/*
 * Fills the runtime services record with the routines modules call back into, and carries out the
 * requests that come through its numbered entry, RuntimeCallFunction. SetRuntimeServiceRoutines
 * has to run before a module uses the record. After that, a call either works on the application's
 * own records or goes on to a routine looked up in the Objects() or Events() tables. A table entry
 * that is null at the time of the call gives a 0 or null answer or is passed over, so callers need
 * no check of their own.
 */
#include "quillrun/app/shell/services.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/base/text.h"
#include "quillcore/core/surfaces/effects.h"
#include "quillrun/app/base/event_services.h"
#include "quillrun/app/base/global_store.h"
#include "quillrun/app/base/module_api.h"
#include "quillrun/app/base/object_services.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/base/shell_services.h"
#include "quillrun/app/data/effects.h"
#include "quillrun/app/run/modal_services.h"
#include "quillrun/app/shell/shell.h"

namespace quillrun {

namespace {

// The record of the module loaded with the handle. A null handle is no
// module (an empty slot holds null).
ExtensionModuleRecord* FindModule(ApplicationRecord* app, void* moduleInstance) {
    // The count and the array are checked together, so an application without modules gives null
    // before the array is touched.
    if (!moduleInstance || !app || app->extensionCount <= 0 || !app->extensionModules) return nullptr;
    ExtensionModuleRecord* modules = ExtensionModules(app);
    for (int32_t i = 0; i < app->extensionCount; ++i)
        if (modules[i].instance == moduleInstance) return &modules[i];
    return nullptr;
}

extern "C" intptr_t PasteSurfaceToBackgroundService(intptr_t a1, intptr_t a2, intptr_t a3, intptr_t a4, intptr_t a5,
                                                     intptr_t a6, intptr_t a7) {
    // The table is read at each call, so a routine stored or replaced after start-up is still
    // found.
    auto paste = Objects().PasteSurfaceToBackground;
    return paste ? paste(a1, a2, a3, a4, a5, a6, a7) : 0;
}

// Code 116: the picture file into the image with the options record.
intptr_t LoadImageFile(intptr_t image, const char16_t* fileName, intptr_t options) {
    auto load = Objects().LoadImageFileIntoObject;
    return load ? load(reinterpret_cast<void*>(image), fileName, reinterpret_cast<const void*>(options)) : 0;
}

} // namespace

void SetRuntimeServiceRoutines() {
    RuntimeServices& s = Services();
    s.getModuleUserWord = ServiceGetModuleUserWord;
    s.setModuleUserWord = ServiceSetModuleUserWord;
    s.addModelessDialog = ServiceAddModelessDialog;
    s.removeModelessDialog = ServiceRemoveModelessDialog;
    s.pasteSurfaceToBackground = PasteSurfaceToBackgroundService;
    s.getFilePathA = ServiceGetFilePathA;
    s.releaseFilePathA = ServiceReleaseFilePathA;
    s.openFileA = ServiceOpenFileA;
    s.closeFile = ServiceCloseFile;
    s.getVersion = ServiceGetVersion;
    s.callFunction = RuntimeCallFunction;
    s.getFilePathW = ServiceGetFilePathW;
    s.releaseFilePathW = ServiceReleaseFilePathW;
    s.openFileW = ServiceOpenFileW;
}

extern "C" {

intptr_t ServiceGetModuleUserWord(ApplicationRecord* app, void* moduleInstance) {
    ExtensionModuleRecord* module = FindModule(app, moduleInstance);
    return module ? module->userWord : 0;
}

// Answers the word that was there before, so a module can put it back later. A 0 may also mean
// that the handle matched no module and nothing was stored.
intptr_t ServiceSetModuleUserWord(ApplicationRecord* app, void* moduleInstance, intptr_t value) {
    ExtensionModuleRecord* module = FindModule(app, moduleInstance);
    if (!module) return 0;
    const intptr_t previous = module->userWord;
    module->userWord = value;
    return previous;
}

intptr_t ServiceAddModelessDialog(plat::WindowHandle dialog) { return AddModelessDialog(dialog); }

intptr_t ServiceRemoveModelessDialog(plat::WindowHandle dialog) {
    RemoveModelessDialog(dialog);
    return 0;
}

uint32_t ServiceGetVersion() { return kRuntimeVersion; }

// The meaning of a, b and c depends on the code: each may be a number or a pointer cast to a word.
// An unknown code answers 0, which some known codes also give as a normal result.
intptr_t RuntimeCallFunction(RuntimeServices*, int32_t code, intptr_t a, intptr_t b, intptr_t c) {
    switch (code) {
    case 19:
        LayoutChildWindows();
        FitWindowToFrame();
        return 1;
    case 24:
        // Either pointer may be null; one that is given must have room for two 32-bit integers.
        if (a) {
            auto* pair = reinterpret_cast<int32_t*>(a);
            pair[0] = 291;
            pair[1] = 0;
        }
        if (b) {
            auto* pair = reinterpret_cast<int32_t*>(b);
            pair[0] = 0;
            pair[1] = 0;
        }
        return 1;
    case 100:
        return reinterpret_cast<intptr_t>(std::malloc(static_cast<size_t>(a)));
    case 101:
        return reinterpret_cast<intptr_t>(std::calloc(static_cast<size_t>(a), 1));
    case 102:
        // A null answer means the block is still the module's; a resize to 0
        // bytes keeps a block of one byte rather than freeing it.
        return reinterpret_cast<intptr_t>(
            std::realloc(reinterpret_cast<void*>(a), b ? static_cast<size_t>(b) : size_t{1}));
    case 103:
        // Takes back blocks from codes 100 to 102 and the text of code 117, which all come from
        // the C heap. A null pointer does nothing.
        std::free(reinterpret_cast<void*>(a));
        return 1;
    case 104: {
        auto get = Events().GetSoundPlayer;
        return reinterpret_cast<intptr_t>(get ? get() : nullptr);
    }
    case 105:
        if (auto release = Events().ReleaseSoundPlayer) release();
        return 1;
    case 106:
        EnterModalPause();
        return 1;
    case 107:
        LeaveModalPause();
        return 1;
    case 108:
        return EffectCodeByName(CurrentApplication(), reinterpret_cast<const char16_t*>(a),
                                reinterpret_cast<uint32_t*>(b), reinterpret_cast<CEffectEx**>(c));
    case 109:
        // The test looks at the low 12 bits of b, so flags above them do not matter: 0x100D &
        // 0xFFF is 13. The object is freed with delete and must not go through code 103.
        if ((b & 0xFFF) == 13 && c) delete reinterpret_cast<CEffectEx*>(c);
        return 1;
    case 110: {
        if (!b) return LoadImageFile(a, nullptr, c);
        const char* name = reinterpret_cast<const char*>(b);
        std::u16string wide;
        // The scan for the terminator stops after kServicePathLength bytes, so a name that fills
        // its buffer without one is not read past its end.
        plat::CodePageToWide(std::string_view(name, strnlen(name, kServicePathLength)), plat::kCodePageSystem, wide);
        return LoadImageFile(a, wide.c_str(), c);
    }
    case 111:
        // Sets the flag when b is not 0 but never clears it, and answers 0 either way.
        if (b && a) reinterpret_cast<FrameRecord*>(a)->alwaysIntermediate = 1;
        return 0;
    case 112:
    case 113:
        return 1;
    case 114:
        // Without an application the answer is 1, while code 115 answers 0 in that case.
        return a ? (reinterpret_cast<ApplicationRecord*>(a)->utf16 ? 1 : 0) : 1;
    case 115:
        return a ? static_cast<intptr_t>(reinterpret_cast<ApplicationRecord*>(a)->codePage) : 0;
    case 116:
        return LoadImageFile(a, reinterpret_cast<const char16_t*>(b), c);
    case 117:
        return reinterpret_cast<intptr_t>(
            ReadTextFile(reinterpret_cast<const char16_t*>(a), static_cast<int32_t>(b), c != 0));
    case 118:
        return WriteTextFile(reinterpret_cast<const char16_t*>(a), reinterpret_cast<const char16_t*>(b),
                             static_cast<int32_t>(c));
    default:
        return 0;
    }
}

} // extern "C"

} // namespace quillrun
