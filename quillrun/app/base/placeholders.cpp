#include "quillrun/app/base/placeholders.h"

#include "quillrun/app/base/event_services.h"

namespace quillrun {

namespace {

// What OpenApplication answers: a record nobody reads.
alignas(16) unsigned char placeholderApplication[16];

} // namespace

PlaceholderScript& Placeholders() {
    static PlaceholderScript script;
    return script;
}

std::vector<std::string>& SeamCalls() {
    static std::vector<std::string> calls;
    return calls;
}

void RecordSeamCall(std::string_view name) {
    SeamCalls().emplace_back(name);
    if (Placeholders().onCall) Placeholders().onCall(name);
}

int32_t& FrameEndCode() {
    static int32_t code = 0;
    return code;
}

void UpdateScreenSize() { RecordSeamCall("UpdateScreenSize"); }
void SetRuntimeServiceRoutines() { RecordSeamCall("SetRuntimeServiceRoutines"); }

int32_t RegisterWindowClasses() {
    RecordSeamCall("RegisterWindowClasses");
    return Placeholders().registerWindowClasses;
}

int32_t ExtractExtraFiles() {
    RecordSeamCall("ExtractExtraFiles");
    return Placeholders().extractExtraFiles ? 1 : 0;
}

ApplicationRecord* OpenApplication(const char16_t*, int32_t, ApplicationRecord*, const void*, uint32_t, int32_t) {
    RecordSeamCall("OpenApplication");
    FrameEndCode() = 0;
    return Placeholders().openApplication ? reinterpret_cast<ApplicationRecord*>(placeholderApplication) : nullptr;
}

void CloseApplication(ApplicationRecord*) { RecordSeamCall("CloseApplication"); }

int32_t StartApplicationRun(ApplicationRecord*) {
    RecordSeamCall("StartApplicationRun");
    return Placeholders().startApplicationRun;
}

// One frame pass: the event passes of a tick, then the tick's strings freed.
// Answers 0 once the frame has an end code.
int32_t StepApplication(ApplicationRecord*, int32_t) {
    static int32_t passes = 0;
    if (FrameEndCode() != 0) {
        passes = 0;
        return 0;
    }
    RecordSeamCall("StepApplication");
    EventServices& events = Events();
    events.EvaluateFrameTimerEvents();
    events.RunTimedEvents();
    events.EvaluateEventList(nullptr, 0);
    events.FlushDeferredEvents();
    events.FreeTempStrings();
    if (FrameEndCode() == 0 && ++passes >= Placeholders().passLimit) FrameEndCode() = kEndCodeWindowClosed;
    return 1;
}

void EndApplicationRun(ApplicationRecord*) {
    RecordSeamCall("EndApplicationRun");
}

void FreeTransitionModules() { RecordSeamCall("FreeTransitionModules"); }
void DeleteExtraFiles() { RecordSeamCall("DeleteExtraFiles"); }
void FreeOpenApplicationList() { RecordSeamCall("FreeOpenApplicationList"); }
void FreeDialogFonts() { RecordSeamCall("FreeDialogFonts"); }

} // namespace quillrun
