/*
 * Turns a JSON description into the bytes of an application file. BuildApplication parses the text
 * and takes it section by section: a Read function wraps its JSON value in an Object, checks
 * ranges and references, and fills field records that the quillwriters functions encode. Order
 * matters: modules, fonts, images and sounds are read before the definitions that refer to them,
 * and definitions before the frames whose events name them. Two pieces of state lie outside the
 * calls: descriptionFolder, and the sound names that ReadSounds fills and ReadParameter searches.
 * Fail does not return, so the first error ends the build.
 */
#include "tools/quillbuild/app_writer.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <json-parser/json.h>

#include "quillrun/app/writers/app_data_writer.h"
#include "quillrun/app/writers/bank_writer.h"
#include "quillrun/app/writers/definition_writer.h"
#include "quillrun/app/writers/event_writer.h"
#include "quillrun/app/writers/media_writer.h"
#include "quillrun/app/writers/menu_writer.h"

namespace quillbuild {

using namespace quillwriters;

namespace {

// A number, or a colour "#RRGGBB" stored with red in the low byte.
uint32_t ColourValue(const json_value* v, const std::string& where) {
    // A plain number is taken as it stands, with no exchange of red and blue, so it has to be in
    // the stored order already.
    if (v->type == json_integer) return static_cast<uint32_t>(v->u.integer);
    if (v->type == json_string && v->u.string.length == 7 && v->u.string.ptr[0] == '#') {
        const uint32_t rgb = static_cast<uint32_t>(std::stoul(std::string(v->u.string.ptr + 1), nullptr, 16));
        // Red and blue change places and green stays: "#FF8040" is read as 0xFF8040 and becomes
        // 0x4080FF.
        return (rgb >> 16 & 0xFF) | (rgb & 0xFF00) | (rgb & 0xFF) << 16;
    }
    Fail(where + " must be \"#RRGGBB\" or a number");
}

// A JSON object whose keys are checked: reading a key marks it, and Done()
// refuses any key that was never read (a misspelt key is an error, not a default).
class Object {
public:
    // A null value is allowed in and refused here with the same message as a value of the wrong
    // type. ReadCounterDisplay relies on this when it passes on a Get that may have found nothing.
    // The name in where is the path shown in messages, such as "definitions[2].display".
    Object(const json_value* v, std::string where) : v_(v), where_(std::move(where)) {
        if (!v || v->type != json_object) Fail(where_ + " must be an object");
    }
    // Marks the key even when it is absent, and so also when a caller only asks whether it is
    // there. A caller that tests for a key it does not want must therefore refuse it itself,
    // because Done() will no longer do so. The value returned belongs to the parsed document and
    // is valid only while that lives. A JSON null is a value, not an absence: the typed readers
    // below refuse it instead of taking their fallback.
    const json_value* Get(const char* key) {
        seen_.insert(key);
        for (const auto& entry : v_->u.object)
            if (std::strcmp(entry.name, key) == 0) return entry.value;
        return nullptr;
    }
    // The fallback is returned without a check, so a caller may choose one outside the valid
    // range, such as -1, to tell an absent key from a given one.
    int64_t Int(const char* key, int64_t fallback) {
        const json_value* v = Get(key);
        if (!v) return fallback;
        if (v->type != json_integer) Fail(where_ + "." + key + " must be an integer");
        return v->u.integer;
    }
    // An integer the field it goes into holds: one outside lowest..highest is
    // refused, never cut to the field's width.
    int64_t Int(const char* key, int64_t fallback, int64_t lowest, int64_t highest) {
        // An absent key's fallback goes through the same range check as a given value.
        const int64_t value = Int(key, fallback);
        if (value < lowest || value > highest)
            Fail(where_ + "." + key + " must be from " + std::to_string(lowest) + " to " + std::to_string(highest));
        return value;
    }
    // Whole numbers are accepted too, since the parser gives 1 and 1.0 different types.
    double Real(const char* key, double fallback) {
        const json_value* v = Get(key);
        if (!v) return fallback;
        if (v->type == json_integer) return static_cast<double>(v->u.integer);
        if (v->type != json_double) Fail(where_ + "." + key + " must be a number");
        return v->u.dbl;
    }
    // Absent means false. Where the default is true, as for "moveAtStart", the caller tests for
    // the key with Get first.
    bool Bool(const char* key) {
        const json_value* v = Get(key);
        if (!v) return false;
        if (v->type != json_boolean) Fail(where_ + "." + key + " must be true or false");
        return v->u.boolean != 0;
    }
    std::optional<std::string> Text(const char* key) {
        const json_value* v = Get(key);
        if (!v) return std::nullopt;
        if (v->type != json_string) Fail(where_ + "." + key + " must be a string");
        // Built from the parser's length, so a zero character within the text does not cut it
        // short. An empty string is a value and differs from an absent key, which gives nullopt.
        return std::string(v->u.string.ptr, v->u.string.length);
    }
    std::optional<std::u16string> Text16(const char* key) {
        auto t = Text(key);
        if (!t) return std::nullopt;
        return Utf16FromUtf8(*t);
    }
    // An absent key and an empty array give the same empty list; callers that need entries test
    // for that. The pointers lead into the parsed document and the elements' types are not checked
    // yet.
    std::vector<const json_value*> Array(const char* key) {
        const json_value* v = Get(key);
        if (!v) return {};
        if (v->type != json_array) Fail(where_ + "." + key + " must be an array");
        return std::vector<const json_value*>(v->u.array.begin(), v->u.array.end());
    }
    // Without the key this is 0, which is black. A caller that needs another default, or must tell
    // black from absent, asks Get first.
    uint32_t Colour(const char* key) {
        const json_value* v = Get(key);
        return v ? ColourValue(v, where_ + "." + key) : 0;
    }
    const std::string& where() const { return where_; }
    // Call it last, when all reads are done. Because only keys that were read pass, a key read on
    // one branch is refused on the others: a menu item with "separator" and "text" fails here, as
    // the separator branch does not read "text".
    void Done() const {
        for (const auto& entry : v_->u.object)
            if (!seen_.count(entry.name)) Fail(where_ + ": unknown key \"" + entry.name + "\"");
    }

private:
    const json_value* v_;
    std::string where_;
    std::set<std::string> seen_;
};

MenuItem ReadMenuItem(const json_value* v, const std::string& where) {
    Object o(v, where);
    MenuItem item;
    if (o.Bool("separator")) {
        item = MenuItem::Separator();
    } else {
        item.text = o.Text16("text").value_or(u"");
        item.id = static_cast<uint16_t>(o.Int("id", 0));
        item.state = static_cast<uint16_t>((o.Bool("grayed") ? kMenuGrayed : 0) | (o.Bool("checked") ? kMenuChecked : 0));
        // Submenus are read by the same function, one call for each level, and the path in
        // messages grows with them, as in "menu.bar[0].items[2]".
        const auto items = o.Array("items");
        for (size_t i = 0; i < items.size(); ++i)
            item.items.push_back(ReadMenuItem(items[i], where + ".items[" + std::to_string(i) + "]"));
    }
    o.Done();
    return item;
}

Bytes ReadMenu(const json_value* v) {
    Object o(v, "menu");
    std::vector<MenuItem> bar;
    const auto items = o.Array("bar");
    for (size_t i = 0; i < items.size(); ++i) bar.push_back(ReadMenuItem(items[i], "menu.bar[" + std::to_string(i) + "]"));
    std::vector<Accelerator> accelerators;
    const auto accels = o.Array("accelerators");
    for (size_t i = 0; i < accels.size(); ++i) {
        Object a(accels[i], "menu.accelerators[" + std::to_string(i) + "]");
        Accelerator entry;
        entry.key = static_cast<uint16_t>(a.Int("key", 0));
        entry.id = static_cast<uint16_t>(a.Int("id", 0));
        // The modifiers add up: "shift" with "control" is 0x0C.
        entry.flags = static_cast<uint16_t>((a.Bool("shift") ? 0x04 : 0) | (a.Bool("control") ? 0x08 : 0) |
                                            (a.Bool("alt") ? 0x10 : 0) | (a.Bool("checked") ? 0x40 : 0));
        a.Done();
        accelerators.push_back(entry);
    }
    // Both forms are built from the same items; only the layout of the template differs. The
    // accelerators are kept apart from it until the two are joined in one block.
    const Bytes menuTemplate = o.Bool("extended") ? BuildExtendedMenuTemplate(bar) : BuildMenuTemplate(bar);
    o.Done();
    return BuildMenuBlock(menuTemplate, BuildAcceleratorTable(accelerators));
}

// The extension modules: one slot each, in order.
// A list of module file names.
std::vector<std::u16string> ReadNames(Object& d, const char* key) {
    std::vector<std::u16string> names;
    // The order of the list is kept. ReadExtensions turns positions into slots, so moving a name
    // in the description changes the slots of those after it.
    const auto list = d.Array(key);
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i]->type != json_string) Fail(std::string(key) + "[" + std::to_string(i) + "] must be a file name");
        names.push_back(Utf16FromUtf8(std::string_view(list[i]->u.string.ptr, list[i]->u.string.length)));
    }
    return names;
}

std::vector<ExtensionListEntry> ReadExtensions(Object& d) {
    std::vector<ExtensionListEntry> entries;
    for (std::u16string& name : ReadNames(d, "extensions")) {
        ExtensionListEntry entry;
        // The slot is the number of entries before this one, so the first module has slot 0 and
        // the second slot 1. ReadDefinitions finds the slot again by name and makes type 32 + slot
        // of it, 33 for the second module.
        entry.slot = static_cast<uint16_t>(entries.size());
        entry.name = std::move(name);
        entries.push_back(std::move(entry));
    }
    return entries;
}

// A four-character identifier as stored (first character in the low byte); 0 without one.
uint32_t FourCharacters(Object& o, const char* key) {
    const auto text = o.Text(key);
    if (!text) return 0;
    // The length is counted in bytes of UTF-8, so a character outside ASCII takes more than one of
    // the four.
    if (text->size() != 4) Fail(o.where() + "." + key + " must have four characters");
    uint32_t id = 0;
    // Goes from the last character to the first, so the first ends in the low byte: "RTF " becomes
    // 0x20465452. The cast to an unsigned byte keeps a byte of 0x80 or more from spreading its
    // sign over the others.
    for (int c = 3; c >= 0; --c) id = id << 8 | static_cast<uint8_t>((*text)[static_cast<size_t>(c)]);
    return id;
}

