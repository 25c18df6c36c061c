// The description file "online_client.json":
//
//   {
//     "appId": 1000,                        the application id without steam_appid.txt
//     "user": {"account": 1001, "personaName": "Quill Tester", "loggedOn": true},
//     "friends": [{"account": 1002, "personaName": "Quill Friend"}],
//     "avatars": [{"account": 1001, "size": 64, "state": "ready" | "none" | "fetching",
//                  "width": 64, "height": 64}],   width and height default to the size
//     "overlayEnabledAfterPolls": 0,        IsOverlayEnabled answers false this often first; -1 never
//     "initSucceeds": true,
//     "controllerInitSucceeds": true
//   }
//
// Every member is optional; a member not named keeps its built-in value, and
// "friends" replaces the built-in friend list. Unknown members are ignored.
#include "modules/online_client/back_end.h"

#include <json-parser/json.h>

#include <cctype>
#include <cstring>
#include <memory>

namespace onlineclient {

namespace {

struct JsonFree {
    void operator()(json_value* v) const { json_value_free(v); }
};

class Reader {
public:
    explicit Reader(std::string& reason) : reason_(reason) {}

    bool Fail(const std::string& why) {
        reason_ = why;
        return false;
    }
    const json_value* Member(const json_value* object, const char* name) {
        for (unsigned i = 0; i < object->u.object.length; ++i)
            if (std::strcmp(object->u.object.values[i].name, name) == 0) return object->u.object.values[i].value;
        return nullptr;
    }
    bool Integer(const json_value* v, const std::string& where, int64_t low, int64_t high, int64_t* out) {
        if (v->type != json_integer) return Fail(where + " is not an integer");
        if (v->u.integer < low || v->u.integer > high)
            return Fail(where + " is out of range (" + std::to_string(low) + " to " + std::to_string(high) + ")");
        *out = v->u.integer;
        return true;
    }
    bool Boolean(const json_value* v, const std::string& where, bool* out) {
        if (v->type != json_boolean) return Fail(where + " is not true or false");
        *out = v->u.boolean != 0;
        return true;
    }
    bool Text(const json_value* v, const std::string& where, std::string* out) {
        if (v->type != json_string) return Fail(where + " is not a text");
        *out = std::string(v->u.string.ptr, v->u.string.length);
        if (out->find('\0') != std::string::npos) return Fail(where + " holds a NUL character");
        return true;
    }
    bool Account(const json_value* object, const std::string& where, uint32_t* out) {
        const json_value* v = Member(object, "account");
        if (!v) return Fail(where + ".account is missing");
        int64_t n = 0;
        if (!Integer(v, where + ".account", 1, 0xFFFFFFFFll, &n)) return false;
        *out = static_cast<uint32_t>(n);
        return true;
    }

    bool User(const json_value* v, Settings& s) {
        if (v->type != json_object) return Fail("user is not an object");
        if (const json_value* m = Member(v, "account")) {
            int64_t n = 0;
            if (!Integer(m, "user.account", 1, 0xFFFFFFFFll, &n)) return false;
            s.account = static_cast<uint32_t>(n);
        }
        if (const json_value* m = Member(v, "personaName"))
            if (!Text(m, "user.personaName", &s.personaName)) return false;
        if (const json_value* m = Member(v, "loggedOn"))
            if (!Boolean(m, "user.loggedOn", &s.loggedOn)) return false;
        return true;
    }

    bool Friends(const json_value* v, Settings& s) {
        if (v->type != json_array) return Fail("friends is not a list");
        s.friends.clear();
        for (unsigned i = 0; i < v->u.array.length; ++i) {
            const json_value* f = v->u.array.values[i];
            const std::string where = "friends[" + std::to_string(i) + "]";
            if (f->type != json_object) return Fail(where + " is not an object");
            uint32_t account = 0;
            if (!Account(f, where, &account)) return false;
            std::string name;
            if (const json_value* m = Member(f, "personaName"))
                if (!Text(m, where + ".personaName", &name)) return false;
            s.friends[account] = name;
        }
        return true;
    }

