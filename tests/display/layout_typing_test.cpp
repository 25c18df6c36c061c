// What keys type on the real display's layouts: the display's text, not the
// key's place; AltGr as the layout's third level; the key message by place.
#include "tests/display/display_fixture.h"

namespace xdisplay {
namespace {

using plat::msg::Char;
namespace vk = plat::vk;

class LayoutTyping : public DisplayTest {};

TEST_F(LayoutTyping, AKeyTypesTheLayoutsCharacterAndKeepsItsPlace) {
    struct Case {
        const char* layout;
        uint32_t place;
        char16_t typed;
    };
    const Case cases[] = {
        {"us", 'Q', u'q'},         {"fr", 'Q', u'a'},          {"fr", vk::Oem1, u'm'}, {"de", 'Y', u'z'},
        {"de", vk::Oem1, u'\u00F6'}, {"us(dvorak)", 'C', u'j'}, {"ru", 'F', u'\u0430'}, {"gr", 'A', u'\u03B1'},
    };
    plat::WindowHandle w = MakeFocusedWindow("layout typing");
    ASSERT_NE(w, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.layout) + " key " + std::to_string(c.place));
        ASSERT_TRUE(X().SetLayout(c.layout));
        Seen().clear();
        X().Tap(c.place);
        ASSERT_TRUE(PumpUntil([] { return !ParamsOf(Char).empty(); }));
        EXPECT_EQ(ParamsOf(Char), std::vector<uintptr_t>{c.typed});
        // The key message names the key by its place whatever the layout.
        EXPECT_EQ(ParamsOf(plat::msg::KeyDown), std::vector<uintptr_t>{c.place});
    }
}

TEST_F(LayoutTyping, AltGrTypesTheThirdLevelAndRightAltElsewhereIsAlt) {
    plat::WindowHandle w = MakeFocusedWindow("altgr typing");
    ASSERT_NE(w, nullptr);
    // German AltGr+Q: '@', a plain key message and character.
    ASSERT_TRUE(X().SetLayout("de"));
    X().Chord({vk::RMenu}, 'Q');
    ASSERT_TRUE(PumpUntil([] { return !ParamsOf(Char).empty(); }));
    EXPECT_EQ(ParamsOf(Char), std::vector<uintptr_t>{u'@'});
    EXPECT_TRUE(ParamsOf(plat::msg::SysChar).empty());
    // On a US layout right Alt is Alt: Alt+F is a system character.
    ASSERT_TRUE(X().SetLayout("us"));
    Seen().clear();
    X().Chord({vk::RMenu}, 'F');
    ASSERT_TRUE(PumpUntil([] { return !ParamsOf(plat::msg::SysChar).empty(); }));
    EXPECT_EQ(ParamsOf(plat::msg::SysChar), std::vector<uintptr_t>{u'f'});
    EXPECT_TRUE(ParamsOf(Char).empty());
}

} // namespace
} // namespace xdisplay