// A number of a description within [low, high] (the fallback when absent).
int64_t Bounded(Object& o, const char* key, int64_t fallback, int64_t low, int64_t high) {
    // The fallback is checked like a given value. A caller makes a key compulsory by giving a
    // fallback outside the range, as ReadCounterDisplay does for "kind" with 0 in a range of 1 to
    // 5.
    const int64_t v = o.Int(key, fallback);
    if (v < low || v > high)
        Fail(o.where() + "." + key + " must be " + std::to_string(low) + " to " + std::to_string(high));
    return v;
}

// A built-in movement (types 1 to 4 and 9): the common part and the type's fields.
MovementFields ReadBuiltinMovement(Object& m, int64_t type) {
    MovementFields movement;
    movement.type = static_cast<uint16_t>(type);
    // Type 4 has player 0 unless the description names one; the other types have player 1.
    movement.player = static_cast<uint16_t>(Bounded(m, "player", type == 4 ? 0 : 1, 0, 4));
    // Moves at the start unless told not to. Bool alone would read an absent key as false, so Get
    // is asked first; ReadPathMovement does the same.
    movement.moveAtStart = m.Get("moveAtStart") ? (m.Bool("moveAtStart") ? 1 : 0) : 1;
    movement.options = m.Bool("bisect") ? 1 : 0;
    movement.directions = static_cast<uint32_t>(Bounded(m, "directions", 1, 0, 0xFFFFFFFFll));
    // These two helpers check the range before the value is narrowed, so a number too large for
    // its field is refused and not wrapped. A "maxSpeed" of 251 fails, where the field itself
    // could hold it.
    auto u16 = [&m](const char* key, int64_t fallback, int64_t high) {
        return static_cast<uint16_t>(Bounded(m, key, fallback, 0, high));
    };
    auto s16 = [&m](const char* key) { return static_cast<int16_t>(Bounded(m, key, 0, -32768, 32767)); };
    switch (type) {
    case 1: {
        // All four are signed, so the rectangle may reach left of and above the origin. Equal
        // sides are allowed, which gives a rectangle without width or height.
        const int16_t left = s16("left"), right = s16("right"), top = s16("top"), bottom = s16("bottom");
        if (left > right || top > bottom) Fail(m.where() + ": the rectangle's left and top must not pass its right and bottom");
        movement.fields = MouseFields(left, right, top, bottom);
        break;
    }
    case 2:
        movement.fields = RaceCarFields(u16("maxSpeed", 50, 250), u16("acceleration", 50, 65535),
                                        u16("deceleration", 50, 65535), u16("rotatingSpeed", 50, 100), 0,
                                        u16("directionCount", 3, 3), m.Bool("reverse") ? 1 : 0);
        break;
    case 3:
        movement.fields = EightDirectionsFields(u16("maxSpeed", 50, 250), u16("acceleration", 50, 65535),
                                                u16("deceleration", 50, 65535), 0,
                                                static_cast<uint32_t>(Bounded(m, "allowed", 0xFFFFFFFFll, 0,
                                                                              0xFFFFFFFFll)));
        break;
    case 9:
        movement.fields = PlatformFields(u16("maxSpeed", 50, 250), u16("acceleration", 50, 65535),
                                         u16("deceleration", 50, 65535), u16("jumpControl", 1, 3),
                                         u16("gravity", 20, 100), u16("jumpStrength", 40, 250));
        break;
    // Only type 4 comes here: ReadMovements sends types 5 and 14 elsewhere and refuses the other
    // numbers.
    default:
        movement.fields = BouncingBallFields(u16("speed", 50, 250), u16("randomiser", 0, 100), u16("angles", 2, 2),
                                             u16("security", 0, 100), u16("deceleration", 0, 65535));
        break;
    }
    // Each case reads only its own keys, so a key of another type, such as "gravity" with type 2,
    // is refused here as unknown.
    m.Done();
    return movement;
}

// The movements of a definition: built-in movements (types 1 to 4) and
// module movements (type 14) of the listed modules.
// A path movement (type 5): its nodes, each walked from where the last ended.
MovementFields ReadPathMovement(Object& m, bool utf16) {
    MovementFields movement;
    movement.type = 5;
    movement.moveAtStart = m.Get("moveAtStart") ? (m.Bool("moveAtStart") ? 1 : 0) : 1;
    movement.directions = 1;
    std::vector<PathNodeFields> nodes;
    const auto list = m.Array("nodes");
    if (list.empty()) Fail(m.where() + ".nodes must list the path's nodes");
    // Start at the opposite ends of the allowed speeds, so that the first node replaces both.
    // Nodes with speeds 30, 80 and 50 give lowest 30 and highest 80. The list is known not to be
    // empty, so the starting values do not survive.
    uint16_t lowest = 250, highest = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        Object n(list[i], m.where() + ".nodes[" + std::to_string(i) + "]");
        PathNodeFields node;
        node.dx = static_cast<int16_t>(Bounded(n, "dx", 0, -32768, 32767));
        node.dy = static_cast<int16_t>(Bounded(n, "dy", 0, -32768, 32767));
        node.speed = static_cast<uint8_t>(Bounded(n, "speed", 50, 0, 250));
        node.pause = static_cast<int16_t>(Bounded(n, "pause", 0, 0, 32767));
        node.name = n.Text16("name").value_or(u"");
        // The length counts UTF-16 units, so a character stored as a surrogate pair counts as two.
        if (node.name.find(u'\0') != std::u16string::npos || node.name.size() > 100)
            Fail(n.where() + ".name must be at most 100 characters without a zero");
        lowest = std::min<uint16_t>(lowest, node.speed);
        highest = std::max<uint16_t>(highest, node.speed);
        n.Done();
        nodes.push_back(std::move(node));
    }
    movement.fields = PathFields(nodes, m.Bool("loop"), m.Bool("returnToStart"), m.Bool("reverse"), utf16, lowest,
                                 highest);
    m.Done();
    return movement;
}

std::vector<MovementFields> ReadMovements(Object& o, const std::vector<std::u16string>& modules, bool utf16) {
    std::vector<MovementFields> movements;
    const auto list = o.Array("movements");
    for (size_t i = 0; i < list.size(); ++i) {
        Object m(list[i], o.where() + ".movements[" + std::to_string(i) + "]");
        // A movement without "type" is a module's movement.
        const int64_t type = m.Int("type", 14);
        if (type != 14 && type != 9 && (type < 1 || type > 5))
            Fail(m.where() + ".type must be 1 to 5, 9, or 14 (a module's)");
        if (type == 5) {
            // Asking for the key marks it as read, so Done() in ReadPathMovement would let it
            // pass; it has to be refused here. The same goes for the built-in types below.
            if (m.Get("module")) Fail(m.where() + ".module belongs to a module's movement (type 14)");
            movements.push_back(ReadPathMovement(m, utf16));
            continue;
        }
        if (type != 14) {
            if (m.Get("module")) Fail(m.where() + ".module belongs to a module's movement (type 14)");
            movements.push_back(ReadBuiltinMovement(m, type));
            continue;
        }
        MovementFields movement;
        movement.module = m.Text16("module").value_or(u"");
        // The name must match a listed module exactly, letter case included. Without "module" the
        // name is empty and is looked up like any other.
        if (std::find(modules.begin(), modules.end(), movement.module) == modules.end())
            Fail(m.where() + ".module names no module of \"movementModules\"");
        movement.identifier = FourCharacters(m, "identifier");
        ByteSink data;
        const auto words = m.Array("data");
        for (size_t w = 0; w < words.size(); ++w) {
            if (words[w]->type != json_integer) Fail(m.where() + ".data must hold numbers");
            // Each number becomes one 32-bit word, low byte first; -1 is written as 0xFFFFFFFF.
            data.U32(static_cast<uint32_t>(words[w]->u.integer));
        }
        movement.privateData = data.bytes();
        m.Done();
        movements.push_back(std::move(movement));
    }
    return movements;
}

// A text's display size and paragraphs (type 3 only).
Bytes ReadTextData(Object& o, size_t fontCount, bool utf16) {
    const auto list = o.Array("paragraphs");
    if (list.empty()) Fail(o.where() + ".paragraphs must list the text's paragraphs");
    // The size is checked while it is still 64 bits wide, before it is narrowed for the writer.
    const int64_t width = o.Int("width", 100), height = o.Int("height", 20);
    if (width < 1 || width > 0x7FFF || height < 1 || height > 0x7FFF)
        Fail(o.where() + ": a text's width and height must be 1 to 32767");
    std::vector<ParagraphFields> paragraphs;
    for (size_t i = 0; i < list.size(); ++i) {
        Object p(list[i], o.where() + ".paragraphs[" + std::to_string(i) + "]");
        ParagraphFields paragraph;
        const int64_t font = p.Int("font", -1);
        // -1, which is also the fallback, means no font and is stored as 0xFFFF. Any other number
        // is an index into "fonts", so with two fonts 0 and 1 are allowed.
        if (font < -1 || font >= static_cast<int64_t>(fontCount)) Fail(p.where() + ".font names no font of \"fonts\"");
        paragraph.font = font < 0 ? 0xFFFF : static_cast<uint16_t>(font);
        const int64_t flags = p.Int("flags", 0);
        if (flags < 0 || flags > 0xFFFF) Fail(p.where() + ".flags must be 0 to 0xFFFF");
        paragraph.flags = static_cast<uint16_t>(flags);
        paragraph.colour = p.Colour("colour");
        paragraph.text = p.Text16("text").value_or(u"");
        p.Done();
        paragraphs.push_back(std::move(paragraph));
    }
    return StringTypeData(paragraphs, utf16, static_cast<int32_t>(width), static_cast<int32_t>(height));
}

