// Builds applications for the player.
//
//   quillbuild app DESCRIPTION.json OUTPUT.qla
//       Writes the application data that the description describes: an
//       application file, run with `quillrun -F OUTPUT.qla`. OUTPUT is
//       written whole (see WriteOutput). The description's format is in
//       tools/quillbuild/app_writer.h.
//   quillbuild pack PROGRAM OUTPUT [--app DESCRIPTION.json | --data FILE] [--vsync]
//                   [--extra NAME=PATH]... [--start-limit SECONDS] MEMBER...
//       Writes a program: the player's image with a file pack of the members,
//       the application data and extra files (tools/quillbuild/pack_command.h).
#include <csignal>
#include <cstdio>
#include <exception>
#include <string>

#include "tools/quillbuild/app_writer.h"
#include "tools/quillbuild/common.h"
#include "tools/quillbuild/pack_command.h"
#include "tools/quillbuild/player_checks.h"

namespace quillbuild {

int Usage() {
    std::fputs("usage: quillbuild app DESCRIPTION.json OUTPUT\n"
               "       quillbuild pack PROGRAM OUTPUT [--app DESCRIPTION.json | --data FILE] [--vsync]\n"
               "                       [--extra NAME=PATH]... [--start-limit SECONDS] MEMBER...\n"
               "       (MEMBER: PATH or NAME=PATH; --start-limit: the time the program's check start\n"
               "       may take, whole seconds, 120 by default)\n",
               stderr);
    return 2;
}

namespace {

int Run(int argc, char** argv) {
    if (argc < 2) return Usage();
    const std::string command = argv[1];
    if (command == "app") {
        if (argc != 4) return Usage();
        // The player reads the application before it is put in place.
        WriteOutput(argv[3], BuildApplication(argv[2]), false, CheckApplicationAsThePlayer);
        return 0;
    }
    if (command == "pack") return RunPack(argc, argv);
    return Usage();
}

} // namespace

} // namespace quillbuild

int main(int argc, char** argv) {
    // Past the file-size limit a write fails (EFBIG) and is reported like any
    // other, its part file removed, instead of the signal ending the builder.
    std::signal(SIGXFSZ, SIG_IGN);
    // A stop request is taken at the builder's steps, after what it made is
    // removed; then it ends the process as it would have at once.
    quillbuild::HoldStopRequests();
    int status = 1;
    try {
        status = quillbuild::Run(argc, argv);
    } catch (const quillbuild::Stopped&) {
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quillbuild: %s\n", e.what());
    }
    quillbuild::ReleaseStopRequests();
    return status;
}
