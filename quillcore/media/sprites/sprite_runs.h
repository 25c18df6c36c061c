// Run forms of the colour-keyed images that a window's sprites draw: each
// image's pixels split once into skip and copy runs, so that the draw pass
// skips transparent runs and copies opaque ones whole instead of testing
// every pixel against the key. A form is checked against its image's pixels
// when the image bank's write count has moved since it was last checked, and
// made again when they changed.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "quillcore/media/banks/bank_records.h"

struct AppContext;
class cImageSurface;

namespace sprites {

class RunCopies {
public:
    RunCopies();
    ~RunCopies();
    RunCopies(const RunCopies&) = delete;
    RunCopies& operator=(const RunCopies&) = delete;

    // A surface over the run form of the entry's pixels that draws, keyed,
    // exactly what a view of the entry draws; null when the entry has no run
    // form (an alpha plane, a run image already, no pixels, out of memory).
    // pass is the application's draw pass (the form's last use); writes the
    // image bank's write count now (Bank_ImageWriteCount): a form last
    // checked at another count is compared with the entry's pixels and made
    // again when they differ. With used, *used is where the form's last use
    // is kept, for a caller that keeps the surface and uses it again
    // without asking (it stays while Generation() does).
    cImageSurface* Of(AppContext* app, ImageEntry* entry, uint32_t pass, uint64_t writes, uint32_t** used = nullptr);
    // Drops the forms not used in the last `age` passes.
    void DropUnused(uint32_t pass, uint32_t age);
    size_t Count() const { return copies_.size(); }
    // Moves whenever a form is made again or dropped.
    uint64_t Generation() const { return generation_; }

private:
    struct Copy {
        const ImageEntry* entry = nullptr;
        AppContext* app = nullptr;
        ImageEntry head{};            // the entry's header when made
        std::vector<uint8_t> pixels;  // the entry's pixels when made
        std::vector<uint8_t> block;   // the run form
        std::unique_ptr<cImageSurface> surface;
        uint32_t usedPass = 0;
        uint64_t checkedWrites = 0; // the bank's write count when last compared
        bool valid = false;
    };
    bool Make(Copy& copy, AppContext* app, ImageEntry* entry);
    std::vector<std::unique_ptr<Copy>> copies_; // by entry address
    uint64_t generation_ = 0;
};

} // namespace sprites