// The display data of a score, lives or counter object (types 5 to 7) and
// a counter's limits.
Bytes ReadCounterDisplay(Object& o, uint16_t type, size_t fontCount, const std::vector<ImageRecordFields>& images) {
    // A missing "display" is refused by the constructor, though ReadDefinitions only calls this
    // when the key is there.
    Object d(o.Get("display"), o.where() + ".display");
    CounterDisplayFields fields;
    // The fallback 0 lies outside 1 to 5, so "kind" has to be given.
    fields.kind = static_cast<uint16_t>(Bounded(d, "kind", 0, 1, 5));
    fields.width = static_cast<int32_t>(Bounded(d, "width", 1, 1, 0x7FFF));
    fields.height = static_cast<int32_t>(Bounded(d, "height", 1, 1, 0x7FFF));
    // A counter (type 7) belongs to no player and accepts only 0. For types 5 and 6 the player is
    // 1 to 4, and 1 when none is given.
    fields.player = static_cast<uint16_t>(Bounded(d, "player", type == 7 ? 0 : 1, type == 7 ? 0 : 1, type == 7 ? 0 : 4));
    fields.format = static_cast<uint16_t>(Bounded(d, "format", 0, 0, 0xFFFF));
    const auto list = d.Array("images");
    for (size_t i = 0; i < list.size(); ++i) {
        // null keeps the place of a picture that is not there. Position decides which character an
        // image stands for in kind 1, so a gap has to be written and cannot be left out.
        if (list[i]->type == json_null) {
            fields.images.push_back(0xFFFF);
            continue;
        }
        if (list[i]->type != json_integer || list[i]->u.integer < 0 || list[i]->u.integer >= static_cast<int64_t>(images.size()))
            Fail(d.where() + ".images[" + std::to_string(i) + "] names no image of \"images\"");
        fields.images.push_back(static_cast<uint16_t>(list[i]->u.integer));
    }
    // Checked after the list is read, and nulls count towards the 14. Kind 4 needs at least one
    // image, and the other kinds refuse the key when it lists any.
    if (fields.kind == 1 && fields.images.size() != 14)
        Fail(d.where() + ".images must list 14 images (\"0\" to \"9\", \"-\", \"+\", \".\", \"e\"; null: none)");
    if (fields.kind == 4 && (fields.images.empty() || fields.images.size() > 0x7FFF))
        Fail(d.where() + ".images must list the images to choose from");
    if (fields.kind != 1 && fields.kind != 4 && !list.empty()) Fail(d.where() + ": only kinds 1 and 4 take \"images\"");
    const int64_t font = d.Int("font", -1);
    if (font < -1 || font >= static_cast<int64_t>(fontCount)) Fail(d.where() + ".font names no font of \"fonts\"");
    // The kind must be 5 only when a font is really named; "font": -1 is accepted with every kind.
    if (font >= 0 && fields.kind != 5) Fail(d.where() + ": only kind 5 takes a \"font\"");
    fields.font = font < 0 ? 0xFFFF : static_cast<uint16_t>(font);
    if (fields.kind == 2 || fields.kind == 3) {
        const json_value* shape = d.Get("shape");
        if (!shape) Fail(d.where() + " (a bar) needs a \"shape\"");
        Object sh(shape, d.where() + ".shape");
        // The form of the bar is fixed here and is not a key of the description, unlike in
        // ReadBackdropData, where "shape" is read.
        fields.shape.shape = 2;
        fields.shape.fill = static_cast<uint16_t>(Bounded(sh, "fill", 1, 1, 2));
        fields.shape.thickness = static_cast<uint16_t>(Bounded(sh, "thickness", 0, 0, 0x7FFF));
        fields.shape.borderColour = sh.Colour("border");
        fields.shape.colour1 = sh.Colour("colour");
        fields.shape.colour2 = sh.Colour("colour2");
        fields.shape.gradientFlags = sh.Bool("vertical") ? 1 : 0;
        sh.Done();
    } else if (d.Get("shape")) {
        // Looking for "shape" in the condition marks it as read, so without this refusal Done()
        // would let it pass unused. "colour" is handled the same way just below.
        Fail(d.where() + ": only bars (kinds 2 and 3) take a \"shape\"");
    }
    if (fields.kind == 5) fields.shape.colour1 = d.Colour("colour");
    else if (d.Get("colour")) Fail(d.where() + ": only kind 5 takes a \"colour\"");
    d.Done();
    return CounterDisplayData(fields);
}

// A counter's limits (without them: 0, from 0 to 0).
Bytes ReadCounterLimits(Object& o) {
    const json_value* v = o.Get("limits");
    if (!v) return CounterLimitsData(0, 0, 0);
    Object l(v, o.where() + ".limits");
    // Each of the three may be left out and is then 0. The range is that of the 32-bit field, so a
    // larger number is refused before it is narrowed.
    const auto value = [&](const char* key) { return static_cast<int32_t>(Bounded(l, key, 0, INT32_MIN, INT32_MAX)); };
    const int32_t initial = value("initial"), minimum = value("minimum"), maximum = value("maximum");
    l.Done();
    return CounterLimitsData(initial, minimum, maximum);
}

// The font bank's records.
std::vector<std::optional<Bytes>> ReadFonts(Object& d, bool utf16) {
    std::vector<std::optional<Bytes>> records;
    const auto list = d.Array("fonts");
    // With at most 0xFFFE fonts the highest index is 0xFFFD, so no real font can meet 0xFFFF, the
    // number that stands for no font. ReadImages keeps the same limit for the same reason.
    if (list.size() > 0xFFFE) Fail("description.fonts lists too many fonts");
    for (size_t i = 0; i < list.size(); ++i) {
        Object f(list[i], "fonts[" + std::to_string(i) + "]");
        FontRecordFields font;
        font.height = static_cast<int32_t>(f.Int("height", -13));
        font.width = static_cast<int32_t>(f.Int("width", 0));
        font.weight = static_cast<int32_t>(f.Int("weight", 400));
        if (font.weight < 0 || font.weight > 1000) Fail(f.where() + ".weight must be 0 to 1000");
        font.italic = f.Bool("italic") ? 1 : 0;
        font.face = f.Text16("face").value_or(u"");
        if (font.face.size() > 31) Fail(f.where() + ".face must be at most 31 characters");
        f.Done();
        // The second flag is fixed at false here, while the image and sound records take it from
        // the writer's packedBanks().
        records.push_back(FontRecord(font, RecordForm{utf16, false}));
    }
    return records;
}

// A sub-application's block (type 9 only): its size, flags, start frame and
// the file it runs (none: a frame of this application).
Bytes ReadSubApplication(Object& o, bool utf16) {
    const json_value* v = o.Get("subApplication");
    if (!v) Fail(o.where() + ": a sub-application (type 9) takes \"subApplication\"");
    Object sub(v, o.where() + ".subApplication");
    SubApplicationFields fields;
    fields.width = static_cast<int32_t>(sub.Int("width", 320));
    fields.height = static_cast<int32_t>(sub.Int("height", 200));
    const int64_t start = sub.Int("startFrame", 0);
    if (start < 0 || start > 0xFFFF) Fail(sub.where() + ".startFrame must be 0 to 65535");
    fields.startFrame = static_cast<uint16_t>(start);
    fields.flags = static_cast<uint32_t>(sub.Int("flags", 0));
    fields.name = sub.Text16("file").value_or(u"");
    // Counted in UTF-16 units. An empty name is allowed and is given its meaning by the flag set
    // on the next line, which is added to whatever "flags" holds.
    if (fields.name.size() > 259) Fail(sub.where() + ".file is longer than 259 characters");
    if (fields.name.empty()) fields.flags |= 0x4000;  // a frame of this application
    // 0, the fallback, means that no icon block is made; only 4 and 8 go on to the writer.
    if (const int64_t bits = sub.Int("icon", 0)) {
        if (bits != 4 && bits != 8) Fail(sub.where() + ".icon must be 4 or 8 (bits per pixel)");
        fields.icon = IconBitmapBlock(static_cast<uint16_t>(bits));
    }
    sub.Done();
    return SubApplicationTypeData(fields, utf16);
}

// Where a definition's data holds the qualifiers it carries: eight words.
constexpr size_t kQualifiersAt = 20;
// Eight words from offset 20 take up bytes 20 to 35, so they end just before 36, where
// ReadDefinitions places the edit data.
constexpr size_t kQualifierWords = 8;

// The qualifiers a definition carries (from its data; backdrops carry none).
std::vector<uint16_t> CarriedQualifiers(const DefinitionFields& def) {
    std::vector<uint16_t> carried;
    // Types 0 and 1 have data of another layout, so bytes at these offsets would mean something
    // else there. The size check covers the last word: the data must have at least 36 bytes.
    if (def.type < 2 || !def.data || def.data->size() < kQualifiersAt + 2 * kQualifierWords) return carried;
    for (size_t k = 0; k < kQualifierWords; ++k) {
        const uint16_t q = static_cast<uint16_t>((*def.data)[kQualifiersAt + 2 * k] | (*def.data)[kQualifiersAt + 2 * k + 1] << 8);
        // A free place holds 0xFFFF, which has bit 15 set, while ReadDefinitions lets only numbers
        // up to 0x7FFF in. Bytes 05 00 therefore give qualifier 5, and FF FF is passed over.
        if (!(q & 0x8000)) carried.push_back(q);
    }
    return carried;
}

// A point [x, y] (each -32768 to 32767), or (0, 0) without one.
std::pair<int16_t, int16_t> ReadPoint(Object& o, const char* key) {
    const auto list = o.Array(key);
    // An empty array counts as absent; any other length than two is refused.
    if (list.empty()) return {0, 0};
    if (list.size() != 2 || list[0]->type != json_integer || list[1]->type != json_integer ||
        list[0]->u.integer < -32768 || list[0]->u.integer > 32767 || list[1]->u.integer < -32768 ||
        list[1]->u.integer > 32767)
        Fail(o.where() + "." + key + " must be [x, y]");
    return {static_cast<int16_t>(list[0]->u.integer), static_cast<int16_t>(list[1]->u.integer)};
}

