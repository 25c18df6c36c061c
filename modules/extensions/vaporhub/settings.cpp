/*
 * Converts the module's start-up settings between text and a 24-byte record and exchanges them
 * with the host. Reading asks the host for a string value, falls back to the current application's
 * text, cuts the result and parses it into the one record held in Module().settings; text that
 * cannot be parsed leaves that record alone. Writing formats the same record, hands it over and
 * ends with a read, so the record then follows what the host gives back.
 */
#include "modules/extensions/vaporhub/settings.h"

#include <climits>
#include <cstring>
#include <vector>

#include "modules/extensions/vaporhub/module_state.h"

#ifndef QUILL_VAPORHUB_APP_ID
#define QUILL_VAPORHUB_APP_ID 0
#endif

namespace vaporhub {

const uint32_t kBuiltInAppId = QUILL_VAPORHUB_APP_ID;

namespace {

void PutU32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// The top byte is widened to unsigned before its shift: as a plain int, a byte of 128 or more
// moved up 24 places would reach the sign bit.
uint32_t GetU32(const uint8_t* at) {
    return at[0] | at[1] << 8 | at[2] << 16 | static_cast<uint32_t>(at[3]) << 24;
}

// A decimal integer read as the C library reads one: leading white space, an
// optional sign, digits up to the first other character; 0 when there are
// none. Beyond 32 bits it saturates.
int32_t ReadInteger(std::u16string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    // The magnitude is capped at 2147483648 after each digit, so a long run of digits cannot
    // overflow 64 bits. Negated, the cap is exactly INT32_MIN; left positive, it is one too many
    // and comes down to INT32_MAX below.
    int64_t value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + (text[i] - u'0');
        if (value > int64_t{INT32_MAX} + 1) value = int64_t{INT32_MAX} + 1; // enough to saturate either way
    }
    if (negative) value = -value;
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// Group 1 of "080000" is its second three characters, "000". A number above 255 keeps only its low
// eight bits, so "300" gives 44.
uint8_t ReadGroup(std::u16string_view text, size_t group) {
    return static_cast<uint8_t>(ReadInteger(text.substr(group * 3, 3)));
}

} // namespace

// Each field goes to a fixed offset, low byte first, so the stored form depends neither on struct
// padding nor on the processor's byte order. FromBytes must use the same offsets: marker 0,
// version 12, flag 16, unread 17, id 20.
std::array<uint8_t, kPackedSize> PackedSettings::Bytes() const {
    std::array<uint8_t, kPackedSize> bytes{};
    for (int i = 0; i < 6; ++i) {
        bytes[2 * i] = static_cast<uint8_t>(marker[i]);
        bytes[2 * i + 1] = static_cast<uint8_t>(marker[i] >> 8);
    }
    PutU32(&bytes[12], version);
    bytes[16] = flag;
    std::memcpy(&bytes[17], unread, 3);
    PutU32(&bytes[20], appId);
    return bytes;
}

PackedSettings PackedSettings::FromBytes(const uint8_t* bytes) {
    PackedSettings record;
    for (int i = 0; i < 6; ++i) record.marker[i] = static_cast<char16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    record.version = GetU32(&bytes[12]);
    record.flag = bytes[16];
    std::memcpy(record.unread, &bytes[17], 3);
    record.appId = GetU32(&bytes[20]);
    return record;
}

// Leading zeros keep every byte three digits wide, which lets ReadGroup find it by position. 'P'
// is 80 with a zero high byte, so a default record's text starts "080000".
std::u16string PackedText(const PackedSettings& record) {
    std::u16string text;
    for (uint8_t byte : record.Bytes()) {
        text += static_cast<char16_t>(u'0' + byte / 100);
        text += static_cast<char16_t>(u'0' + byte / 10 % 10);
        text += static_cast<char16_t>(u'0' + byte % 10);
    }
    return text;
}

void ReadSettingsText(std::u16string_view text, PackedSettings& record) {
    const size_t groups = text.size() / 3;
    // 48 characters are 16 groups: the 12 marker bytes and the 4 version bytes. That makes the
    // version readable below even when the record is cut short.
    if (text.size() >= 48) {
        const std::array<uint8_t, kPackedSize> defaults = PackedSettings{}.Bytes();
        bool marked = true;
        for (size_t i = 0; i < 12 && marked; ++i) marked = ReadGroup(text, i) == defaults[i];
        if (marked) {
            std::vector<uint8_t> bytes(groups);
            for (size_t i = 0; i < groups; ++i) bytes[i] = ReadGroup(text, i);
            if (groups >= kPackedSize && GetU32(&bytes[12]) == record.version)
                record = PackedSettings::FromBytes(bytes.data());
            // A marked text ends here even when its version or length is refused. Read as the
            // short form, its digits would be one huge number, which is not 1 and would clear the
            // flag.
            return;
        }
    }
    if (groups < 1) return;
    // Up to 10 pieces between commas; an empty last piece is not counted.
    int32_t numbers[10];
    int count = 0;
    size_t start = 0;
    while (count < 10) {
        const size_t comma = text.find(u',', start);
        if (comma == std::u16string_view::npos) {
            if (start < text.size()) numbers[count++] = ReadInteger(text.substr(start));
            break;
        }
        numbers[count++] = ReadInteger(text.substr(start, comma - start));
        start = comma + 1;
    }
    // Only the pieces present change the record: "1" followed by spaces sets the flag and keeps
    // the id, while "0,1234" sets both. An empty middle piece counts as 0, and a negative id wraps
    // to unsigned.
    if (count >= 1) record.flag = numbers[0] == 1 ? 1 : 0;
    if (count >= 2) record.appId = static_cast<uint32_t>(numbers[1]);
}

void CPropWStringValue::Delete() { delete this; }

CPropValue* CPropWStringValue::CreateCopy() {
    auto* copy = new CPropWStringValue(text_.c_str());
    copy->word = word;
    return copy;
}

// The class id is checked before the downcast, so a value of another class compares unequal. Only
// the texts count; two values that differ in word are still equal.
bool CPropWStringValue::IsEqual(CPropValue* other) {
    if (!other || other->GetClassID() != kClassId) return false;
    return static_cast<CPropWStringValue*>(other)->text_ == text_;
}

void ReadPackedSettings(RuntimeServices* services, void* object) {
    std::u16string text;
    bool answered = false;
    if (services && services->callFunction) {
        auto* value = reinterpret_cast<CPropValue*>(services->callFunction(
            static_cast<RuntimeServices*>(object), kCallGetProperty, kSettingsProperty, 0, 0));
        // The host's answer is a new value of the module's to free.
        if (value) {
            if (value->GetClassID() == CPropWStringValue::kClassId) {
                text = static_cast<CPropWStringValue*>(value)->text();
                // Any string answer counts, even an empty one, and keeps the application's text
                // from being used. A value of another class is freed and the fallback still
                // applies.
                answered = true;
            }
            value->Delete();
        }
    }
    if (!answered && services && services->currentApplication && services->currentApplication->aboutText)
        text = services->currentApplication->aboutText;
    if (text.size() > kSettingsTextLimit) text.resize(kSettingsTextLimit);
    ReadSettingsText(text, Module().settings.record);
}

void WritePackedSettings(RuntimeServices* services, void* object) {
    if (!services || !services->callFunction) return;
    CPropWStringValue value(PackedText(Module().settings.record).c_str());
    // The cast to CPropValue* comes first so that the integer carries the base-class address, the
    // form in which the reading side takes its answer. The value is a local and ends with this
    // function.
    services->callFunction(static_cast<RuntimeServices*>(object), kCallSetProperty, kSettingsProperty,
                           reinterpret_cast<intptr_t>(static_cast<CPropValue*>(&value)), 0);
    ReadPackedSettings(services, object);
}

} // namespace vaporhub
