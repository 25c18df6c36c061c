// The application core's test seam in place of the objects, for frames
// without objects: no object is ever made, the movement-module list is read
// and ignored, and the routines that work on the run header (redraw requests,
// random numbers, inputs, pushed events, deferred calls) do their work on the
// current one. ProcessRedrawRequests presents the frame window;
// RedrawBackground marks its whole logical screen for that.
#pragma once

#include "quillrun/app/base/object_services.h"

namespace quillrun {

// The stand-in's table.
ObjectServices ObjectStandIn();
// Installs it into Objects().
void InstallObjectStandIn();

} // namespace quillrun