// The image bank: solid 32-bit pictures, each with an optional band of rows
// in a second colour and an optional 2-pixel frame in a border colour.
std::vector<ImageRecordFields> ReadImages(Object& d) {
    std::vector<ImageRecordFields> images;
    const auto list = d.Array("images");
    if (list.size() > 0xFFFE) Fail("description.images lists too many images");
    // Turns a stored colour, red in the low byte, into a pixel with blue there: 0x4080FF becomes
    // 0xFF8040, which is written as the bytes 40 80 FF 00. It exchanges the outer bytes, so using
    // it twice would undo it.
    auto pixel = [](uint32_t colour) { return (colour & 0xFF) << 16 | (colour & 0xFF00) | (colour >> 16 & 0xFF); };
    for (size_t i = 0; i < list.size(); ++i) {
        Object o(list[i], "images[" + std::to_string(i) + "]");
        const int64_t width = o.Int("width", 0), height = o.Int("height", 0);
        if (width < 1 || width > 4096 || height < 1 || height > 4096)
            Fail(o.where() + ": width and height must be 1 to 4096");
        const uint32_t colour = pixel(o.Colour("colour"));
        int64_t top = 0, rows = 0;
        uint32_t bandColour = colour;
        if (const json_value* band = o.Get("band")) {
            Object b(band, o.where() + ".band");
            bandColour = pixel(b.Colour("colour"));
            top = b.Int("top", 0);
            rows = b.Int("height", 1);
            // The band has to fit completely: in a picture 10 rows high, "top" 8 with "height" 2
            // is allowed and with 3 is not. Without "band", rows stays 0 and no row of the picture
            // matches.
            if (top < 0 || rows < 1 || top + rows > height) Fail(b.where() + " must lie within the image");
            b.Done();
        }
        // Presence is asked for separately, because Colour gives 0 both for a black border and for
        // none.
        const bool framed = o.Get("border") != nullptr;
        const uint32_t border = pixel(o.Colour("border"));
        // A character drawn in seven segments over the picture.
        uint8_t segments = 0;
        uint32_t digitColour = 0;
        if (const json_value* digit = o.Get("digit")) {
            Object g(digit, o.where() + ".digit");
            const std::string character = g.Text("character").value_or("");
            static const std::string kCharacters = "0123456789-";
            static constexpr uint8_t kSegments[] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F, 0x40};
            // Exactly one character, and one that kCharacters holds. Its position there is the
            // index into kSegments, so the two tables must be changed together and keep the same
            // order.
            if (character.size() != 1 || kCharacters.find(character[0]) == std::string::npos)
                Fail(g.where() + ".character must be one of \"0\" to \"9\" or \"-\"");
            segments = kSegments[kCharacters.find(character[0])];
            digitColour = pixel(g.Colour("colour"));
            g.Done();
        }
        // Segments a to g: top, top right, bottom right, bottom, bottom left,
        // top left, middle; strokes a fifth of the character's width. The
        // character keeps a seventh of the picture's width (at least a pixel)
        // clear at each side, so that characters set side by side at their
        // width stand apart.
        const int64_t side = std::max<int64_t>(1, width / 7);
        // For a picture 35 wide and 50 high: side 5, inner 25, t 5 and middle 25. The character
        // takes columns 5 to 29, its left strokes 5 to 9 and its right strokes 25 to 29, and the
        // middle stroke covers rows 23 to 27. The lower bounds of 1 keep the strokes from
        // vanishing where a division gives 0.
        const int64_t inner = std::max<int64_t>(1, width - 2 * side);
        const int64_t t = std::max<int64_t>(1, inner / 5), middle = height / 2;
        auto segmented = [&](int64_t x, int64_t y) {
            // Columns in the clear margins belong to no stroke, so the horizontal strokes end
            // there too. Without a digit, segments is 0 and every test below fails.
            if (x < side || x >= side + inner) return false;
            const bool left = x < side + t, right = x >= side + inner - t;
            const bool upper = y < middle, lower = y >= middle;
            return ((segments & 0x01) && y < t) || ((segments & 0x02) && right && upper) ||
                   ((segments & 0x04) && right && lower) || ((segments & 0x08) && y >= height - t) ||
                   ((segments & 0x10) && left && lower) || ((segments & 0x20) && left && upper) ||
                   ((segments & 0x40) && y >= middle - t / 2 && y < middle - t / 2 + t);
        };
        ImageRecordFields image;
        image.width = static_cast<uint16_t>(width);
        image.height = static_cast<uint16_t>(height);
        image.format = 8;
        std::tie(image.hotX, image.hotY) = ReadPoint(o, "hotSpot");
        std::tie(image.actionX, image.actionY) = ReadPoint(o, "actionPoint");
        ByteSink pixels;
        for (int64_t y = 0; y < height; ++y)
            for (int64_t x = 0; x < width; ++x) {
                // The frame is 2 pixels wide on each side, so a picture of 4 pixels or fewer in
                // either direction is all frame.
                const bool edge = framed && (x < 2 || y < 2 || x >= width - 2 || y >= height - 2);
                // The first match wins: the frame lies over the digit, the digit over the band,
                // and the band over the picture's own colour. The pixels go out row by row from
                // the top, four bytes each, with no padding between rows.
                pixels.U32(edge              ? border
                           : segmented(x, y) ? digitColour
                           : y >= top && y < top + rows ? bandColour
                                                        : colour);
            }
        image.data = pixels.bytes();
        o.Done();
        images.push_back(std::move(image));
    }
    return images;
}

// The data of a backdrop definition (type 0 or 1).
Bytes ReadBackdropData(Object& o, uint16_t type, const std::vector<ImageRecordFields>& images) {
    BackdropFields fields;
    fields.obstacle = static_cast<uint16_t>(o.Int("obstacle", 0));
    fields.mode = static_cast<uint16_t>(o.Int("collision", 1));
    if (fields.obstacle > 4) Fail(o.where() + ".obstacle must be 0 to 4");
    if (type == 1) {
        const int64_t image = o.Int("image", -1);
        // The fallback -1 is refused together with negative and too large numbers, so an image
        // backdrop must name its image. The check comes before the image's size is used as the
        // default for width and height.
        if (image < 0 || static_cast<size_t>(image) >= images.size()) Fail(o.where() + ".image names no image of \"images\"");
        fields.width = static_cast<int32_t>(o.Int("width", static_cast<int64_t>(images[static_cast<size_t>(image)].width)));
        fields.height = static_cast<int32_t>(o.Int("height", static_cast<int64_t>(images[static_cast<size_t>(image)].height)));
        // Returns before the shape is read, so a "shape" on an image backdrop is left for the
        // caller's Done() to refuse.
        return ImageBackdropData(fields, static_cast<uint16_t>(image));
    }
    fields.width = static_cast<int32_t>(o.Int("width", 0));
    fields.height = static_cast<int32_t>(o.Int("height", 0));
    const json_value* v = o.Get("shape");
    if (!v) Fail(o.where() + " (a quick backdrop) needs a \"shape\"");
    Object sh(v, o.where() + ".shape");
    ShapeFields shape;
    shape.shape = static_cast<uint16_t>(sh.Int("shape", 2));
    shape.fill = static_cast<uint16_t>(sh.Int("fill", 1));
    shape.thickness = static_cast<uint16_t>(sh.Int("thickness", 0));
    shape.borderColour = sh.Colour("border");
    // The first colour field has three uses. With fill 3 the key "colour" is an image index, not a
    // colour, and has to be given. With shape 1 and another fill the field holds the number under
    // "mirror". Otherwise it is an ordinary colour. Since only the key in use is read, the others
    // are refused by Done().
    if (shape.fill == 3) {
        const int64_t image = sh.Int("colour", -1);
        if (image < 0 || static_cast<size_t>(image) >= images.size()) Fail(sh.where() + ".colour names no image of \"images\"");
        shape.colour1 = static_cast<uint32_t>(image);
    } else if (shape.shape == 1) {
        shape.colour1 = static_cast<uint32_t>(sh.Int("mirror", 0));
    } else {
        shape.colour1 = sh.Colour("colour");
    }
    shape.colour2 = sh.Colour("colour2");
    shape.gradientFlags = sh.Bool("vertical") ? 1 : 0;
    sh.Done();
    return QuickBackdropData(fields, shape);
}

// A definition's animations, by number; images by index of "images".
Bytes ReadAnimations(Object& o, size_t imageCount) {
    const auto list = o.Array("animations");
    if (list.size() > 0x7FFF) Fail(o.where() + ".animations lists too many animations");
    std::vector<AnimationFields> animations;
    for (size_t a = 0; a < list.size(); ++a) {
        const std::string where = o.where() + ".animations[" + std::to_string(a) + "]";
        AnimationFields directions;
        // An animation's number is its place in the list, so null stands for an animation that is
        // not there and keeps the numbers of those after it.
        if (list[a]->type != json_null) {
            if (list[a]->type != json_array) Fail(where + " must be a list of directions or null");
            for (size_t k = 0; k < list[a]->u.array.length; ++k) {
                Object dir(list[a]->u.array.values[k], where + "[" + std::to_string(k) + "]");
                const int64_t number = dir.Int("direction", 0);
                if (number < 0 || number > 31) Fail(dir.where() + ".direction must be 0 to 31");
                // Directions are stored by number, so the list grows up to the one named:
                // directions 0 and 8 give nine entries, of which 1 to 7 have no frames. They may
                // be given in any order.
                if (directions.size() <= static_cast<size_t>(number)) directions.resize(static_cast<size_t>(number) + 1);
                // Taken after the resize, which may move the entries and leave an earlier
                // reference dangling.
                DirectionFields& fields = directions[static_cast<size_t>(number)];
                // Having frames is the mark of a direction already given. This works because an
                // empty "frames" is refused below, so each accepted direction has at least one.
                if (!fields.frames.empty()) Fail(dir.where() + ": direction " + std::to_string(number) + " given twice");
                // Without "maxSpeed" the maximum follows the minimum, so "minSpeed" alone gives a
                // fixed speed.
                const int64_t minSpeed = dir.Int("minSpeed", 0), maxSpeed = dir.Int("maxSpeed", minSpeed);
                if (minSpeed < 0 || minSpeed > 100 || maxSpeed < minSpeed || maxSpeed > 100)
                    Fail(dir.where() + ": speeds must be 0 to 100, the minimum not above the maximum");
                const int64_t repeat = dir.Int("repeat", 0), loopBack = dir.Int("loopBack", 0);
                const auto frames = dir.Array("frames");
                if (frames.empty() || frames.size() > 1000) Fail(dir.where() + ".frames must list 1 to 1000 images");
                if (repeat < 0 || repeat > 0x7FFF) Fail(dir.where() + ".repeat must be 0 to 32767");
                // An index into this direction's frames, from 0: with four frames, 0 to 3 are
                // allowed.
                if (loopBack < 0 || loopBack >= static_cast<int64_t>(frames.size()))
                    Fail(dir.where() + ".loopBack must name one of its frames");
                for (size_t f = 0; f < frames.size(); ++f) {
                    if (frames[f]->type != json_integer || frames[f]->u.integer < 0 ||
                        frames[f]->u.integer >= static_cast<int64_t>(imageCount))
                        Fail(dir.where() + ".frames[" + std::to_string(f) + "] names no image of \"images\"");
                    fields.frames.push_back(static_cast<uint16_t>(frames[f]->u.integer));
                }
                fields.minSpeed = static_cast<uint8_t>(minSpeed);
                fields.maxSpeed = static_cast<uint8_t>(maxSpeed);
                fields.repeat = static_cast<int16_t>(repeat);
                fields.loopBack = static_cast<int16_t>(loopBack);
                dir.Done();
            }
            // An empty list is refused, so that null is the only way to write an animation without
            // directions.
            if (directions.empty()) Fail(where + " lists no direction (null: no animation)");
        }
        animations.push_back(std::move(directions));
    }
    return AnimationsBlock(std::span<const AnimationFields>(animations));
}