    bool Avatars(const json_value* v, Settings& s) {
        if (v->type != json_array) return Fail("avatars is not a list");
        for (unsigned i = 0; i < v->u.array.length; ++i) {
            const json_value* a = v->u.array.values[i];
            const std::string where = "avatars[" + std::to_string(i) + "]";
            if (a->type != json_object) return Fail(where + " is not an object");
            uint32_t account = 0;
            if (!Account(a, where, &account)) return false;
            const json_value* sizeValue = Member(a, "size");
            if (!sizeValue) return Fail(where + ".size is missing");
            int64_t size = 0;
            if (!Integer(sizeValue, where + ".size", 0, 0x7FFFFFFF, &size)) return false;
            if (!IsAvatarSize(static_cast<int32_t>(size))) return Fail(where + ".size is not 32, 64 or 184");
            AvatarSetting setting;
            setting.state = 1;
            if (const json_value* m = Member(a, "state")) {
                std::string state;
                if (!Text(m, where + ".state", &state)) return false;
                if (state == "ready") setting.state = 1;
                else if (state == "none") setting.state = 0;
                else if (state == "fetching") setting.state = -1;
                else return Fail(where + ".state is not \"ready\", \"none\" or \"fetching\"");
            }
            int64_t width = size, height = size;
            if (const json_value* m = Member(a, "width"))
                if (!Integer(m, where + ".width", 1, 0xFFFFFFFFll, &width)) return false;
            if (const json_value* m = Member(a, "height"))
                if (!Integer(m, where + ".height", 1, 0xFFFFFFFFll, &height)) return false;
            if (static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4 > kMaxImageBytes)
                return Fail(where + " is an image of " + std::to_string(width) + " x " + std::to_string(height) +
                            ", over 64 MiB");
            setting.width = static_cast<uint32_t>(width);
            setting.height = static_cast<uint32_t>(height);
            s.avatars[{account, static_cast<int32_t>(size)}] = setting;
        }
        return true;
    }

    bool Whole(const json_value* root, Settings& s) {
        if (root->type != json_object) return Fail("the description is not a JSON object");
        int64_t n = 0;
        if (const json_value* m = Member(root, "appId")) {
            if (!Integer(m, "appId", 0, 0xFFFFFFFFll, &n)) return false;
            s.appId = static_cast<uint32_t>(n);
        }
        if (const json_value* m = Member(root, "user"))
            if (!User(m, s)) return false;
        if (const json_value* m = Member(root, "friends"))
            if (!Friends(m, s)) return false;
        if (const json_value* m = Member(root, "avatars"))
            if (!Avatars(m, s)) return false;
        if (const json_value* m = Member(root, "overlayEnabledAfterPolls")) {
            if (!Integer(m, "overlayEnabledAfterPolls", -1, 0x7FFFFFFF, &n)) return false;
            s.overlayEnabledAfterPolls = static_cast<int32_t>(n);
        }
        if (const json_value* m = Member(root, "initSucceeds"))
            if (!Boolean(m, "initSucceeds", &s.initSucceeds)) return false;
        if (const json_value* m = Member(root, "controllerInitSucceeds"))
            if (!Boolean(m, "controllerInitSucceeds", &s.controllerInitSucceeds)) return false;
        return true;
    }

private:
    std::string& reason_;
};

} // namespace

bool ReadDescription(const std::string& text, Settings& out, std::string& reason) {
    json_settings settings{};
    char error[json_error_max] = {};
    std::unique_ptr<json_value, JsonFree> root(json_parse_ex(&settings, text.data(), text.size(), error));
    if (!root) {
        reason = std::string("not JSON: ") + error;
        return false;
    }
    Settings next = out;
    Reader reader(reason);
    if (!reader.Whole(root.get(), next)) return false;
    out = std::move(next);
    return true;
}

uint32_t AppIdFromText(const std::string& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    if (begin == end) return 0;
    uint64_t value = 0;
    for (size_t i = begin; i < end; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return 0;
        value = value * 10 + static_cast<uint64_t>(c - '0');
        if (value > 0xFFFFFFFFull) return 0;
    }
    return static_cast<uint32_t>(value);
}

void CopyUtf8Bounded(char* destination, size_t capacity, const std::string& text) {
    if (!destination || capacity == 0) return;
    size_t n = text.size();
    if (n > capacity - 1) {
        n = capacity - 1;
        // Back off to the first byte of the character the cut falls in.
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    }
    std::memcpy(destination, text.data(), n);
    destination[n] = '\0';
}

bool IsAvatarSize(int32_t size) { return size == 32 || size == 64 || size == 184; }

} // namespace onlineclient
