/*
 * Turns Steam's user, avatar, overlay and controller interfaces into numbered condition, action
 * and expression routines that AssignAccountRoutines places in the kit's tables. Most routines
 * first test whether the client is ready and otherwise do nothing or answer zero or an empty text.
 * An avatar save runs as a session: it asks Steam for the image, waits for a callback if the image
 * is still being fetched, writes a PNG and posts a notification that records the path or error on
 * the extension. Overlay and controller state belongs to the module, not to one extension, while
 * the last results belong to each extension. Changes of that state are announced by queueing
 * conditions by number.
 */
#include "modules/extensions/vaporhub/account.h"

#include <array>

#include "modules/extensions/vaporhub/extension.h"
#include "modules/extensions/vaporhub/kit.h"
#include "modules/extensions/vaporhub/module_state.h"
#include "modules/extensions/vaporhub/paths.h"
#include "modules/extensions/vaporhub/texts.h"

namespace vaporhub {

namespace {

bool Ready() { return Module().steam.ready; }
AccountState& State() { return Module().account; }

// Copies the text behind word i, so the result outlives the routine's parameters. A null array or
// null word gives an empty string, but i itself is not checked against the number of words.
std::u16string TextAt(const intptr_t* values, int i) {
    const auto* text = values ? reinterpret_cast<const char16_t*>(values[i]) : nullptr;
    return text ? std::u16string(text) : std::u16string();
}

intptr_t Text(Extension& extension, const std::u16string& text) {
    return reinterpret_cast<intptr_t>(extension.NewRuntimeString(text));
}

intptr_t Utf8Text(Extension& extension, const char* text) {
    return reinterpret_cast<intptr_t>(extension.NewRuntimeStringFromUtf8(text));
}

// A parameter that is empty matches any value of the field.
bool MatchText(bool tested, const intptr_t* values, const std::u16string& field) {
    // The caller passes its precondition as tested; while it is false nothing matches, not even an
    // empty parameter.
    if (!tested) return false;
    const std::u16string wanted = TextAt(values, 0);
    return wanted.empty() || wanted == field;
}

void SetPosition(int32_t position) {
    if (!Ready()) return;
    // Recorded before the interface is asked for, so the OverlayPosition expression reports the
    // requested position even when SteamUtils gives null.
    State().overlayPosition = position;
    if (ISteamUtils* utils = SteamUtils()) utils->SetOverlayNotificationPosition(position);
}

void OpenOverlay(const std::u16string& dialog) {
    if (!Ready()) return;
    if (ISteamFriends* friends = SteamFriends()) friends->ActivateGameOverlay(WideToUtf8Static(dialog).c_str());
}

// Indexed by status minus 4, so the order is fixed by the status numbers: inserting or moving an
// entry shifts the text of every later status. Status 17 is entry 13, statusErrorNotFoundAvatar,
// and status 41 is entry 37, statusErrorFailedToSaveAvatar.
const std::array<const char16_t*, 60> kStatusTexts = {
    u"statusErrorCancelled", u"statusErrorExceededQuota", u"statusErrorCouldntAllocateMemory",
    u"statusErrorNoChangesSpecified", u"statusErrorSourceTooLarge", u"statusErrorNothingToDo",
    u"statusErrorPathInUse", u"statusErrorAccessDenied", u"statusErrorNoResponse", u"statusErrorInvalidResponse",
    u"statusErrorServerError", u"statusErrorTimedOut", u"statusErrorDeclined", u"statusErrorNotFoundAvatar",
    u"statusErrorNotFoundAchievement", u"statusErrorNotFoundAchievementIcon", u"statusErrorNotFoundSource",
    u"statusErrorNotFoundCloudFile", u"statusErrorNotFoundLeaderboardScore", u"statusErrorNotFoundLeaderboard",
    u"statusErrorNotFoundContent", u"statusErrorNotFoundContentFile", u"statusErrorNotFoundContentPreview",
    u"statusErrorNotFoundSearchSession", u"statusErrorNotFoundFile", u"statusErrorInvalidSourceFile",
    u"statusErrorInvalidCloudFile", u"statusErrorInvalidPreviewSourceFile", u"statusErrorInvalidPreviewCloudFile",
    u"statusErrorInvalidLeaderboard", u"statusErrorInvalidTitle", u"statusErrorInvalidDescription",
    u"statusErrorInvalidVisibility", u"statusErrorInvalidTags", u"statusErrorInvalidPage",
    u"statusErrorInvalidFilePath", u"statusErrorInvalidToken", u"statusErrorFailedToSaveAvatar",
    u"statusErrorFailedToRequestUserData", u"statusErrorFailedToAchievementsSaveIcon",
    u"statusErrorFailedToReadFromCloudFile", u"statusErrorFailedToShareCloudFile",
    u"statusErrorFailedToReadFromSourceFile", u"statusErrorFailedToFindLeaderboard",
    u"statusErrorFailedToDownloadLeaderboard", u"statusErrorFailedToUploadLeaderboardScore",
    u"statusErrorFailedToGetPublishedDetails", u"statusErrorFailedToGetVoteDetails",
    u"statusErrorFailedToPublishContent", u"statusErrorFailedToModifyContent", u"statusErrorFailedToSearchUGC",
    u"statusErrorFailedToDeletePublishedFile", u"statusErrorFailedToActionPublishedFile",
    u"statusErrorFailedToSubscribe", u"statusErrorFailedToUnsubscribe",
    u"statusErrorFailedToChangeAchievementState", u"statusErrorFailedToUpdatePublishedFileVote",
    u"statusErrorFailedToDownloadFile", u"statusErrorCloudFileTooLarge", u"statusErrorCloudFileAlreadyExists",
};

// Saving one user's avatar of one size to one file.
class ApiSessionAccountSaveAvatar : public ApiSession {
public:
    // The size must already be normalised to 32, 64 or 184, since Start and the image callback
    // compare it exactly.
    ApiSessionAccountSaveAvatar(const std::u16string& id, Extension* owner, SteamId user_, int32_t size_,
                                const std::u16string& givenPath)
        : ApiSession(id, owner, 1), user(user_), size(size_) {
        path = ResolveUserPath(givenPath.c_str());
        // A path without a file extension is taken as a folder: with size 64, "/avatar64x64.png"
        // is appended. An unresolved, empty path stays empty, so that SaveNow reports a failure
        // instead of writing to the root.
        if (!path.empty() && !HasFileExtension(path))
            path += u"/avatar" + FormatInteger(size) + u"x" + FormatInteger(size) + u".png";
    }
    int32_t GetType() const override { return kSessionAccountSaveAvatar; }
    // Asks Steam for the image of the wanted size; sizes other than 64 and 184 fall to the small
    // avatar. The handle then decides between waiting, failing and saving at once.
    void Start() override {
        ISteamFriends* friends = SteamFriends();
        if (!friends) imageHandle = 0;
        else if (size == 64) imageHandle = friends->GetMediumFriendAvatar(user);
        else if (size == 184) imageHandle = friends->GetLargeFriendAvatar(user);
        else imageHandle = friends->GetSmallFriendAvatar(user);
        // The handle stays at -1 and the session unfinished, which is how OnAvatarImageLoaded
        // recognises it later.
        if (imageHandle == -1) return; // fetching: the callback continues
        // Status 17 is statusErrorNotFoundAvatar: the user has no such image, or there is no
        // friends interface.
        if (imageHandle == 0) Finish(17);
        else SaveNow();
    }
    // Defined further down, because it creates notification classes that are declared after this
    // one.
    void Notify() override;
    // The folder is made first: nothing else makes the module's temporary one.
    void SaveNow() {
        bool saved = false;
        // Tested here as well as in Start, because the handle may also come straight from the
        // image callback.
        if (imageHandle != 0 && !path.empty()) {
            CreateDirectories(path, true);
            saved = SaveSteamImageAsPng(imageHandle, path);
        }
        // Both ways into saving end here, so the session finishes whether or not the file was
        // written; 41 reads as statusErrorFailedToSaveAvatar.
        Finish(saved ? kStatusSuccess : 41);
    }

