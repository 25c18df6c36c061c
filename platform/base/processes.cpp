/*
 * Starts a child program through posix_spawn with attributes that reset its signal state, and
 * gives up before the spawn when those attributes cannot be set up.
 */
#include "platform/base/processes.h"

#include <signal.h>
#include <spawn.h>

extern char** environ;

namespace plat {

namespace {

// The attributes of a new program: an empty signal mask, every signal at its
// default disposition.
class FreshSignals {
public:
    FreshSignals() {
        initialized_ = posix_spawnattr_init(&attributes_) == 0;
        if (!initialized_) return;
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        // The two setters only store the sets; posix_spawn applies them because the flags name
        // both.
        ready_ = posix_spawnattr_setsigmask(&attributes_, &none) == 0 &&
                 posix_spawnattr_setsigdefault(&attributes_, &all) == 0 &&
                 posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
    }
    ~FreshSignals() {
        // Attributes that were initialized must be destroyed even when a later setup step failed,
        // so this does not test ready_.
        if (initialized_) posix_spawnattr_destroy(&attributes_);
    }
    FreshSignals(const FreshSignals&) = delete;
    FreshSignals& operator=(const FreshSignals&) = delete;
    // Null unless every setup step succeeded, so StartProgram never spawns with half-set
    // attributes.
    const posix_spawnattr_t* get() const { return ready_ ? &attributes_ : nullptr; }

private:
    posix_spawnattr_t attributes_;
    bool initialized_ = false;
    bool ready_ = false;
};

} // namespace

int StartProgram(const std::string& program, const std::vector<std::string>& arguments, bool searchPath) {
    FreshSignals signals;
    if (!signals.get()) return 0;
    std::vector<std::string> words = arguments;
    std::vector<char*> argv;
    // argv needs writable pointers, so they point into the copies in words, which must stay
    // unchanged until the spawn returns.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    const int error = searchPath ? posix_spawnp(&child, program.c_str(), nullptr, signals.get(), argv.data(), environ)
                                 : posix_spawn(&child, program.c_str(), nullptr, signals.get(), argv.data(), environ);
    return error == 0 ? child : 0;
}

} // namespace plat
