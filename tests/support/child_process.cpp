/*
 * Forks to run a routine and polls for its end every 20 ms, so a routine that hangs costs the
 * caller little more than the limit.
 */
#include "tests/support/child_process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

namespace quilltest {

bool EndsWithin(std::chrono::seconds limit, int (*routine)(), int* status) {
    const pid_t child = fork();
    // _exit skips the exit handlers and stdio buffers inherited from the parent.
    if (child == 0) _exit(routine());
    if (child < 0) return false;
    const auto until = std::chrono::steady_clock::now() + limit;
    int raw = 0;
    while (waitpid(child, &raw, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > until) {
            kill(child, SIGKILL);
            // Reaps the killed child, which would otherwise stay a zombie.
            waitpid(child, &raw, 0);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return true;
}

} // namespace quilltest
