/*
 * Builds a one-frame application from the options and can wrap it, with a library, in a pack
 * behind a program image. Optional chunks are left out when their option is empty. The frame is
 * filled and ended in its own writer before the application writer takes it in.
 */
#include "quillrun/app/writers/minimal_app.h"

namespace quillwriters {

Bytes MinimalApplication(const MinimalAppOptions& options) {
    AppDataWriter app(options.header);
    AppHeaderFields header;
    header.frameRate = options.frameRate;
    app.AppHeader(header);
    app.Name(options.name);
    if (!options.aboutText.empty()) app.AboutText(options.aboutText);
    if (!options.extensions.empty()) {
        ExtensionListFields fields;
        fields.slotCount = static_cast<uint16_t>(options.extensions.size());
        app.ExtensionList(options.extensions, fields);
    }
    app.FrameWindow();
    if (!options.definitions.empty()) WriteDefinitions(app, options.definitions);
    FrameWriter frame = app.NewFrame();
    frame.Header({320, 240, 0, 0});
    frame.Name(u"Frame 1");
    LayerFields layer{u"Layer 1"};
    // Taken from the same list that is written below, so the layer's count and the frame's items
    // agree.
    layer.itemCount = static_cast<uint32_t>(options.items.size());
    frame.Layers({&layer, 1});
    if (!options.items.empty()) frame.Items(options.items);
    frame.End();
    app.Frame(frame);
    app.End();
    return app.bytes();
}

Bytes MinimalProgram(const Bytes& programImage, const Bytes& library, const MinimalAppOptions& options) {
    PackContents contents;
    // With `plain` unset, this name alone makes BuildPack store the library uncompressed.
    contents.members.push_back({kLibraryMemberName, library});
    contents.appData = MinimalApplication(options);
    return AppendPack(programImage, contents);
}

} // namespace quillwriters