// The folder of the description being read: files it names are found from there.
std::string descriptionFolder = ".";

// A formatted text's block (type 8): its options, background colour, size and
// RTF text, given inline ("rtf") or in a file ("rtfFile").
Bytes ReadFormattedTextData(Object& o) {
    FormattedTextFields fields;
    const int64_t width = o.Int("width", 100), height = o.Int("height", 100);
    if (width < 1 || width > 0x7FFF || height < 1 || height > 0x7FFF)
        Fail(o.where() + ": a formatted text's width and height must be 1 to 32767");
    const int64_t options = o.Int("textOptions", 0);
    if (options < 0 || options > 0xF) Fail(o.where() + ".textOptions must be 0 to 15 (0x1, 0x2, 0x4, 0x8)");
    fields.width = static_cast<int16_t>(width);
    fields.height = static_cast<int16_t>(height);
    fields.options = static_cast<uint32_t>(options);
    // White when no colour is given. Colour alone would make it black, so the key is looked for
    // first; "#000000" still gives black.
    fields.colour = o.Get("colour") ? o.Colour("colour") : 0xFFFFFF;
    const auto file = o.Text("rtfFile");
    const auto inline_ = o.Text("rtf");
    if (file && inline_) Fail(o.where() + ": give \"rtf\" or \"rtfFile\", not both");
    // The description's folder is put before the name whatever it looks like, so a name with a
    // leading slash is also looked for below that folder.
    if (file) fields.rtf = ReadFile(descriptionFolder + "/" + *file);
    else if (inline_) fields.rtf.assign(inline_->begin(), inline_->end());
    else Fail(o.where() + ": a formatted text needs \"rtf\" or \"rtfFile\"");
    // Tests the text from either source, so an empty file is refused like an empty "rtf".
    if (fields.rtf.empty()) Fail(o.where() + ": the formatted text's RTF text is empty");
    return FormattedTextData(fields);
}

// Object definitions of type 2 and above: the common part with the object
// flags, the option word, the identifier and the edit data.
std::vector<DefinitionFields> ReadDefinitions(Object& d, const std::vector<ExtensionListEntry>& extensions,
                                              const std::vector<std::u16string>& movementModules, size_t fontCount,
                                              bool utf16, const std::vector<ImageRecordFields>& images) {
    std::vector<DefinitionFields> definitions;
    const auto list = d.Array("definitions");
    for (size_t i = 0; i < list.size(); ++i) {
        Object o(list[i], "definitions[" + std::to_string(i) + "]");
        DefinitionFields def;
        // Without "handle" a definition is known by its place in the list. Items name definitions
        // by number and event parameters store this handle, so given handles have to agree with
        // those references.
        def.handle = static_cast<uint16_t>(o.Int("handle", static_cast<int64_t>(i), 0, 0xFFFF));
        def.name = o.Text16("name").value_or(u"Object");
        const auto extension = o.Text16("extension");
        def.type = static_cast<uint16_t>(o.Int("type", 2));
        if (extension) {
            // The extension decides the type, even when "type" is given too. Slot numbers follow
            // the "extensions" list, so the first module's objects have type 32.
            size_t slot = 0;
            while (slot < extensions.size() && extensions[slot].name != *extension) ++slot;
            if (slot == extensions.size()) Fail(o.where() + ".extension names no module of \"extensions\"");
            def.type = static_cast<uint16_t>(32 + slot);
        }
        if (def.type < 2 && !extension) {
            // Backdrops have a layout of their own and none of the fields below, so they leave the
            // loop here. Keys such as "flags" or "movements" are then refused as unknown.
            def.data = ReadBackdropData(o, def.type, images);
            o.Done();
            definitions.push_back(std::move(def));
            continue;
        }
        DefinitionData data;
        data.Long(16, static_cast<uint32_t>(o.Int("flags", 0)));
        // The qualifiers it carries, at 20: eight words, 0xFFFF for none.
        const auto qualifiers = o.Array("qualifiers");
        if (qualifiers.size() > kQualifierWords) Fail(o.where() + ".qualifiers lists at most 8 numbers");
        // All eight words are written, used or not, because CarriedQualifiers reads all eight back
        // from the finished data. With "qualifiers": [5] the first word is 5 and the other seven
        // are 0xFFFF.
        for (size_t k = 0; k < kQualifierWords; ++k) {
            uint16_t word = 0xFFFF;
            if (k < qualifiers.size()) {
                if (qualifiers[k]->type != json_integer || qualifiers[k]->u.integer < 0 || qualifiers[k]->u.integer > 0x7FFF)
                    Fail(o.where() + ".qualifiers must hold numbers from 0 to 32767");
                word = static_cast<uint16_t>(qualifiers[k]->u.integer);
            }
            data.Word(kQualifiersAt + 2 * k, word);
        }
        data.Word(42, static_cast<uint16_t>(o.Int("options", 0x8)));
        // A given identifier comes first; the fixed one for type 8 is only the fallback.
        if (const uint32_t id = FourCharacters(o, "identifier")) data.Long(46, id);
        else if (def.type == 8) data.Long(46, 0x20465452); // a formatted text's "RTF "
        if (const json_value* edit = o.Get("editData")) {
            Object e(edit, o.where() + ".editData");
            ByteSink block;
            const auto words = e.Array("words");
            // The size counts the block's three leading words as well: two entries in "words" give
            // 12 + 8, which is 20.
            block.U32(static_cast<uint32_t>(12 + 4 * words.size()));
            block.U32(0);
            block.U32(static_cast<uint32_t>(e.Int("version", 0)));
            for (size_t w = 0; w < words.size(); ++w)
                block.U32(ColourValue(words[w], e.where() + ".words[" + std::to_string(w) + "]"));
            e.Done();
            data.Block(36, block.bytes());
        }
        // Offset 12 takes the data that belongs to the type: a text, a formatted text, a
        // sub-application or a display. The conditions from here on exclude one another by type,
        // so at most one block is placed there.
        if (def.type == 3) {
            data.Block(12, ReadTextData(o, fontCount, utf16));
        } else if (def.type == 8) {
            data.Block(12, ReadFormattedTextData(o));
        } else if (o.Get("paragraphs") || o.Get("width") || o.Get("height")) {
            // The keys have been marked as read by the tests above, so they are refused here with
            // a message that says where they belong; Done() would no longer catch them. The
            // similar tests below follow the same pattern.
            Fail(o.where() + ": only a text (type 3) takes \"paragraphs\", \"width\" and \"height\"");
        }
        if (def.type == 9) {
            data.Block(12, ReadSubApplication(o, utf16));
        } else if (o.Get("subApplication")) {
            Fail(o.where() + ": only a sub-application (type 9) takes \"subApplication\"");
        }
        if (def.type != 8 && (o.Get("rtf") || o.Get("rtfFile") || o.Get("textOptions") || o.Get("colour")))
            Fail(o.where() + ": only a formatted text (type 8) takes \"rtf\", \"rtfFile\", \"textOptions\" and \"colour\"");
        if (def.type >= 5 && def.type <= 7 && !extension) {
            // The display may be left out, and then the definition has no block at 12. A counter's
            // limits at 10 are written in any case, as zeros when none are given.
            if (o.Get("display")) data.Block(12, ReadCounterDisplay(o, def.type, fontCount, images));
            if (def.type == 7) data.Block(10, ReadCounterLimits(o));
            else if (o.Get("limits")) Fail(o.where() + ": only a counter (type 7) takes \"limits\"");
        } else if (o.Get("display") || o.Get("limits")) {
            Fail(o.where() + ": only scores, lives and counters (types 5 to 7) take \"display\" and \"limits\"");
        }
        const std::vector<MovementFields> movements = ReadMovements(o, movementModules, utf16);
        if (!movements.empty()) data.Block(4, MovementsBlock(movements, utf16));
        if (o.Get("animations")) {
            // The flag is asked for instead of being set silently, so the description's "flags"
            // are exactly what is stored. Reading the key a second time does no harm.
            if (!(o.Int("flags", 0) & 0x20)) Fail(o.where() + ".animations need the animation block (flags 0x20)");
            data.Block(6, ReadAnimations(o, images.size()));
        }
        def.data = data.bytes;
        o.Done();
        definitions.push_back(std::move(def));
    }
    return definitions;
}

// The items of a frame in layer order, each layer given its first item and count.
std::vector<FrameItemFields> ReadItems(Object& f, std::vector<LayerFields>& layers) {
    std::vector<FrameItemFields> items;
    const auto list = f.Array("items");
    for (size_t i = 0; i < list.size(); ++i) {
        Object o(list[i], f.where() + ".items[" + std::to_string(i) + "]");
        FrameItemFields item;
        // Items are numbered from 1 in the order of the description. The number is set before the
        // sort, so it stays with the item when layers change the order.
        item.number = static_cast<uint16_t>(o.Int("number", static_cast<int64_t>(i + 1), 0, 0xFFFF));
        item.definition = static_cast<uint16_t>(o.Int("definition", 0, 0, 0xFFFF));
        item.x = static_cast<int32_t>(o.Int("x", 0, INT32_MIN, INT32_MAX));
        item.y = static_cast<int32_t>(o.Int("y", 0, INT32_MIN, INT32_MAX));
        item.layer = static_cast<uint16_t>(o.Int("layer", 0, 0, 0xFFFF));
        // Checked here because the layer is used as an index below.
        if (item.layer >= layers.size()) Fail(o.where() + ".layer names no layer of the frame");
        o.Done();
        items.push_back(item);
    }
    // The sort is stable, so items of one layer keep the order of the description. Items with
    // layers 1, 0, 1 are stored as 0, 1, 1: layer 0 then starts at item 0 with one item, and layer
    // 1 starts at item 1 with two.
    std::stable_sort(items.begin(), items.end(), [](const FrameItemFields& a, const FrameItemFields& b) { return a.layer < b.layer; });
    for (const FrameItemFields& item : items) {
        LayerFields& layer = layers[item.layer];
        // A count of 0 marks the first item met of a layer, whose position is taken from its
        // address in the list. The loop must therefore go by reference. Layers without items are
        // left as they came.
        if (layer.itemCount == 0) layer.firstItem = static_cast<uint32_t>(&item - items.data());
        ++layer.itemCount;
    }
    return items;
}

