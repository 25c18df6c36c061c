// The packed settings: both text forms, the texts neither reads, and where
// the module takes the text from.
#include <string>

#include "modules/extensions/vaporhub/settings.h"
#include "modules/extensions/vaporhub/texts.h"
#include "tests/modules/extensions/vaporhub/vaporhub_fixture.h"

namespace {

using namespace vaporhub;
using vaporhubtest::VaporhubTest;

using VaporhubSettings = VaporhubTest;

// The 72 digits of a record with the marker, a version, a flag and an id.
std::u16string Packed(uint32_t version, uint8_t flag, uint32_t appId) {
    PackedSettings record;
    record.version = version;
    record.flag = flag;
    record.appId = appId;
    return PackedText(record);
}

TEST_F(VaporhubSettings, PackedTextForm) {
    const std::u16string text = Packed(2, 1, 480);
    ASSERT_EQ(text.size(), 72u);
    EXPECT_EQ(text.substr(0, 36), u"080000065000067000075000069000068000");
    EXPECT_EQ(text.substr(36), u"002000000000001000000000224001000000");
    EXPECT_EQ(PackedSettings{}.appId, kBuiltInAppId);
    EXPECT_EQ(PackedSettings{}.flag, 1);
    EXPECT_EQ(PackedSettings{}.version, 2u);
}

// Each text read into a record that starts as {flag 1, id 9}.
TEST_F(VaporhubSettings, TheTextsBothFormsRead) {
    const struct {
        std::u16string text;
        uint8_t flag;
        uint32_t appId;
    } cases[] = {
        {u"1,77", 1, 77},
        {u"0,77", 0, 77},
        {u"2,77", 0, 77},                        // any other value clears the flag
        {u"12", 1, 9},                           // under three characters: nothing
        {u"", 1, 9},
        {u"1", 1, 9},                            // n is 0
        {u",5,", 0, 5},                          // an empty first piece reads 0; the empty last is not counted
        {u"1,2,3,4,5,6,7,8,9,10,11", 1, 2},
        {u" +1, -3x", 1, 0xFFFFFFFDu},           // as the C library reads integers
        {u"abc", 0, 9},
        {u"1,99999999999", 1, 2147483647},       // beyond 32 bits: saturated
        {u"1,-99999999999", 1, 0x80000000u},
        {Packed(2, 0, 480), 0, 480},             // replaces the whole record
        {Packed(3, 0, 480), 1, 9},               // another version: nothing
        {Packed(2, 0, 480).substr(0, 69), 1, 9}, // 23 bytes: nothing
        {Packed(2, 0, 480) + u"000", 0, 480},    // more bytes than the record: the first 24
        {Packed(2, 0, 480).substr(0, 47), 0, 9}, // 47 digits: one large number
        {u"1" + std::u16string(71, u'0'), 0, 9}, // 72 digits without the marker: saturated, not 1
        {u"000000000000000000000000000000000000000000000001", 1, 9}, // one number, 1
        {u"Built from examples/demo.json by tools/quillbuild.", 0, 9}, // the demo's About text
    };
    for (const auto& c : cases) {
        PackedSettings record;
        record.appId = 9;
        ReadSettingsText(c.text, record);
        EXPECT_EQ(record.flag, c.flag) << WideToUtf8(c.text);
        EXPECT_EQ(record.appId, c.appId) << WideToUtf8(c.text);
        EXPECT_EQ(record.version, 2u);
    }
}

// A settings text of the current application (not its parent's), cut to 255
// characters.
TEST_F(VaporhubSettings, TheCurrentApplicationsText) {
    std::u16string text = u"0,31";
    host.child.aboutText = text.data();
    ReadPackedSettings(&host.services, nullptr);
    EXPECT_EQ(Module().settings.record.flag, 0);
    EXPECT_EQ(Module().settings.record.appId, 31u);
    ASSERT_FALSE(host.runtimeCalls.empty());
    EXPECT_EQ(host.runtimeCalls[0], (std::pair<int32_t, intptr_t>{7, 0}));

    // 300 characters: the 256th and later are not read (the second number
    // starts at the 256th).
    Module().settings = SettingsHolder{};
    std::u16string longText = u"0," + std::u16string(253, u' ') + u"77";
    ASSERT_EQ(longText.size(), 257u);
    host.child.aboutText = longText.data();
    ReadPackedSettings(&host.services, nullptr);
    EXPECT_EQ(Module().settings.record.flag, 0);
    EXPECT_EQ(Module().settings.record.appId, 0u) << "the number cut off";
    longText = u"0," + std::u16string(252, u' ') + u"77" + std::u16string(44, u'x');
    host.child.aboutText = longText.data();
    ReadPackedSettings(&host.services, nullptr);
    EXPECT_EQ(Module().settings.record.appId, 7u);

    // No text (the parent's is not read): the defaults stay.
    Module().settings = SettingsHolder{};
    host.child.aboutText = nullptr;
    ReadPackedSettings(&host.services, nullptr);
    EXPECT_EQ(Module().settings.record.flag, 1);
    EXPECT_EQ(Module().settings.record.appId, kBuiltInAppId);
}

// A host that answers property 113 with a string value: its text wins over
// the application's, and the module frees the value.
TEST_F(VaporhubSettings, AHostAnsweringWithAStringValue) {
    static int deleted;
    deleted = 0;
    class Watched final : public quillrun::CPropValue {
    public:
        explicit Watched(uint32_t id) : id_(id) {}
        void Delete() override {
            ++deleted;
            delete this;
        }
        CPropValue* CreateCopy() override { return new Watched(id_); }
        bool IsEqual(CPropValue*) override { return false; }
        uint32_t GetClassID() override { return id_; }

    private:
        uint32_t id_;
    };
    std::u16string appText = u"0,31";
    host.child.aboutText = appText.data();
    int asked = 0;
    host.onCallFunction = [&](quillrun::RuntimeServices* object, int32_t code, intptr_t a, intptr_t b,
                              intptr_t c) -> intptr_t {
        EXPECT_EQ(object, reinterpret_cast<quillrun::RuntimeServices*>(&asked));
        EXPECT_EQ(code, 7);
        EXPECT_EQ(a, 113);
        EXPECT_EQ(b, 0);
        EXPECT_EQ(c, 0);
        ++asked;
        return reinterpret_cast<intptr_t>(static_cast<quillrun::CPropValue*>(new CPropWStringValue(u"1,480")));
    };
    ReadPackedSettings(&host.services, &asked);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(Module().settings.record.flag, 1);
    EXPECT_EQ(Module().settings.record.appId, 480u);

    // Another kind of value is freed and not read: the application's text is.
    host.onCallFunction = [](quillrun::RuntimeServices*, int32_t, intptr_t, intptr_t, intptr_t) -> intptr_t {
        return reinterpret_cast<intptr_t>(static_cast<quillrun::CPropValue*>(new Watched(0x494E5447)));
    };
    ReadPackedSettings(&host.services, nullptr);
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(Module().settings.record.flag, 0);
    EXPECT_EQ(Module().settings.record.appId, 31u);
}

// The authoring side hands the packed text as property 113 (code 10), then
// reads it back.
TEST_F(VaporhubSettings, WritePackedSettingsHandsThePackedText) {
    Module().settings.record.flag = 0;
    Module().settings.record.appId = 480;
    std::u16string handed;
    host.onCallFunction = [&](quillrun::RuntimeServices*, int32_t code, intptr_t a, intptr_t b, intptr_t) -> intptr_t {
        if (code == 10) {
            EXPECT_EQ(a, 113);
            auto* value = reinterpret_cast<quillrun::CPropValue*>(b);
            EXPECT_EQ(value->GetClassID(), 0x53545257u);
            handed = static_cast<CPropWStringValue*>(value)->text();
            return 0;
        }
        return code == 7 && !handed.empty()
                   ? reinterpret_cast<intptr_t>(static_cast<quillrun::CPropValue*>(new CPropWStringValue(handed.c_str())))
                   : 0;
    };
    WritePackedSettings(&host.services, nullptr);
    EXPECT_EQ(handed, Packed(2, 0, 480));
    ASSERT_EQ(host.runtimeCalls.size(), 2u);
    EXPECT_EQ(host.runtimeCalls[0].first, 10);
    EXPECT_EQ(host.runtimeCalls[1].first, 7);
    EXPECT_EQ(Module().settings.record.flag, 0);
    EXPECT_EQ(Module().settings.record.appId, 480u);
}

// The string value's operations in slot order.
TEST_F(VaporhubSettings, StringValue) {
    CPropWStringValue empty;
    EXPECT_EQ(empty.text(), u"");
    EXPECT_EQ(empty.word, 0u);
    EXPECT_EQ(empty.GetClassID(), 0x53545257u);
    auto* a = new CPropWStringValue(u"abc");
    quillrun::CPropValue* copy = a->CreateCopy();
    EXPECT_TRUE(a->IsEqual(copy));
    EXPECT_TRUE(copy->IsEqual(a));
    CPropWStringValue other(u"abd");
    CPropWStringValue cased(u"ABC");
    EXPECT_FALSE(a->IsEqual(&other));
    EXPECT_FALSE(a->IsEqual(&cased));
    EXPECT_FALSE(a->IsEqual(nullptr));
    CPropWStringValue none(nullptr);
    CPropWStringValue alsoNone;
    EXPECT_TRUE(none.IsEqual(&alsoNone));
    copy->Delete();
    a->Delete();
}

} // namespace