    SteamId user;
    // 0 means no image, -1 an image still being fetched, anything else a Steam image handle.
    // Starting at 0 keeps a session that has not started from being taken for a waiting one.
    int32_t imageHandle = 0;
    int32_t size;
    std::u16string path;
};

// Carries a finished save to the extension. Its number, 5, is also the condition number under
// which MatchLastSavedImagePath is installed.
class ApiNotificationAccountSaveAvatarSuccess : public ApiNotification {
public:
    ApiNotificationAccountSaveAvatarSuccess(SteamId user_, int32_t size_, std::u16string path_)
        : ApiNotification(5), user(user_), size(size_), path(std::move(path_)) {}
    void Trigger(Extension& extension) override {
        // Set before the base Trigger, so that whatever runs during it already sees this file's
        // path.
        extension.lastSavedImagePath = path;
        ApiNotification::Trigger(extension);
    }
    SteamId user;
    int32_t size;
    std::u16string path;
};

// The failing counterpart, number 6. It records the path too, so the error condition can be
// matched by file, and the status that LastError turns into text; a success leaves the last status
// as it was.
class ApiNotificationAccountSaveAvatarError : public ApiNotification {
public:
    ApiNotificationAccountSaveAvatarError(SteamId user_, int32_t size_, std::u16string path_, ApiStatus status_)
        : ApiNotification(6), user(user_), size(size_), path(std::move(path_)), status(status_) {}
    void Trigger(Extension& extension) override {
        extension.lastSavedImagePath = path;
        extension.lastStatus = status;
        ApiNotification::Trigger(extension);
    }
    SteamId user;
    int32_t size;
    std::u16string path;
    ApiStatus status;
};

// The notification gets its own copies of user, size and path, so it doesn't depend on the session
// staying alive.
void ApiSessionAccountSaveAvatar::Notify() {
    if (status == kStatusSuccess) Post(new ApiNotificationAccountSaveAvatarSuccess(user, size, path));
    else Post(new ApiNotificationAccountSaveAvatarError(user, size, path, status));
}

} // namespace

void SaveAvatar(Extension& extension, int32_t sizeCode, int32_t userNumber, const std::u16string& path) {
    if (!Ready()) return;
    const SteamId user = ResolveUser(userNumber);
    // Normalised before the id is built, so size code 1 and size 64 give the same id.
    const int32_t size = NormaliseAvatarSize(sizeCode);
    // Path, size and the low 32 bits of the user identify the request: "a.png" at size 64 for
    // account 5 gives "a.png_64_5". The path goes in as given, before it is resolved.
    const std::u16string id = path + u"_" + FormatInteger(size) + u"_" +
                              FormatInteger(static_cast<int32_t>(static_cast<uint32_t>(user)));
    // When this answers true, no new session is made for the same id.
    if (extension.SessionForAction(kSessionAccountSaveAvatar, &id, 1, nullptr, nullptr)) return;
    extension.AddSession(new ApiSessionAccountSaveAvatar(id, &extension, user, size, path), true);
}

// Only sessions still waiting for their image continue; one already done
// (or saving) is left alone.
void Extension::OnAvatarImageLoaded(AvatarImageLoaded_t* data) {
    if (!data) return;
    // Loops over a copy, since finishing a session inside SaveNow may change the extension's list.
    const std::vector<ApiSession*> waiting(sessions.begin(), sessions.end());
    for (ApiSession* session : waiting) {
        // The type test must come before the cast below, as the list holds sessions of other kinds
        // too.
        if (session->GetType() != kSessionAccountSaveAvatar || !session->IsRunning()) continue;
        auto* save = static_cast<ApiSessionAccountSaveAvatar*>(session);
        // Width and height must both equal the requested size, so a 64x64 image doesn't resume a
        // 184 request of the same user. One callback can resume several sessions that save the
        // same image to different paths.
        if (save->imageHandle != -1 || save->size != data->width || save->size != data->height ||
            save->user != data->user)
            continue;
        // Replacing -1 also stops a later callback from matching this session again.
        save->imageHandle = data->image;
        save->SaveNow();
    }
}

// Puts the account number in the low 32 bits below a fixed upper half: account 5 gives
// 0x0110000100000005. The parameter is unsigned, so a number that was negative as int32_t cannot
// sign-extend into the upper half.
SteamId SteamIdOfUser(uint32_t account) { return 0x0110000100000000ull | account; }

// User 0 stands for the signed-in user; without a user interface the answer is 0, which is no
// valid id.
SteamId ResolveUser(int32_t user) {
    if (user != 0) return SteamIdOfUser(static_cast<uint32_t>(user));
    ISteamUser* steamUser = SteamUser();
    return steamUser ? steamUser->GetSteamID() : 0;
}

// Accepts the codes 1 and 2 or a size in pixels, and rounds to a size Steam offers: 48 gives 64,
// 100 gives 184. The codes are tested first, as they would otherwise count as tiny sizes; 0 and
// negative values give 32.
int32_t NormaliseAvatarSize(int32_t size) {
    if (size == 1) return 64;
    if (size == 2) return 184;
    if (size > 64) return 184;
    if (size > 32) return 64;
    return 32;
}

std::u16string LastErrorText(int32_t status) {
    // The bounds match the 60 entries, statuses 4 to 63; any other status, success included if it
    // lies outside them, gives an empty text.
    if (status < 4 || status > 63) return {};
    return kStatusTexts[static_cast<size_t>(status - 4)];
}

// Starts the controller interface, or restarts it with a new configuration path. The path is
// stored even if the start fails, so ControllersAutoStart can use it later.
void InitControllers(Extension& extension, const std::u16string& path) {
    AccountState& state = State();
    const std::string utf8 = WideToUtf8Static(path);
    state.controllerConfigPath = path;
    ISteamController* controller = SteamController();
    // An earlier start is shut down first, so each successful Init is paired with one Shutdown.
    if (state.controllersInitialised) {
        if (controller) controller->Shutdown();
        state.controllersInitialised = false;
    }
    // Without a ready client there is no controller interface: a failed start.
    state.controllersInitialised = Ready() && controller && controller->Init(utf8.c_str());
    // 91 announces a successful start, 92 a failed one.
    extension.bridge.QueueCondition(state.controllersInitialised ? 91 : 92);
}

// Runs once for the whole module. The flag is set before the attempt, so a failed start is not
// repeated here. InitControllers doesn't set it, so an auto start after that action restarts with
// the stored path.
void ControllersAutoStart(Extension& extension) {
    AccountState& state = State();
    if (state.controllersAutoStartDone) return;
    state.controllersAutoStartDone = true;
    // A copy, because InitControllers takes a reference and assigns it to this same member.
    const std::u16string path = state.controllerConfigPath;
    InitControllers(extension, path);
}

// Meant to be called repeatedly, since Steam can report the overlay as enabled some time after
// start. Once seen, the flag stops further polling, so condition 8 goes only to the extension
// whose call noticed it.
void PollOverlayAvailable(Extension& extension) {
    AccountState& state = State();
    if (state.overlayAvailable) return;
    ISteamUtils* utils = SteamUtils();
    if (!utils || !utils->IsOverlayEnabled()) return;
    state.overlayAvailable = true;
    extension.bridge.QueueCondition(8);
}

void Extension::OnGameOverlayActivated(GameOverlayActivated_t* data) {
    // Missing data counts as a closed overlay.
    const bool active = data && data->active;
    State().overlayOpen = active;
    bridge.QueueCondition(active ? 9 : 10);
}

// Can be called repeatedly, as Shutdown only runs after a successful Init. It leaves the
// auto-start flag alone, so controllers stay off until InitControllers is called again.
void ShutdownControllers() {
    AccountState& state = State();
    if (state.controllersInitialised)
        if (ISteamController* controller = SteamController()) controller->Shutdown();
    state.controllersInitialised = false;
}

// ---- routines ----

namespace {

intptr_t MatchLastSavedImagePath(Extension& e, const intptr_t* v) { return MatchText(Ready(), v, e.lastSavedImagePath); }

intptr_t IsOverlayAvailable(Extension&, const intptr_t*) { return Ready() && State().overlayAvailable; }
intptr_t IsOverlayOpen(Extension&, const intptr_t*) { return Ready() && State().overlayOpen; }
intptr_t NeverRaised(Extension&, const intptr_t*) { return 0; }

// Words: user number (0 for the signed-in user), then path. The 64 and 184 variants read the same
// layout.
intptr_t SaveAvatar32(Extension& e, const intptr_t* v) {
    SaveAvatar(e, 32, static_cast<int32_t>(v[0]), TextAt(v, 1));
    return 0;
}
intptr_t SaveAvatar64(Extension& e, const intptr_t* v) {
    SaveAvatar(e, 64, static_cast<int32_t>(v[0]), TextAt(v, 1));
    return 0;
}
intptr_t SaveAvatar184(Extension& e, const intptr_t* v) {
    SaveAvatar(e, 184, static_cast<int32_t>(v[0]), TextAt(v, 1));
    return 0;
}
// Here the size comes first, which moves the user to word 1 and the path to word 2.
intptr_t SaveAvatarSized(Extension& e, const intptr_t* v) {
    SaveAvatar(e, static_cast<int32_t>(v[0]), static_cast<int32_t>(v[1]), TextAt(v, 2));
    return 0;
}

// The position is a template argument, so each of the four actions gets a plain function that fits
// the routine table and needs no parameter word.
template <int32_t Position>
intptr_t SetOverlayPosition(Extension&, const intptr_t*) {
    SetPosition(Position);
    return 0;
}

intptr_t OpenOverlayAtUrl(Extension&, const intptr_t* v) {
    if (!Ready()) return 0;
    if (ISteamFriends* friends = SteamFriends())
        friends->ActivateGameOverlayToWebPage(WideToUtf8Static(TextAt(v, 0)).c_str());
    return 0;
}

// Takes the address of a pointer constant, because a string literal cannot itself be a template
// argument.
template <const char16_t* const* Dialog>
intptr_t OpenOverlayAt(Extension&, const intptr_t*) {
    OpenOverlay(*Dialog);
    return 0;
}
constexpr const char16_t* kFriends = u"Friends";
constexpr const char16_t* kCommunity = u"Community";
constexpr const char16_t* kPlayers = u"Players";
constexpr const char16_t* kSettings = u"Settings";
constexpr const char16_t* kOfficialGameGroup = u"OfficialGameGroup";
constexpr const char16_t* kAchievements = u"Achievements";

intptr_t OpenOverlayAtDialog(Extension&, const intptr_t* v) {
    OpenOverlay(TextAt(v, 0));
    return 0;
}

intptr_t InitControllersAction(Extension& e, const intptr_t* v) {
    InitControllers(e, TextAt(v, 0));
    return 0;
}
intptr_t ShutdownControllersAction(Extension&, const intptr_t*) {
    ShutdownControllers();
    return 0;
}

// Only the low 32 bits, the account number, which ResolveUser can turn back into the full id.
intptr_t UserId(Extension&, const intptr_t*) {
    if (!Ready()) return 0;
    ISteamUser* user = SteamUser();
    return user ? static_cast<intptr_t>(static_cast<uint32_t>(user->GetSteamID())) : 0;
}
intptr_t UserName(Extension& e, const intptr_t*) {
    ISteamFriends* friends = Ready() ? SteamFriends() : nullptr;
    // Answers an empty runtime string rather than a null word when there is no client.
    return Utf8Text(e, friends ? friends->GetPersonaName() : "");
}
intptr_t UserDataPath(Extension& e, const intptr_t*) {
    return Text(e, Ready() ? Module().steam.userDataFolder : std::u16string());
}
// This and the next two expressions read the stored state without asking for a ready client,
// unlike the overlay conditions.
intptr_t OverlayPosition(Extension&, const intptr_t*) { return State().overlayPosition; }
intptr_t OverlayAvailable(Extension&, const intptr_t*) { return State().overlayAvailable ? 1 : 0; }
intptr_t OverlayOpen(Extension&, const intptr_t*) { return State().overlayOpen ? 1 : 0; }

intptr_t LastSavedImagePath(Extension& e, const intptr_t*) {
    return Text(e, Ready() ? e.lastSavedImagePath : std::u16string());
}
intptr_t LastAchievementName(Extension& e, const intptr_t*) {
    return Text(e, Ready() ? e.lastAchievementName : std::u16string());
}
intptr_t LastCloudFilePath(Extension& e, const intptr_t*) {
    return Text(e, Ready() ? e.lastCloudFilePath : std::u16string());
}
intptr_t LastCloudFileSize(Extension& e, const intptr_t*) { return Ready() ? e.lastCloudFileSize : 0; }
// Not tied to a ready client, so an error stays readable without one.
intptr_t LastError(Extension& e, const intptr_t*) { return Text(e, LastErrorText(e.lastStatus)); }
intptr_t LastLeaderboardName(Extension& e, const intptr_t*) {
    return Text(e, Ready() ? e.lastLeaderboardName : std::u16string());
}
// Numbers outside the table are ignored, so the tables must have their full size before routines
// are assigned; action 170 needs at least 171 entries.
void Set(std::vector<Routine>& table, int n, Routine routine) {
    if (n >= 0 && static_cast<size_t>(n) < table.size()) table[static_cast<size_t>(n)] = routine;
}

} // namespace

// Needs only an attempted start, not a ready client, so achievement names can match after a start
// that failed.
intptr_t MatchLastAchievement(Extension& e, const intptr_t* v) {
    return MatchText(Module().steam.startAttempted, v, e.lastAchievementName);
}
// Unlike MatchLastAchievement, an empty parameter is no wildcard here: it matches only an empty
// last name.
intptr_t IsLastAchievement(Extension& e, const intptr_t* v) {
    return Module().steam.startAttempted && TextAt(v, 0) == e.lastAchievementName;
}
intptr_t MatchLastLeaderboard(Extension& e, const intptr_t* v) { return MatchText(Ready(), v, e.lastLeaderboardName); }
intptr_t MatchLastUGCSessionId(Extension& e, const intptr_t* v) { return MatchText(Ready(), v, e.lastUGCSessionId); }
// A wanted id of 0 matches any content, provided there is a last one.
intptr_t MatchLastContentId(Extension& e, const intptr_t* v) {
    if (!Ready() || e.lastUGCContentId == 0) return 0;
    const auto wanted = static_cast<uint32_t>(v ? v[0] : 0);
    if (wanted == 0) return 1;
    // The parameter holds just 32 bits, so a larger id must not match on its low half: 0x100000005
    // is refused for a wanted 5.
    return (e.lastUGCContentId >> 32) == 0 && static_cast<uint32_t>(e.lastUGCContentId) == wanted;
}

// The positions are the numbers by which routines are called, so they must stay in step with the
// numbers queued above.
void AssignAccountRoutines(ExtensionKit& kit) {
    auto& c = kit.conditionRoutines;
    auto& a = kit.actionRoutines;
    auto& x = kit.expressionRoutines;
    Set(c, 5, &MatchLastSavedImagePath);
    Set(c, 6, &MatchLastSavedImagePath);
    // These carry no parameter to compare; among them are 8, 9, 10, 91 and 92, which this code
    // queues itself.
    for (int n : {8, 9, 10, 91, 92, 93, 94, 95, 96, 97}) Set(c, n, &AlwaysTrueCondition);
    Set(c, 11, &IsOverlayAvailable);
    Set(c, 12, &IsOverlayOpen);
    Set(c, 89, &NeverRaised);
    Set(c, 90, &NeverRaised);
    Set(a, 0, &SaveAvatar32);
    Set(a, 1, &SaveAvatar64);
    Set(a, 2, &SaveAvatar184);
    Set(a, 155, &SaveAvatarSized);
    Set(a, 3, &SetOverlayPosition<0>);
    Set(a, 4, &SetOverlayPosition<1>);
    Set(a, 5, &SetOverlayPosition<2>);
    Set(a, 6, &SetOverlayPosition<3>);
    Set(a, 7, &OpenOverlayAtUrl);
    Set(a, 8, &OpenOverlayAt<&kFriends>);
    Set(a, 9, &OpenOverlayAt<&kCommunity>);
    Set(a, 10, &OpenOverlayAt<&kPlayers>);
    Set(a, 11, &OpenOverlayAt<&kSettings>);
    Set(a, 12, &OpenOverlayAt<&kOfficialGameGroup>);
    Set(a, 13, &OpenOverlayAt<&kAchievements>);
    Set(a, 14, &OpenOverlayAtDialog);
    Set(a, 169, &InitControllersAction);
    Set(a, 170, &ShutdownControllersAction);
    Set(x, 1, &UserId);
    Set(x, 2, &UserName);
    Set(x, 3, &UserDataPath);
    Set(x, 4, &OverlayPosition);
    Set(x, 5, &OverlayAvailable);
    Set(x, 6, &OverlayOpen);
    Set(x, 18, &LastSavedImagePath);
    Set(x, 19, &LastAchievementName);
    Set(x, 21, &LastCloudFilePath);
    Set(x, 22, &LastCloudFileSize);
    Set(x, 26, &LastError);
    Set(x, 42, &LastLeaderboardName);
}

} // namespace vaporhub