// A frame's fade-in or fade-out, when the frame has one.
std::optional<TransitionFields> ReadFade(Object& f, const char* key) {
    const json_value* v = f.Get(key);
    if (!v) return std::nullopt;
    Object t(v, f.where() + "." + key);
    TransitionFields fade;
    const auto module = t.Text16("module");
    if (!module || module->empty()) Fail(t.where() + ".module must name the transition module");
    fade.module = *module;
    fade.id = FourCharacters(t, "effect");
    // FourCharacters gives 0 for an absent key, so the check makes "effect" compulsory.
    if (!fade.id) Fail(t.where() + ".effect must have four characters");
    const int64_t duration = t.Int("duration", 1000);
    if (duration < 0 || duration > 0xFFFFFFFF) Fail(t.where() + ".duration must be a number of milliseconds");
    fade.duration = static_cast<uint32_t>(duration);
    // The key's presence sets the flag, so a black fill is still a fill. A colour of 0 without the
    // flag would not show the difference.
    if (const json_value* colour = t.Get("colour")) {
        fade.colour = ColourValue(colour, t.where() + ".colour");
        fade.flags |= 1; // fill with the colour
    }
    const auto bytes = t.Array("parameters");
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i]->type != json_integer || bytes[i]->u.integer < 0 || bytes[i]->u.integer > 255)
            Fail(t.where() + ".parameters[" + std::to_string(i) + "] must be a byte");
        fade.parameters.push_back(static_cast<uint8_t>(bytes[i]->u.integer));
    }
    t.Done();
    return fade;
}

// --- events ---

// Routine counts of the types the events name: conditions, actions (for
// object types: their own, from 80 and -81).
struct TypeRoutines {
    int conditions, actions;
};
// Indexed by type + 7, so the first pair is for type -7 and the last, 40 conditions and 39
// actions, for type -1.
constexpr TypeRoutines kNonInstanceRoutines[7] = {{6, 11}, {12, 2}, {23, 2}, {8, 3}, {10, 37}, {9, 34}, {40, 39}};
// The routines that every object type shares, numbered below 80; an object type's own routines
// follow them.
constexpr TypeRoutines kCommonRoutines = {43, 80};
// The first pair is for type 2 and the last for type 9. Extension types have no entry.
constexpr TypeRoutines kOwnRoutines[8] = {{1, 10}, {0, 9}, {3, 1}, {0, 0}, {0, 0}, {1, 7}, {0, 35}, {4, 15}};

struct NamedKey {
    const char* name;
    int code;
};
constexpr NamedKey kKeys[] = {{"Space", 32}, {"Escape", 27}, {"Enter", 13}, {"Tab", 9},     {"Left", 37},
                              {"Up", 38},    {"Right", 39},  {"Down", 40},  {"Shift", 16}, {"Control", 17},
                              {"Delete", 46}, {"Backspace", 8}};

int KeyCode(const std::string& name, const std::string& where) {
    for (const NamedKey& k : kKeys)
        if (name == k.name) return k.code;
    // A single letter or digit is its own code, so "A" is 65. Small letters are refused, and "F"
    // alone is the letter, not a function key.
    if (name.size() == 1 && ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= '0' && name[0] <= '9'))) return name[0];
    if (name.size() >= 2 && name[0] == 'F' && name.find_first_not_of("0123456789", 1) == std::string::npos) {
        const int n = std::stoi(name.substr(1));
        // Function keys follow one another from 112: "F1" is 112 and "F12" is 123. "F0" and "F13"
        // fall through to the refusal.
        if (n >= 1 && n <= 12) return 111 + n;
    }
    Fail(where + ": unknown key \"" + name + "\"");
}

// The names of "sounds", by number, for the parameters that name a sample.
std::vector<std::u16string>& SoundNames() {
    // Shared by ReadSounds, which fills it, and ReadParameter, which searches it. A name's
    // position is the number that events store.
    static std::vector<std::u16string> names;
    return names;
}

bool SameSoundName(std::u16string_view a, std::u16string_view b) {
    // Only A to Z are folded, so "Ping" and "PING" are the same name while accented letters must
    // match exactly.
    const auto fold = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char16_t x, char16_t y) { return fold(x) == fold(y); });
}

// The sound bank's records: each a WAV file of a fading sine tone.
std::vector<std::optional<Bytes>> ReadSounds(Object& d, RecordForm form) {
    std::vector<std::optional<Bytes>> records;
    // Names left from an earlier build in the same process would shift the numbers, so the list
    // starts empty.
    SoundNames().clear();
    const auto list = d.Array("sounds");
    if (list.size() > 0x7FFF) Fail("description.sounds lists too many sounds");
    for (size_t i = 0; i < list.size(); ++i) {
        Object o(list[i], "sounds[" + std::to_string(i) + "]");
        const std::u16string name = o.Text16("name").value_or(u"");
        if (name.empty() || name.size() > 64) Fail(o.where() + ".name must be 1 to 64 characters");
        // Samples are looked up by name without regard to case, so two names that differ only in
        // case could not be told apart.
        for (const std::u16string& other : SoundNames())
            if (SameSoundName(name, other)) Fail(o.where() + ".name is the name of an earlier sound");
        const double frequency = static_cast<double>(Bounded(o, "frequency", 880, 20, 20000));
        const int64_t ms = Bounded(o, "ms", 150, 1, 10000);
        const int64_t rate = Bounded(o, "rate", 22050, 8000, 48000);
        const double volume = static_cast<double>(Bounded(o, "volume", 50, 0, 100)) / 100.0;
        o.Done();
        // The defaults, 22050 samples a second for 150 ms, give 3307 samples, the half being
        // dropped. The lowest values allowed, 8000 and 1 ms, still give 8, so the division by
        // count below cannot be by zero.
        const size_t count = static_cast<size_t>(rate * ms / 1000);
        Bytes samples(2 * count);
        for (size_t n = 0; n < count; ++n) {
            const double t = static_cast<double>(n) / static_cast<double>(rate);
            // Falls in a straight line from 1 at the first sample to just above 0 at the last.
            const double fade = 1.0 - static_cast<double>(n) / static_cast<double>(count);
            // Volume and fade are at most 1, so the product stays within -32767 to 32767 and fits
            // the 16-bit sample.
            const auto v = static_cast<int16_t>(std::lround(32767.0 * volume * fade * std::sin(2.0 * M_PI * frequency * t)));
            // Low byte first, as a WAV file holds its 16-bit samples. The value passes through an
            // unsigned type so that negative samples split into the right two bytes.
            samples[2 * n] = static_cast<uint8_t>(static_cast<uint16_t>(v) & 0xFF);
            samples[2 * n + 1] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
        }
        SoundRecordFields sound;
        sound.name = name;
        sound.typeAndFlags = 1;  // a sample held in the bank
        sound.data = WavBytes(1, 1, 16, static_cast<uint32_t>(rate), samples);
        records.emplace_back(SoundRecord(sound, form));
        // Added in step with the record, so a name's index is also its sound's index in the bank.
        SoundNames().push_back(name);
    }
    return records;
}

// The object info (or qualifier, bit 15) and type of an item's or a
// parameter's "object" (a definition's name) or "qualifier" (a number the
// definitions carry, all of one type).
std::pair<uint16_t, int16_t> ReadObjectName(const std::optional<std::u16string>& object, const json_value* qualifier,
                                            const std::string& where, const std::vector<DefinitionFields>& definitions);

EventParameterFields ReadParameter(const json_value* v, const std::string& where, bool utf16,
                                   const std::vector<DefinitionFields>& definitions) {
    Object o(v, where);
    EventParameterFields p;
    const json_value* codeValue = o.Get("code");
    if (!codeValue || codeValue->type != json_integer) Fail(where + ".code must be an integer");
    p.code = static_cast<int16_t>(codeValue->u.integer);
    ByteSink data;
    // All the alternatives are read before one is chosen. That lets them be counted, and leaves
    // Done() only the keys that are no alternative at all.
    const json_value* value = o.Get("value");
    const auto key = o.Text("key");
    const auto expression = o.Text("expression");
    const json_value* create = o.Get("create");
    const auto object = o.Text16("object");
    const json_value* qualifier = o.Get("qualifier");
    const auto sample = o.Text16("sample");
    const json_value* group = o.Get("group");
    // Each term is 0 or 1, so the sum is the number of alternatives given, and it must be exactly
    // one.
    if ((value != nullptr) + key.has_value() + expression.has_value() + (create != nullptr) + object.has_value() +
            (qualifier != nullptr) + sample.has_value() + (group != nullptr) != 1)
        Fail(where + " takes one of \"value\", \"key\", \"expression\", \"create\", \"object\", \"qualifier\" and \"sample\""
                     " (or \"group\")");
    if (group) {
        // The event's index for now: ReadEvents makes it the group's offset.
        if (p.code != 39) Fail(where + ".group goes with code 39");
        if (group->type != json_integer || group->u.integer < 0 || group->u.integer > 0xFFFF)
            Fail(where + ".group must be the index of an event");
        // Written as four bytes, the same size as the offset that replaces it, so nothing after it
        // moves.
        data.U32(static_cast<uint32_t>(group->u.integer));
    } else if (object || qualifier) {
        // An object parameter (code 1): the object info's list (filled at
        // frame start), its number and its type.
        const auto [objectInfo, type] = ReadObjectName(object, qualifier, where, definitions);
        data.Append(ObjectParameterData(objectInfo, type));
    } else if (sample) {
        // {s16 the sample's number, u16 flags, its name in 64 characters}.
        if (p.code != 6 && p.code != 35) Fail(where + ".sample goes with code 6 or 35");
        const std::vector<std::u16string>& names = SoundNames();
        const auto found = std::find_if(names.begin(), names.end(), [&](const std::u16string& n) { return SameSoundName(n, *sample); });
        if (found == names.end()) Fail(where + ".sample names no sound of \"sounds\"");
        const int64_t flags = o.Int("sampleFlags", 0);
        if (flags < 0 || flags > 0xFFFF) Fail(where + ".sampleFlags must be 0 to 65535");
        // The distance from the start of the list is the sound's number. The name stored after it
        // is the one from "sounds", not the spelling used here, which may differ in case.
        data.I16(static_cast<int16_t>(found - names.begin()));
        data.U16(static_cast<uint16_t>(flags));
        data.Append(StoredField(*found, utf16, 64));
    } else if (create) {
        // An absolute position (22 bytes), then the frame item and the definition.
        Object c(create, where + ".create");
        // Checks the range before narrowing, so a position beyond 16 bits is refused and not
        // wrapped.
        const auto field = [&](const char* name, int64_t fallback) {
            const int64_t v = c.Int(name, fallback);
            if (v < -32768 || v > 32767) Fail(c.where() + "." + name + " must be a 16-bit number");
            return static_cast<int16_t>(v);
        };
        // The fields from here to the layer add up to the 22 bytes of the position. The item, the
        // definition and a closing zero of 32 bits bring the whole to 30. The order of the calls
        // is the layout, so none may be moved.
        data.I16(-1);
        data.U16(0);
        data.I16(field("x", 0));
        data.I16(field("y", 0));
        data.I16(0);
        data.I16(0);
        data.U32(static_cast<uint32_t>(c.Int("directions", 1)));
        data.I16(0);
        data.I16(-1);
        data.I16(field("layer", 0));
        data.I16(field("item", -1));
        data.I16(field("definition", 0));
        data.U32(0);
        c.Done();
    } else if (value) {
        if (value->type != json_integer) Fail(where + ".value must be an integer");
        // These three codes take a 32-bit value; every other code takes 16 bits, of which a larger
        // number would keep only the low half.
        if (p.code == 2 || p.code == 24 || p.code == 29)
            data.U32(static_cast<uint32_t>(value->u.integer));
        else
            data.I16(static_cast<int16_t>(value->u.integer));
    } else if (key) {
        data.I16(static_cast<int16_t>(KeyCode(*key, where + ".key")));
    } else {
        // The comparison word stands before the expression's tokens, and a 32-bit zero closes
        // them.
        const int64_t comparison = o.Int("comparison", 0);
        if (comparison < 0 || comparison > 5) Fail(where + ".comparison must be 0 to 5");
        try {
            data.I16(static_cast<int16_t>(comparison));
            // Object expressions name a definition: its type and object info.
            const InfixObjects objects = [&](std::u16string_view name, int16_t* type, uint16_t* objectInfo) {
                // The first definition of that name is taken, as in ReadObjectName, so a later one
                // with the same name cannot be reached by name.
                for (const DefinitionFields& d : definitions)
                    if (d.name == name) {
                        *type = static_cast<int16_t>(d.type);
                        *objectInfo = d.handle;
                        return true;
                    }
                return false;
            };
            data.Append(InfixTokens(*expression, utf16, objects));
            data.U32(0);
        } catch (const std::invalid_argument& e) {
            // Puts the place in the description before the message, which the expression reader
            // does not know.
            Fail(where + ": " + e.what());
        }
    }
    p.data = data.bytes();
    o.Done();
    return p;
}

