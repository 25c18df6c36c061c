// The current run header read in line: the event engine asks for it on the
// path of every condition, action and object operand, where a call into the
// services' unit for one load would cost more than the work around it.
#pragma once

#include "quillrun/app/base/module_api.h"
#include "quillrun/app/base/startup_values.h"

namespace quillrun {

// What CurrentRunHeader() answers.
inline RunHeader* EngineRunHeader() { return runtimeServicesRecord.currentRunHeader; }

} // namespace quillrun
