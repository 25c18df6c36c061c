// quillbuild pack PROGRAM OUTPUT [--app DESCRIPTION.json | --data FILE] [--vsync]
//                 [--extra NAME=PATH]... [--start-limit SECONDS] MEMBER...
//
// Copies the program image up to the end of its ELF section table and appends
// a file pack of the members, then the application data (built from a
// description or taken from a file). A member is PATH (stored under its file
// name) or NAME=PATH (NAME may hold backslashes for sub-folders); no two
// members have the same name, in any case. The member named quillcore.so, the
// runtime library, must be given: it is written first and stored plain, the
// others compressed. Each --extra file is appended last as an extra file,
// which the player writes into its temporary folder under NAME at start; the
// program's extra-file block (found by its section name) is set to them (to
// none without --extra). A name the player would refuse is refused here
// (checks.h). OUTPUT is written whole and runnable (mode 0755), and the shared
// libraries PROGRAM needs that stand beside its file (the player's
// libquillplatform.so) are copied beside OUTPUT: it runs where it is written.
// The program is started (player_checks.h) before it is put in place, the
// libraries before it; a build that fails leaves OUTPUT, and the libraries
// beside it, as they were. --start-limit gives the check start another time
// limit than kDefaultStartLimit (whole seconds). PROGRAM is
// the player's image, build/player/quillrun.image (the packed player serves
// as well: its old pack is dropped).
#pragma once

namespace quillbuild {

// The command's arguments as main has them (argv[1] is "pack"): its exit
// status.
int RunPack(int argc, char** argv);

} // namespace quillbuild
