// Drawing a small view of a large rich-text document, as a formatted-text
// object draws it on every tick it is shown: one long word of sizes growing
// from 1 half-point on (each character a size of its own), 2,000 of them (a
// 21 KB document) and 20,000 (200 KB), in a 200 x 100 view with its clip,
// scrolled to the start, the middle and the end of the line. Counters per
// drawing: the pieces drawn and the pixels the glyph renderer made; the first
// drawing after the fonts are made anew is measured apart.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "Extensions/Rtf/rich_text.h"
#include "platform/draw/draw.h"
#include "platform/draw/fonts.h"

namespace {

using namespace quillrtf;

struct Scene {
    RichTextDocument* document = nullptr;
    plat::DC* dc = nullptr;
    plat::Bitmap* bitmap = nullptr;
    plat::Bitmap* old = nullptr;
    plat::Rect line;
    int32_t baseline = 0; // from the line's top
};

Scene& SceneOf(int sizes) {
    static std::map<int, std::unique_ptr<Scene>> scenes;
    std::unique_ptr<Scene>& scene = scenes[sizes];
    if (scene) return *scene;
    scene = std::make_unique<Scene>();
    std::string rtf = R"({\rtf1{\fonttbl{\f0 DejaVu Sans;}}\f0 )";
    for (int k = 1; k <= sizes; ++k) rtf += "{\\fs" + std::to_string(k) + " x}";
    rtf += "}";
    scene->document = CreateRichTextDocument();
    SetDocumentProperty(scene->document, 200, 100, kPropertyViewSize);
    scene->dc = plat::NewMemoryDC(nullptr);
    ParseRtfIntoDocument(scene->document, scene->dc, rtf.data(), static_cast<int32_t>(rtf.size()));
    plat::BitmapInfo info;
    info.header.width = 200;
    info.header.height = -100;
    info.header.bitCount = 32;
    uint8_t* bits = nullptr;
    scene->bitmap = plat::NewDibSection(scene->dc, info, plat::ColourUsage::Colours, &bits);
    scene->old = plat::Select(scene->dc, scene->bitmap);
    const RichTextSection& section = scene->document->sections[0];
    scene->line = LineRect(scene->document, section.paragraphs[0], 0);
    scene->baseline = TwipsToPixels(scene->document, section.paragraphs[0].words[0].ascent);
    return *scene;
}

// Argument 0: the sizes; argument 1: where the view stands along the line,
// in hundredths of it.
void BM_RichTextSmallViewOfLargeDocument(benchmark::State& state) {
    Scene& scene = SceneOf(static_cast<int>(state.range(0)));
    const int64_t along = int64_t{scene.line.Width() - 200} * state.range(1) / 100;
    // The view's bottom 20 pixels below the baseline: the characters' feet show.
    SetDocumentProperty(scene.document, static_cast<intptr_t>(along), scene.line.top + scene.baseline - 80,
                        kPropertyScroll);
    const int64_t pieces = RichTextTest_PiecesDrawn();
    const plat::GlyphWork before = plat::GetGlyphWork();
    for (auto _ : state) DrawRichTextDocument(scene.document, scene.dc, kDrawText | kDrawClip | kDrawBackground);
    const plat::GlyphWork after = plat::GetGlyphWork();
    const double drawings = static_cast<double>(state.iterations());
    state.counters["pieces"] = static_cast<double>(RichTextTest_PiecesDrawn() - pieces) / drawings;
    state.counters["glyph_pixels"] = static_cast<double>(after.pixels - before.pixels) / drawings;
    state.counters["cached_pixels"] = static_cast<double>(after.cachedPixels);
}

// The first drawing of the view by fonts made anew (as a zoom change makes
// them, here outside the time): every character it shows is rendered.
void BM_RichTextFirstDrawingOfSmallView(benchmark::State& state) {
    Scene& scene = SceneOf(static_cast<int>(state.range(0)));
    const int64_t along = int64_t{scene.line.Width() - 200} * state.range(1) / 100;
    uint64_t pixels = 0;
    for (auto _ : state) {
        state.PauseTiming();
        SetDocumentProperty(scene.document, 101, 0, kPropertyZoom);
        SetDocumentProperty(scene.document, 100, 0, kPropertyZoom);
        RelayoutDocument(scene.document, scene.dc);
        RichTextParagraph& paragraph = scene.document->sections[0].paragraphs[0];
        SumWidth(scene.document, &paragraph, 0, paragraph.textLength); // makes the fonts
        SetDocumentProperty(scene.document, static_cast<intptr_t>(along), scene.line.top + scene.baseline - 80,
                            kPropertyScroll);
        const plat::GlyphWork before = plat::GetGlyphWork();
        state.ResumeTiming();
        DrawRichTextDocument(scene.document, scene.dc, kDrawText | kDrawClip | kDrawBackground);
        pixels += plat::GetGlyphWork().pixels - before.pixels;
    }
    state.counters["glyph_pixels"] = static_cast<double>(pixels) / static_cast<double>(state.iterations());
}

BENCHMARK(BM_RichTextFirstDrawingOfSmallView)
    ->ArgNames({"sizes", "along"})
    ->ArgsProduct({{2000, 20000}, {0, 50, 100}})
    ->Iterations(2)
    ->Unit(benchmark::kMicrosecond);

BENCHMARK(BM_RichTextSmallViewOfLargeDocument)
    ->ArgNames({"sizes", "along"})
    ->ArgsProduct({{2000, 20000}, {0, 50, 100}})
    ->Unit(benchmark::kMicrosecond);

} // namespace