std::pair<uint16_t, int16_t> ReadObjectName(const std::optional<std::u16string>& object, const json_value* qualifier,
                                            const std::string& where, const std::vector<DefinitionFields>& definitions) {
    if (qualifier) {
        if (qualifier->type != json_integer || qualifier->u.integer < 0 || qualifier->u.integer > 0x7FFF)
            Fail(where + ".qualifier must be a number from 0 to 32767");
        const auto number = static_cast<uint16_t>(qualifier->u.integer);
        // The type of the definitions that carry it.
        std::set<uint16_t> types;
        for (const DefinitionFields& d : definitions) {
            const std::vector<uint16_t> carried = CarriedQualifiers(d);
            if (std::find(carried.begin(), carried.end(), number) != carried.end()) types.insert(d.type);
        }
        if (types.size() != 1) Fail(where + ".qualifier must be carried by definitions of one type");
        return {static_cast<uint16_t>(0x8000 | number), static_cast<int16_t>(*types.begin())};
    }
    // Reached only without a qualifier. Both callers have made sure that one of the two is given,
    // so the object's name is there to be read.
    auto def = std::find_if(definitions.begin(), definitions.end(), [&](const DefinitionFields& d) { return d.name == *object; });
    if (def == definitions.end()) Fail(where + ".object names no definition");
    return {def->handle, static_cast<int16_t>(def->type)};
}

EventItemFields ReadEventItem(const json_value* v, const std::string& where, bool condition,
                              const std::vector<DefinitionFields>& definitions, bool utf16) {
    Object o(v, where);
    EventItemFields item;
    const auto object = o.Text16("object");
    const json_value* type = o.Get("type");
    const json_value* qualifier = o.Get("qualifier");
    // Exactly one of the three must be given. "type" is for the routines that belong to no object;
    // the other two take their type from the definitions.
    if (object.has_value() + (type != nullptr) + (qualifier != nullptr) != 1)
        Fail(where + " takes one of \"type\", \"object\" and \"qualifier\"");
    if (qualifier || object) {
        const auto [objectInfo, objectType] = ReadObjectName(object, qualifier, where, definitions);
        item.type = objectType;
        item.objectInfo = objectInfo;
    } else {
        if (type->type != json_integer || type->u.integer < -7 || type->u.integer > -1)
            Fail(where + ".type must be -7 to -1 (or give an \"object\")");
        item.type = static_cast<int16_t>(type->u.integer);
    }
    const json_value* numberValue = o.Get("number");
    if (!numberValue || numberValue->type != json_integer) Fail(where + ".number must be an integer");
    const int64_t n = numberValue->u.integer;
    // The number must name a routine of the type.
    bool known;
    if (item.type < 0) {
        // Conditions count down from -1 and actions up from 0. Type -1, with 40 and 39 routines,
        // takes conditions -1 to -40 and actions 0 to 38.
        const TypeRoutines r = kNonInstanceRoutines[item.type + 7];
        known = condition ? n <= -1 && n >= -r.conditions : n >= 0 && n < r.actions;
    } else {
        const TypeRoutines own = item.type <= 9 ? kOwnRoutines[item.type - 2] : TypeRoutines{0x7FFF, 0x7FFF};
        // An object type has the shared routines and its own. For type 2, with 1 condition and 10
        // actions of its own, conditions are -1 to -43 and -81, and actions are 0 to 89.
        // Conditions -44 to -80 belong to nothing and are refused.
        known = condition ? (n <= -1 && n >= -kCommonRoutines.conditions) || (n <= -81 && n >= -80 - own.conditions)
                          : (n >= 0 && n < kCommonRoutines.actions) || (n >= 80 && n < 80 + own.actions);
    }
    if (!known) Fail(where + ".number " + std::to_string(n) + " names no " + (condition ? "condition" : "action") + " of the type");
    item.number = static_cast<int16_t>(n);
    item.flags = static_cast<uint8_t>(o.Int("flags", 0));
    item.flags2 = o.Bool("negated") ? 1 : 0;
    const auto parameters = o.Array("parameters");
    for (size_t i = 0; i < parameters.size(); ++i)
        item.parameters.push_back(
            ReadParameter(parameters[i], where + ".parameters[" + std::to_string(i) + "]", utf16, definitions));
    o.Done();
    return item;
}

// The frame's event program block; empty without events.
Bytes ReadEvents(Object& f, const std::vector<DefinitionFields>& definitions, bool utf16) {
    const auto list = f.Array("events");
    // Nothing is written for an empty list; BuildApplication then leaves out the event chunk
    // altogether.
    if (list.empty()) return {};
    std::vector<EventGroupFields> groups;
    int16_t identifier = 1;
    for (size_t g = 0; g < list.size(); ++g) {
        const std::string where = f.where() + ".events[" + std::to_string(g) + "]";
        Object e(list[g], where);
        EventGroupFields group;
        const auto conditions = e.Array("conditions");
        const auto actions = e.Array("actions");
        // Every event has at least one condition, which the search for group openers below relies
        // on when it looks at the first.
        if (conditions.empty()) Fail(where + " needs a condition");
        for (size_t i = 0; i < conditions.size(); ++i) {
            group.conditions.push_back(
                ReadEventItem(conditions[i], where + ".conditions[" + std::to_string(i) + "]", true, definitions, utf16));
            // Identifiers run from 1 through all conditions of the frame and do not start again
            // with each event. Actions are given none.
            group.conditions.back().identifier = identifier++;
        }
        for (size_t i = 0; i < actions.size(); ++i)
            group.actions.push_back(ReadEventItem(actions[i], where + ".actions[" + std::to_string(i) + "]", false, definitions, utf16));
        e.Done();
        groups.push_back(std::move(group));
    }
    // Group references (code 39) hold the offset of the event that opens the
    // group.
    const std::vector<size_t> offsets = EventGroupOffsets(groups);
    for (size_t g = 0; g < groups.size(); ++g)
        for (auto* items : {&groups[g].conditions, &groups[g].actions})
            for (EventItemFields& item : *items)
                for (EventParameterFields& p : item.parameters) {
                    // Only the four-byte form made from "group" is changed. A code 39 given as a
                    // plain "value" has two bytes and stays as it is.
                    if (p.code != 39 || p.data.size() != 4) continue;
                    // Puts the index together again from the low byte up, the order in which
                    // ReadParameter wrote it.
                    const uint32_t index = p.data[0] | p.data[1] << 8 | uint32_t{p.data[2]} << 16 | uint32_t{p.data[3]} << 24;
                    // An event opens a group when its first condition has type -1 and number -10.
                    // The index is checked first, so the list is not read past its end.
                    if (index >= groups.size() || groups[index].conditions.front().type != -1 ||
                        groups[index].conditions.front().number != -10)
                        Fail(f.where() + ".events[" + std::to_string(g) + "]: group " + std::to_string(index) +
                             " is no event that opens a group");
                    // The offset takes the place of the index, low byte first, in the same four
                    // bytes. Since no size changes, the offsets worked out above remain true.
                    for (size_t k = 0; k < 4; ++k) p.data[k] = static_cast<uint8_t>(offsets[index] >> (8 * k));
                }
    EventHeaderFields header;
    header.objectInfos = static_cast<uint16_t>(definitions.size());
    // The qualifier table: every qualifier the definitions carry, with their type.
    for (const DefinitionFields& d : definitions)
        for (uint16_t q : CarriedQualifiers(d)) {
            // Bit 15 marks the number as a qualifier, so qualifier 5 of a type 2 object is listed
            // as 0x8005 with 2. A pair is listed once however many definitions carry it.
            const std::pair<uint16_t, uint16_t> entry{static_cast<uint16_t>(0x8000 | q), d.type};
            if (std::find(header.qualifiers.begin(), header.qualifiers.end(), entry) == header.qualifiers.end())
                header.qualifiers.push_back(entry);
        }
    // The counts are indexed by type + 7: type -7 at 0, type -1 at 6, type 2 at 9 and type 9 at
    // 16. Types 0 and 1 keep the header's own values. For objects only their own conditions are
    // counted, not the shared ones.
    for (int t = -7; t <= -1; ++t) header.conditionCounts[static_cast<size_t>(t + 7)] = static_cast<uint16_t>(kNonInstanceRoutines[t + 7].conditions);
    for (int t = 2; t <= 9; ++t) header.conditionCounts[static_cast<size_t>(t + 7)] = static_cast<uint16_t>(kOwnRoutines[t - 2].conditions);
    return EventProgramBlock(header, groups);
}

