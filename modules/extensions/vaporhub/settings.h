// The module's packed settings: whether to write steam_appid.txt before the
// client starts, and the application id to write. The host's property 113 or
// the current application's settings text (chunk 0x223A) carries them in one
// of two text forms:
//
//   packed  the 24-byte record, each byte as three decimal digits (72 digits);
//   short   up to 10 decimal integers separated by commas: the first is the
//           flag (1 sets it, any other value clears it), the second the id.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "quillrun/app/base/extension_api.h"
#include "quillrun/app/base/runtime_services.h"

namespace vaporhub {

using namespace quillrun;

// The id the record starts with: a build setting (QUILL_VAPORHUB_APP_ID).
extern const uint32_t kBuiltInAppId;

inline constexpr char16_t kPackedMarker[] = u"PACKED";
inline constexpr uint32_t kPackedVersion = 2;
inline constexpr size_t kPackedSize = 24;
// The longest settings text read; a longer one is cut.
inline constexpr size_t kSettingsTextLimit = 255;
// The host's property of the settings and the codes that read and write it.
inline constexpr int32_t kSettingsProperty = 113;
inline constexpr int32_t kCallGetProperty = 7;
inline constexpr int32_t kCallSetProperty = 10;

// The record (stored as text): the marker as six UTF-16 units, the version,
// the flag, three bytes not read, the application id.
struct PackedSettings {
    char16_t marker[6] = {u'P', u'A', u'C', u'K', u'E', u'D'};
    uint32_t version = kPackedVersion;
    uint8_t flag = 1;
    uint8_t unread[3] = {};
    uint32_t appId = kBuiltInAppId;

    // The 24 bytes, little-endian, in record order, and back.
    std::array<uint8_t, kPackedSize> Bytes() const;
    static PackedSettings FromBytes(const uint8_t* bytes);
};

// The module-wide pair: the marker text and the record with its defaults.
struct SettingsHolder {
    std::u16string marker = kPackedMarker;
    PackedSettings record;
};

// The packed form of a record: 72 digits.
std::u16string PackedText(const PackedSettings& record);
// Reads a settings text (already cut to its limit) into the record: a text
// that neither form reads, or a packed one of another version or under 24
// bytes, leaves it as it was. A short-form number beyond 32 bits saturates.
void ReadSettingsText(std::u16string_view text, PackedSettings& record);

// The host's string property value: a word (0) and an owned UTF-16 text.
class CPropWStringValue final : public CPropValue {
public:
    static constexpr uint32_t kClassId = 0x53545257; // "STRW"

    explicit CPropWStringValue(const char16_t* text = nullptr) : text_(text ? text : u"") {}
    ~CPropWStringValue() override = default;
    void Delete() override;
    CPropValue* CreateCopy() override;
    bool IsEqual(CPropValue* other) override;
    uint32_t GetClassID() override { return kClassId; }

    const std::u16string& text() const { return text_; }

    uint32_t word = 0;

private:
    std::u16string text_;
};

// Fills the module's settings from the host: property 113 of the object (0
// at start-up) when the host answers one, else the current application's
// settings text; at most 255 characters of either.
void ReadPackedSettings(RuntimeServices* services, void* object);
// The authoring side: hands the record's packed text to the host as property
// 113, then reads the settings back.
void WritePackedSettings(RuntimeServices* services, void* object);

} // namespace vaporhub
