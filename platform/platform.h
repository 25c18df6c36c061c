// The platform layer: this project's own stand-in for the operating-system
// interfaces the runtime was designed against. Code above it never calls the
// OS directly. One header and source per area; this header names them all.
#pragma once
