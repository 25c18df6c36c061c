// Input recordings: any file of at least its seed loads, and playing it ends
// (mode 0) within one tick per code, never reading past the loaded bytes.
#include <unistd.h>

#include "platform/base/utf.h"
#include "quillrun/app/run/recorder.h"
#include "tests/fuzz/fuzz_support.h"
#include "quillrun/app/writers/recording_writer.h"

namespace quillfuzz {

std::vector<Seed> Seeds() {
    using quillwriters::RecordingWriter;
    // Only "ended" closes with End(); the other two stop after their last code, so playback also
    // has to finish by running out of bytes.
    return {
        {"ticks", RecordingWriter(0x1234).KeyDown(0x25).Inputs(4, 0, 0, 0).Mouse(300, 10).EndTick().EndTick().bytes()},
        {"ended", RecordingWriter(7).Click(0x82).KeyUp(0x25).Mouse(-1, 32767).EndTick().End().bytes()},
        {"damaged", RecordingWriter(9).Inputs(1, 2, 3, 4).Code(9).Mouse(1, 2).bytes()},
    };
}

} // namespace quillfuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int fd = quillfuzz::MemoryFile(data, size);
    const std::u16string path = plat::Utf8ToUtf16(quillfuzz::DescriptorPath(fd));
    quillrun::RunHeader owner{};
    owner.recorderMode = 2;
    quillrun::InputRecording* r = quillrun::CreateInputRecording(&owner, path.c_str());
    FUZZ_CHECK(r != nullptr);
    const int32_t loaded = quillrun::LoadInputRecording(r);
    // The path names this descriptor, so it has to stay open until the load is done; playback then
    // works from memory alone.
    close(fd);
    FUZZ_CHECK(loaded == (size >= 2 ? 1 : 0));
    if (loaded) {
        // The seed is stored low byte first: bytes 0x34, 0x12 give 0x1234. Exactly two bytes load
        // as a recording of capacity 0.
        FUZZ_CHECK(owner.randomSeed == (data[0] | data[1] << 8));
        FUZZ_CHECK(r->capacity == size - 2);
        size_t plays = 0;
        while (owner.recorderMode == 2) {
            const uint32_t before = r->position;
            quillrun::PlayInputFrame(r);
            FUZZ_CHECK(r->position <= r->capacity);
            // A frame either consumes something or ends playback. With 5 input bytes the capacity
            // is 3, so at most three advancing frames and one ending frame run, within the limit
            // below.
            FUZZ_CHECK(r->position > before || owner.recorderMode == 0);
            FUZZ_CHECK(++plays <= size);
        }
    }
    quillrun::SaveInputRecording(r);
    quillrun::FreeInputRecording(r);
    return 0;
}
