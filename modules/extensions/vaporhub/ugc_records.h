// The records of user-generated content items: a tag, and one item as the
// client describes it (from a details answer with its votes, or from one
// result of a content query), with the properties read from it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "modules/extensions/vaporhub/sessions.h"
#include "modules/online_client/online_client.h"

namespace vaporhub {

// One tag text, or none.
class ApiDataTag : public ApiInterfaceRefCount {
public:
    ApiDataTag() = default;
    explicit ApiDataTag(const char16_t* text_);
    // A tag without text equals only an absent text; one with text equals a
    // text that compares equal exactly.
    bool Equals(const char16_t* other) const;

    bool hasText = false;
    std::u16string text;
};

// One item. The texts are UTF-8 as the client gives them, each copied
// within the client's array and always terminated: an array one byte longer
// than the client's holds a text that fills the client's whole.
class ApiDataUGCResult : public ApiInterfaceRefCount {
public:
    // From a details answer and a vote answer, either of which may be absent.
    ApiDataUGCResult(const RemoteStorageGetPublishedFileDetailsResult_t* details,
                     const RemoteStorageGetPublishedItemVoteDetailsResult_t* votes);
    // From one result of a content query.
    explicit ApiDataUGCResult(const SteamUGCDetails_t& query);
    ~ApiDataUGCResult() override;
    // Releases the parsed tags.
    void OnFinalRelease() override;

    bool Subscribed() const { return fromQuery && timeAddedToUserList != 0; }
    bool HasPreview() const { return previewFileSize >= 1 && previewFile != 0; }
    bool Visible() const { return visibility != 2; }
    bool VotedUp() const { return votesUp != 0; }
    bool VotedDown() const { return votesDown != 0; }
    bool CreatedByUser(uint32_t account) const { return OwnerAccount() == account; }
    uint32_t OwnerAccount() const { return static_cast<uint32_t>(owner); }
    int32_t PublishedIdInteger() const { return static_cast<int32_t>(static_cast<uint32_t>(publishedFileId)); }

    // Builds the tag list from the tags text once: every piece before a
    // comma (empty ones too), and the piece after the last comma when it is
    // not empty; nothing trimmed.
    void ParseTags();
    // The number of parsed tags, and the tag at an index (null outside).
    int32_t TagCount();
    const ApiDataTag* TagAt(int32_t index);

    PublishedFileId publishedFileId = 0;
    int32_t fileType = 0;
    uint32_t creatorAppId = 0;
    uint32_t consumerAppId = 0;
    char title[kPublishedTitleBytes + 1] = {};
    char description[kPublishedDescriptionBytes + 1] = {};
    SteamId owner = 0;
    uint32_t timeCreated = 0;
    uint32_t timeUpdated = 0;
    uint32_t timeAddedToUserList = 0;
    int32_t visibility = 0;
    bool banned = false;
    bool acceptedForUse = false;
    bool tagsTruncated = false;
    char tags[kPublishedTagsBytes + 1] = {};
    UGCHandle file = 0;
    UGCHandle previewFile = 0;
    char fileName[kPublishedFileNameBytes + 1] = {};
    int32_t fileSize = 0;
    int32_t previewFileSize = 0;
    char url[kPublishedUrlBytes + 1] = {};
    uint32_t votesUp = 0;
    uint32_t votesDown = 0;
    float score = 0.0f;
    bool fromQuery = false;
    bool tagsParsed = false;
    std::vector<ApiDataTag*> parsedTags;
};

// Copies a text of the client's fixed array of `size` bytes into one of
// size + 1: at most `size` bytes, up to the first NUL, then a terminator.
void CopyClientText(char* destination, const char* source, size_t size);

} // namespace vaporhub
