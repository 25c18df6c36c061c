// The player loads the extensions when an application starts and the
// transitions at its first fade, frees the extensions when the application
// closes and the transitions at shut-down: not in the reverse of the loading
// order. Played many times in one process (a test program running every demo
// test), each load must still succeed. In the sanitizer build thread-locals
// live in the static TLS block, of which a slice freed below a later one is
// not given back; the sanitizer test runs reserve room for that.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ModuleReloads, ExtensionsAndTransitionsLoadAgainRunAfterRun) {
    const std::string extension = std::string(QUILL_EXTENSION_DIR) + "/Vaporhub.qlx";
    const std::string transitions = std::string(QUILL_TRANSITION_DIR) + "/quilltrans.dll";
    // The extension needs the client library; once loaded it stays.
    const std::string client = std::string(QUILL_ONLINE_CLIENT_DIR) + "/online_client.so";
    ASSERT_NE(dlopen(client.c_str(), RTLD_NOW | RTLD_GLOBAL), nullptr) << dlerror();
    for (int run = 0; run < 200; ++run) {
        void* first = dlopen(extension.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(first, nullptr) << "run " << run << ": " << dlerror();
        void* second = dlopen(transitions.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(second, nullptr) << "run " << run << ": " << dlerror();
        ASSERT_EQ(dlclose(first), 0);
        ASSERT_EQ(dlclose(second), 0);
    }
}

} // namespace