// Frees the parsed tree when BuildApplication ends, by return or by exception. Every Object and
// every value pointer leads into this tree, so none may outlive it.
struct JsonDocument {
    json_value* root = nullptr;
    ~JsonDocument() {
        if (root) json_value_free(root);
    }
};

} // namespace

Bytes BuildApplication(const std::string& descriptionPath) {
    const Bytes text = ReadFile(descriptionPath);
    const size_t slash = descriptionPath.rfind('/');
    // "maps/demo.json" gives "maps", and a bare file name gives ".". For a file in the root folder
    // this is empty, and the slash that is added later makes the path right again. It has to be
    // set before the definitions are read, which may name files.
    descriptionFolder = slash == std::string::npos ? "." : descriptionPath.substr(0, slash);
    json_settings settings{};
    char error[json_error_max] = {};
    JsonDocument doc;
    // The length is passed along, so the text needs no closing zero. On failure the result is null
    // and the parser has put its message in error.
    doc.root = json_parse_ex(&settings, reinterpret_cast<const json_char*>(text.data()), text.size(), error);
    if (!doc.root) Fail(descriptionPath + ": " + error);
    Object d(doc.root, "description");

    AppDataHeader header;
    // This choice reaches further than the file's first bytes: the readers and bank records below
    // are told it too, as strings != "8bit", and all of them have to agree.
    const std::string strings = d.Text("strings").value_or("utf16");
    if (strings == "8bit")
        header.magic = {'P', 'A', 'M', 'E'};
    else if (strings != "utf16")
        Fail("description.strings must be \"utf16\" or \"8bit\"");
    header.build = static_cast<uint32_t>(d.Int("build", 290));

    std::optional<std::u16string> folder;
    if (const json_value* protect = d.Get("protect")) {
        Object p(protect, "protect");
        // It is the presence of "protect" that turns protection on, not the folder's text.
        folder = p.Text16("folder").value_or(u"");
        p.Done();
    }
    const bool compress = d.Bool("compress");
    // Two forms for two sets of chunks: keyed for the about text, the help file, the frames'
    // headers and passwords and the integrity chunk, packed for the menu and the frames' layers.
    // The two settings are independent of each other.
    const BodyForm keyed = folder ? BodyForm::Enciphered : BodyForm::Raw;
    const BodyForm packed = compress ? BodyForm::Compressed : BodyForm::Raw;

    const auto frames = d.Array("frames");
    if (frames.empty()) Fail("description.frames must list at least one frame");

    AppHeaderFields fields;
    if (const json_value* window = d.Get("window")) {
        Object w(window, "window");
        fields.windowWidth = static_cast<int16_t>(w.Int("width", 320));
        fields.windowHeight = static_cast<int16_t>(w.Int("height", 240));
        fields.borderColour = w.Colour("border");
        w.Done();
    }
    fields.frameRate = static_cast<uint32_t>(d.Int("frameRate", 50));
    // Written with the header, before any frame, so it is taken from the list; the loop below
    // writes exactly one frame for each entry.
    fields.frameCount = static_cast<uint32_t>(frames.size());
    fields.flags1 = static_cast<uint16_t>(d.Int("flags1", 0));
    fields.flags2 = static_cast<uint16_t>(d.Int("flags2", 0x0004));
    fields.flags3 = static_cast<uint16_t>(d.Int("flags3", 0));
    fields.displayMode = static_cast<uint16_t>(d.Int("displayMode", 0));
    fields.initialScore = static_cast<uint32_t>(d.Int("score", 0));
    fields.initialLives = static_cast<uint32_t>(d.Int("lives", 3));
    const auto players = d.Array("players");
    if (players.size() > 4) Fail("description.players lists at most 4 players");
    for (size_t i = 0; i < players.size(); ++i) {
        Object p(players[i], "players[" + std::to_string(i) + "]");
        fields.controls[i] = static_cast<uint16_t>(p.Int("control", 0));
        const auto keys = p.Array("keys");
        if (keys.size() > 8) Fail(p.where() + ".keys lists at most 8 keys");
        for (size_t k = 0; k < keys.size(); ++k) {
            if (keys[k]->type != json_integer) Fail(p.where() + ".keys must hold numbers");
            // Player and key are places in fixed arrays, which the limits of 4 and 8 above
            // protect. Keys not listed keep the defaults of the fields.
            fields.keys[i][k] = static_cast<uint16_t>(keys[k]->u.integer);
        }
        p.Done();
    }

    AppDataWriter app(header);
    app.AppHeader(fields);
    app.Name(d.Text16("name").value_or(u""));
    if (auto about = d.Text16("about")) app.AboutLine(*about);
    if (folder) app.RegionFolder(*folder);
    if (const int64_t codePage = d.Int("codePage", 0)) app.CodePage(static_cast<uint32_t>(codePage));
    app.FrameWindow();
    if (const json_value* menu = d.Get("menu")) app.Chunk(0x2226, ReadMenu(menu), packed);
    // Comes before the first chunk that is written in the keyed form, the about text below.
    if (folder) app.KeyFolder(*folder);
    // Before the extension list: the online-platform extension reads this text
    // as its packed settings while the list loads it.
    if (auto aboutText = d.Text16("aboutText")) app.AboutText(*aboutText, keyed);
    if (auto help = d.Text16("help")) app.HelpFile(*help, keyed);
    const std::vector<ExtensionListEntry> extensions = ReadExtensions(d);
    if (!extensions.empty()) {
        ExtensionListFields list;
        list.slotCount = static_cast<uint16_t>(extensions.size());
        app.ExtensionList(extensions, list);
    }
    // The movement modules' list comes before the definitions that bind them.
    const std::vector<std::u16string> movementModules = ReadNames(d, "movementModules");
    if (!movementModules.empty()) app.MovementModuleList(movementModules);
    // The banks' contents are read here, ahead of their chunks near the end, because definitions
    // and events refer to them by number and are checked against them.
    const std::vector<std::optional<Bytes>> fonts = ReadFonts(d, strings != "8bit");
    const std::vector<ImageRecordFields> images = ReadImages(d);
    const std::vector<std::optional<Bytes>> sounds = ReadSounds(d, RecordForm{strings != "8bit", app.packedBanks()});
    // Kept for the whole build, since the events of each frame look up names, types and qualifiers
    // in it.
    const std::vector<DefinitionFields> definitions =
        ReadDefinitions(d, extensions, movementModules, fonts.size(), strings != "8bit", images);
    if (!definitions.empty()) WriteDefinitions(app, definitions);

    for (size_t i = 0; i < frames.size(); ++i) {
        Object f(frames[i], "frames[" + std::to_string(i) + "]");
        FrameWriter frame = app.NewFrame();
        FrameHeaderFields fh;
        // A frame without a size of its own is as large as the window.
        fh.width = static_cast<int32_t>(f.Int("width", fields.windowWidth));
        fh.height = static_cast<int32_t>(f.Int("height", fields.windowHeight));
        fh.background = f.Colour("background");
        fh.flags = static_cast<uint32_t>(f.Int("flags", 0));
        frame.Header(fh, keyed);
        if (auto name = f.Text16("name")) frame.Name(*name);
        if (auto password = f.Text16("password")) frame.Password(*password, keyed);
        std::vector<LayerFields> layers;
        const auto layerList = f.Array("layers");
        for (size_t l = 0; l < layerList.size(); ++l) {
            Object lo(layerList[l], f.where() + ".layers[" + std::to_string(l) + "]");
            LayerFields layer;
            layer.name = lo.Text16("name").value_or(u"");
            layer.flags = static_cast<uint32_t>(lo.Int("flags", 0));
            layer.xCoefficient = static_cast<float>(lo.Real("x", 1.0));
            layer.yCoefficient = static_cast<float>(lo.Real("y", 1.0));
            lo.Done();
            layers.push_back(layer);
        }
        // Items go to layer 0 unless told otherwise, so a frame always has at least one layer.
        if (layers.empty()) layers.push_back(LayerFields{u"Layer 1"});
        // Must run before the layers are written, because it fills in each layer's first item and
        // item count.
        const std::vector<FrameItemFields> items = ReadItems(f, layers);
        frame.Layers(layers, packed);
        if (!items.empty()) frame.Items(items);
        if (const json_value* maximum = f.Get("pasteMaximum")) {
            if (maximum->type != json_integer || maximum->u.integer < 0 || maximum->u.integer > 0xFFFF)
                Fail(f.where() + ".pasteMaximum must be a number of 0 to 65535");
            frame.Value16(static_cast<uint16_t>(maximum->u.integer));
        }
        if (const auto fadeIn = ReadFade(f, "fadeIn")) frame.FadeIn(*fadeIn);
        if (const auto fadeOut = ReadFade(f, "fadeOut")) frame.FadeOut(*fadeOut);
        // The definitions are shared by all frames, while the events, their identifiers and their
        // group indexes belong to this frame alone.
        const Bytes events = ReadEvents(f, definitions, strings != "8bit");
        if (!events.empty()) frame.EventProgram(events);
        f.Done();
        frame.End();
        // The frame is built in a writer of its own and joins the application only when it is
        // complete.
        app.Frame(frame);
    }
    if (!images.empty()) {
        std::vector<std::optional<Bytes>> records;
        // Records are made in the order of the list, so an image's index in the description is its
        // number in the bank.
        for (const ImageRecordFields& image : images)
            records.emplace_back(ImageRecord(image, RecordForm{strings != "8bit", app.packedBanks()}));
        app.Bank(0, records);
    }
    if (!fonts.empty()) app.Bank(1, fonts);  // the font bank
    if (!sounds.empty()) app.Bank(2, sounds);  // the sound bank
    if (folder) app.Integrity(true, keyed);
    app.End();
    // Comes after every top-level key has been read. A misspelt key is therefore found only when
    // the whole application has been built, but still before any bytes are handed back to be
    // written.
    d.Done();
    return app.bytes();
}

} // namespace quillbuild
