/*
 * Fills the records for user-generated content items from the client's structures and hands out
 * their tags. Both constructors copy one field at a time, so a source that is absent leaves the
 * header's defaults standing. The tags stay one comma-separated text until TagCount or TagAt first
 * asks for them; ParseTags then builds the list, which the record owns until its final release or
 * its destructor.
 */
#include "modules/extensions/vaporhub/ugc_records.h"

#include <cstring>

#include "modules/extensions/vaporhub/texts.h"

namespace vaporhub {

ApiDataTag::ApiDataTag(const char16_t* text_) {
    if (!text_) return;
    // An empty text still counts as text: a tag made from u"" equals u"" but not null, while one
    // made from null equals only null.
    hasText = true;
    text = text_;
}

bool ApiDataTag::Equals(const char16_t* other) const {
    if (!hasText) return other == nullptr;
    return other && text == other;
}

void CopyClientText(char* destination, const char* source, size_t size) {
    const size_t n = strnlen(source, size);
    std::memcpy(destination, source, n);
    destination[n] = '\0';
}

// The size is that of the client's array, not of the record's own, which is one byte longer and so
// has room for the terminator.
#define COPY_TEXT(field, from) CopyClientText(field, (from).field, sizeof((from).field))

ApiDataUGCResult::ApiDataUGCResult(const RemoteStorageGetPublishedFileDetailsResult_t* details,
                                   const RemoteStorageGetPublishedItemVoteDetailsResult_t* votes) {
    if (details) {
        const auto& d = *details;
        publishedFileId = d.publishedFileId;
        fileType = d.fileType;
        creatorAppId = d.creatorAppId;
        consumerAppId = d.consumerAppId;
        COPY_TEXT(title, d);
        COPY_TEXT(description, d);
        owner = d.owner;
        timeCreated = d.timeCreated;
        timeUpdated = d.timeUpdated;
        visibility = d.visibility;
        banned = d.banned != 0;
        acceptedForUse = d.acceptedForUse != 0;
        tagsTruncated = d.tagsTruncated != 0;
        COPY_TEXT(tags, d);
        file = d.file;
        previewFile = d.previewFile;
        COPY_TEXT(fileName, d);
        fileSize = d.fileSize;
        previewFileSize = d.previewFileSize;
        COPY_TEXT(url, d);
    }
    if (votes) {
        votesUp = static_cast<uint32_t>(votes->votesFor);
        votesDown = static_cast<uint32_t>(votes->votesAgainst);
        score = votes->score;
    }
}

ApiDataUGCResult::ApiDataUGCResult(const SteamUGCDetails_t& q) {
    publishedFileId = q.publishedFileId;
    fileType = q.fileType;
    creatorAppId = q.creatorAppId;
    consumerAppId = q.consumerAppId;
    COPY_TEXT(title, q);
    COPY_TEXT(description, q);
    owner = q.owner;
    timeCreated = q.timeCreated;
    timeUpdated = q.timeUpdated;
    timeAddedToUserList = q.timeAddedToUserList;
    visibility = q.visibility;
    banned = q.banned != 0;
    acceptedForUse = q.acceptedForUse != 0;
    tagsTruncated = q.tagsTruncated != 0;
    COPY_TEXT(tags, q);
    file = q.file;
    previewFile = q.previewFile;
    COPY_TEXT(fileName, q);
    fileSize = q.fileSize;
    previewFileSize = q.previewFileSize;
    COPY_TEXT(url, q);
    votesUp = q.votesUp;
    votesDown = q.votesDown;
    score = q.score;
    // Subscribed() needs this flag as well as timeAddedToUserList; the other constructor sets
    // neither, so its records never read as subscribed.
    fromQuery = true;
}

#undef COPY_TEXT

ApiDataUGCResult::~ApiDataUGCResult() {
    // Tags not released at the final release (a record deleted without one).
    for (ApiDataTag* tag : parsedTags) tag->Release();
    parsedTags.clear();
}

void ApiDataUGCResult::OnFinalRelease() {
    for (ApiDataTag* tag : parsedTags) tag->Release();
    // Emptying the list keeps the destructor from releasing the same tags a second time.
    parsedTags.clear();
}

void ApiDataUGCResult::ParseTags() {
    if (tagsParsed) return;
    tagsParsed = true;
    const std::u16string text = Utf8ToWide(tags);
    size_t begin = 0;
    while (true) {
        const size_t comma = text.find(u',', begin);
        if (comma == std::u16string::npos) {
            // Text "a,,b" gives "a", "" and "b", while "a," gives just "a", because begin then
            // equals the size. An empty text gives no tags.
            if (begin < text.size()) parsedTags.push_back(new ApiDataTag(text.substr(begin).c_str()));
            break;
        }
        parsedTags.push_back(new ApiDataTag(text.substr(begin, comma - begin).c_str()));
        begin = comma + 1;
    }
}

int32_t ApiDataUGCResult::TagCount() {
    ParseTags();
    return static_cast<int32_t>(parsedTags.size());
}

const ApiDataTag* ApiDataUGCResult::TagAt(int32_t index) {
    ParseTags();
    if (index < 0 || static_cast<size_t>(index) >= parsedTags.size()) return nullptr;
    // The tag is lent without an added reference, so the pointer holds only as long as the record
    // keeps its list.
    return parsedTags[static_cast<size_t>(index)];
}

} // namespace vaporhub
