// The records that the player shares with the modules it loads (extension,
// movement and transition modules): one header for the player and every
// module. It includes nothing of the player above app/base.
//
// Records held only in memory keep their fields in order; values that may
// hold a pointer are pointer-sized. A module reads a record only through the
// named fields below, never by byte offset.
//
// The records are kept by what each kind of module sees; this header
// gathers them all.
#pragma once

#include "quillrun/app/base/app_records.h"
#include "quillrun/app/base/definition_records.h"
#include "quillrun/app/base/frame_records.h"
#include "quillrun/app/base/object_records.h"
#include "quillrun/app/base/run_header_records.h"
#include "quillrun/app/base/movement_api.h"
#include "quillrun/app/base/extension_api.h"
#include "quillrun/app/base/runtime_services.h"
