// The records that the player shares with the modules it loads (extension,
// movement and transition modules): one header for the player and every
// module. It includes nothing of the player above app/base.
//
// Records held only in memory keep their fields in order; values that may
// hold a pointer are pointer-sized. A module reads a record only through the
// named fields below, never by byte offset.
#pragma once

#include <locale.h>

#include <cstddef>
#include <cstdint>

#include "platform/draw/palette.h"
#include "platform/window/window.h"
#include "quillcore/core/base/containers.h"
#include "quillrun/app/base/event_services.h"

struct AppContext;
struct PaletteRecord;
struct SaveRectRecord;
struct Sprite;
struct WindowContext;
class CImageFilterMgr;
class CSoundFilterMgr;
class CSoundManager;
class CEffectEx;
class cSurfaceHandle;

namespace plat {
struct Palette;
struct Icon;
struct MenuTag;
struct WindowTag;
} // namespace plat

namespace quillrun {

// ============================================================================
// Application, frame and run header records
// ============================================================================

struct ApplicationRecord;
struct ObjectDefinition;
struct FrameRecord;
struct RunHeader;
struct ObjectRecord;
struct RuntimeServices;
struct GlobalObjectStore;
struct InputRecording;
struct RelocationContext;

// ============================================================================
// Global values and player controls (shared with the event engine and the
// runtime dialogs)
// ============================================================================

// One global value: 16 bytes, the value at byte 8.
struct ValueRecord {
    uint32_t type;                // kValue*
    uint32_t unused;
    union {
        int32_t integer;          // kValueInteger
        void* pointer;            // kValuePointer
        double real;              // kValueDouble
    };
};
enum : uint32_t {
    kValueInteger = 0,
    kValuePointer = 1,
    kValueDouble = 2,
};
static_assert(sizeof(ValueRecord) == 16);
static_assert(offsetof(ValueRecord, integer) == 8 && offsetof(ValueRecord, real) == 8 &&
              offsetof(ValueRecord, pointer) == 8);

// The players' control types and keys: 72 bytes copied from the application
// header. Control types 1 to 4 are joysticks 1 to 4 (ids 0 to 3), 5 the keyboard.
struct PlayerControls {
    uint16_t controlTypes[4];
    uint16_t keys[4][8];          // per player: up, down, left, right, fire 1 to 4
};
static_assert(sizeof(PlayerControls) == 72);
static_assert(offsetof(PlayerControls, keys) == 8);
enum : uint16_t {
    kControlJoystick1 = 1,
    kControlJoystick4 = 4,
    kControlKeyboard = 5,
};

// Entries of the players' key-state block.
inline constexpr int kPlayerKeyStates = 400;

// ============================================================================
// Banks of images, fonts, sounds and music
// ============================================================================

// Bank types of the application data. A stored item is addressed by its
// stored number (0-based index into its bank's offset table); a loaded item
// by its library handle (1-based, 0 = none).
enum : int32_t {
    kBankImages = 0,
    kBankFonts = 1,
    kBankSounds = 2,
    kBankMusic = 3,
};
inline constexpr int32_t kBankTypeCount = 4;
// A stored number that names no item.
inline constexpr uint16_t kNoStoredItem = 0xFFFF;
// The reverse map starts with this many entries and grows by as many.
inline constexpr uint32_t kBankMapStep = 256;

// The bank-item routine, called for each stored bank reference by the
// enumerations of the definitions, the frame's effects and the event program:
// (the u16 item slot, its bank type, the item counts per type, the use or map
// table per type) -> 0. Extension modules call it from EnumElts.
using BankItemRoutine = intptr_t (*)(uint16_t* slot, intptr_t type, const uint32_t* counts, uint32_t* const* tables);

// Bit 15 of the application header's first flags word: bank records are
// stored in their packed forms, and (above build 283) offsets are 256 ahead.
inline constexpr uint16_t kAppFlags1PackedBanks = 0x8000;
inline constexpr uint32_t kBankOffsetShiftBuild = 283;

// One bank type of an application.
struct ApplicationBank {
    uint8_t noted;                // a bank chunk of the type was met
    int32_t file;                 // the file that holds the bank (the application file)
    uint32_t bodyPosition;        // of the latest bank chunk's body
    uint32_t bodySize;
    // The body whose records the offset table addresses: a record outside it
    // is absent.
    uint32_t recordsStart;
    uint32_t recordsEnd;
    uint16_t count;               // stored items
    uint32_t reverseCapacity;     // entries of the reverse map (held wider than 16 bits: it cannot wrap)
    uint32_t* offsets;            // per stored number: absolute file position of its record, 0 = none
    uint16_t* reverseMap;         // per loaded handle: its stored number, kNoStoredItem = none
    uint16_t* forwardMap;         // per stored number (count + 1 entries): its loaded handle, 0 = not loaded
};

// The application's images added while it runs (objects and events add
// them): one byte per image handle (non-zero: in the list) and the length.
struct RuntimeImageList {
    uint8_t* handles;
    uint32_t length;
};
// The two lists of ApplicationRecord::runtimeImages: images made by file
// loading and colour replacement, and images made from pasted surfaces.
enum : int32_t {
    kRuntimeImagesLoaded = 0,
    kRuntimeImagesPasted = 1,
};

// The 16-byte header at the start of the application data.
struct AppDataHeader {
    char magic[4];         // "PAME" (8-bit strings) or "PAMU" (UTF-16 strings)
    uint16_t version;      // 770
    uint16_t unused;
    uint32_t productKind;  // 3 for a top-level application
    uint32_t buildNumber;  // of the authoring tool; frame items and banks depend on it
};

// Chunk 0x2223, at most 112 bytes.
struct AppHeader {
    uint32_t size;
    uint16_t flags1;       // kAppFlags1*
    uint16_t flags2;       // kAppFlags2*
    uint16_t displayMode;  // low 4 bits: a screen-mode depth code
    uint16_t flags3;       // kAppFlags3*
    int16_t windowWidth;
    int16_t windowHeight;
    uint32_t initialScore; // stored as its bitwise complement
    uint32_t initialLives; // stored as its bitwise complement
    uint16_t controlTypes[4];
    uint16_t keys[4][8];   // per player: up, down, left, right, fire 1 to 4
    uint32_t borderColour;
    uint32_t frameCount;
    uint32_t frameRate;
    uint8_t furtherOptions[4];
};
inline constexpr size_t kAppHeaderSize = 112;

enum : uint16_t {
    kAppFlags1EffectsInUse = 0x10,
    kAppFlags1SampleChannels32 = 0x400,
    kAppFlags1FullScreen = 0x800,
    kAppFlags1KeepFullScreenCommand = 0x1000,
};
enum : uint16_t {
    kAppFlags2NoPasswords = 0x4,
    kAppFlags2SpriteOption4 = 0x8,
    kAppFlags2CloseDoesNotExit = 0x200,
    kAppFlags2NoTheme = 0x800,
    kAppFlags2VerticalBlank = 0x1000,
    kAppFlags2Mdi = 0x4000,
};
enum : uint16_t {
    kAppFlags3KeepSharing = 0x8,
    kAppFlags3FilesInTempFolder = 0x40,
    kAppFlags3Direct3D9 = 0x4000,
    kAppFlags3Direct3D8 = 0x8000,
};

// Characters of an embedded file's name field, its terminator included.
inline constexpr size_t kEmbeddedNameLength = 260;

// One file stored in the application data (chunk 0x2238).
struct EmbeddedFile {
    char16_t name[kEmbeddedNameLength];
    char16_t* extractedPath;  // the temporary copy, null until extracted
    uint32_t size;
    uint32_t offset;          // of its data in the application file
    int32_t referenceCount;   // users of the extracted copy
};

// The request of run-header service 230 (RunProgramCallback), which an
// extension fills to run a program: the flags (1 wait for it, 2 hide the
// windows while waiting), the file and its parameters, each at most 260
// units and read no further.
inline constexpr size_t kProgramTextLength = 260;
struct RunProgramRequest {
    uint16_t flags;
    char16_t fileName[kProgramTextLength];     // at byte 2
    char16_t parameters[kProgramTextLength];   // at byte 522
};
static_assert(offsetof(RunProgramRequest, fileName) == 2 && offsetof(RunProgramRequest, parameters) == 522);

// What a sub-application object hands to OpenApplication.
struct CreationDescriptor {
    uint32_t flags;           // kCreation*
    // The frame window's rectangle in the parent's client area: where the
    // layout puts it and the size it keeps (the layout updates them).
    int16_t x, y;
    int16_t width, height;
    uint8_t shown;            // a docked window counts in the layout while shown
};
enum : uint32_t {
    kCreationShareValuesAndStrings = 0x1,
    kCreationShareLives = 0x2,
    kCreationShareScores = 0x4,
    kCreationWaitFrames = 0x1000,
    kCreationKeepSharing = 0x4000,
    kCreationShareControls = 0x80000,
    kCreationDisplayModule = 0x4000000,
    kCreationNoDisplayFlag = 0x4100020, // any of these: no display flag 2
    kCreationKeepRecordedSize = 0x20,
    kCreationNoCloseCommand = 0x800,
    kCreationHideOnClose = 0x8000,
    kCreationCurrentSize = 0x10000,
    kCreationMdiChild = 0x100000,
    kCreationDocked = 0x200000,
    kCreationDockSide = 0xC00000,       // 0 left, 0x400000 top, 0x800000 right, 0xC00000 bottom
    kCreationMdiAlwaysActive = 0x2000000,
};

// The chunk key of an application and the cipher's state table made from it.
struct ChunkKeyBuffer {
    uint8_t bytes[256];       // the key bytes, then zeros
    uint32_t length;          // 0 until the key is made (chunk 0x222E)
    uint8_t table[256];       // the cipher's starting state
};

// One open application (a sub-application has its own, with a parent link).
// Made zero-filled by OpenApplication, freed by CloseApplication.
struct ApplicationRecord {
    AppDataHeader dataHeader;
    AppHeader header;
    // Chunk 0x2224, UTF-16. In 8-bit data the name is widened when chunk
    // 0x222E is read; a name read after it keeps its 8-bit form in
    // nameEightBit and `name` stays null.
    char16_t* name;
    char* nameEightBit;
    char16_t* filePath;           // the application file (or the program)
    char16_t* keyFolder;          // chunk 0x222E: a folder recorded at build time
    char16_t* aboutLine;          // chunk 0x223B (as the name: aboutLineEightBit)
    char* aboutLineEightBit;
    // Chunk 0x223A: one text, two readers: the About box shows it, and the
    // online-platform extension reads it as its packed settings.
    char16_t* aboutText;
    char16_t* regionFolder;       // chunk 0x222F: a folder recorded at build time
    // Where the application's recorded file names go (owned; made once its
    // data is read). Making the application current makes it the current
    // relocation.
    RelocationContext* relocation;
    char16_t* extractionFolder;   // made for this application's extracted files
    int32_t file;                 // the open application file, -1 when closed
    uint32_t dataOffset;          // of the application data in it
    char16_t* helpFile;           // chunk 0x2230
    uint8_t* iconBitmap;          // chunk 0x2235
    uint32_t iconBitmapSize;
    plat::Icon* icon;
    plat::MenuTag* menu;
    void* accelerators;
    void* menuTextBuffer;
    uint8_t* menuItemImages;      // chunk 0x2239: u32 count, {u16 command, u16 image}: a stored number, a handle once mapped
    uint32_t menuItemImagesSize;
    uint8_t* menuTemplate;        // chunk 0x2226
    uint32_t menuTemplateSize;
    // Frames.
    uint32_t frameChunkCount;     // frame chunks met so far: the next one's index
    uint32_t frameHandleCount;
    uint16_t* frameHandles;       // chunk 0x222B
    uint32_t* frameOffsets;       // of each frame chunk's body; header frame count entries
    char16_t** framePasswords;    // header frame count entries, a string or null each; null when none is asked
    uint32_t framePasswordCount;
    // Extension modules.
    int32_t extensionCount;
    void* extensionModules;
    void* extensionTypes;
    int32_t extensionSlotsUsed;   // no slot at or above it was ever loaded (kept by LoadExtensionModule)
    // Banks (kBank* order) and, during a frame change, the item counts and
    // use tables (a u32 per stored number) of each type.
    ApplicationBank banks[kBankTypeCount];
    uint32_t bankUseCounts[kBankTypeCount];
    uint32_t* bankUseTables[kBankTypeCount];
    RuntimeImageList runtimeImages[2];  // kRuntimeImagesLoaded, kRuntimeImagesPasted
    HandleList embeddedFiles;     // EmbeddedFile records
    // Object definitions (chunk 0x2229 or 0x223f): the array, the handle map
    // (highest handle + 1 entries: handle -> index, 0xFFFF none) and the
    // cursors of the definition and frame-item iterators.
    int32_t definitionCount;
    ObjectDefinition** definitions;
    int32_t definitionHandleCount;
    uint16_t* definitionMap;
    int32_t definitionCursor;
    int32_t frameItemCursor;
    ApplicationRecord* parent;    // null for the top-level application (read by modules)
    uint32_t creationFlags;       // of a sub-application
    CreationDescriptor* creation; // of a sub-application: owned by the object that made it
    plat::Icon* secondIcon;       // of a sub-application: the icon made from its object's data
    ObjectRecord* ownerObject;    // of a sub-application: the object that runs it
    uint8_t visible;              // of a sub-application: shown by its object
    int32_t reshowCountdown;      // of a sub-application: display steps before its window is shown again
    AppContext* libraryContext;
    int32_t colourDepth;          // 8, 15, 16, 24 or 32
    cSurfaceHandle* surfacePrototype;
    plat::WindowTag* frameWindow;
    WindowContext* frameWindowRecord;
    FrameRecord* currentFrame;    // read by modules
    // State machine.
    int32_t timer11Running;
    uint32_t frameStartTime;
    int32_t state;
    int32_t firstFrame;
    int32_t nextFrame;
    int32_t currentFrameIndex;    // -1 when none
    uint16_t runFlags;            // kAppRun*
    int32_t steppedFromWindowProc;
    GlobalObjectStore* globalObjects; // values of global objects kept across frames; null until used
    // Whether a sub-application shares its parent's player controls, lives,
    // scores, global values and global strings.
    int32_t sharesControls;
    int32_t sharesLives;
    int32_t sharesScores;
    int32_t sharesValues;
    int32_t sharesStrings;
    PlayerControls* playerControls;
    uint16_t* keyStates;          // 400 entries
    int32_t* lives;
    int32_t* scores;              // complemented
    uint8_t* globalValuesBlock;   // chunk 0x2232: u16 n, n u32 slots, n type bytes
    uint32_t globalValuesBlockSize;
    int32_t globalValueCount;
    ValueRecord* globalValues;
    ChunkKeyBuffer* chunkKey;
    // Chunk 0x2233: u32 count, then that many terminated UTF-16 strings (8-bit
    // data is widened into this form).
    uint8_t* globalStringsBlock;
    uint32_t globalStringsBlockSize;
    int32_t globalStringCount;
    char16_t** globalStrings;
    char16_t* musicName;
    char16_t* sampleNames[32];
    int32_t modalDepth;
    int32_t positionLoadPending;
    uint32_t headerChecksum;      // rotate-and-add sum of chunk 0x2223's body
    uint8_t* options;             // chunk 0x2245; first word: kOptions*
    uint32_t optionsSize;
    uint32_t codePage;            // chunk 0x2246; 0: the system's
    uint8_t utf16;                // "PAMU" data
    uint8_t* effects;             // chunk 0x2243
    uint32_t effectsSize;
    uint8_t effectsInUse;
    int32_t displayFlag;          // 2: a sub-application on a display module
    uint32_t values224D[2];       // the second defaults to 3
    uint32_t localeId;            // chunk 0x2251
    uint8_t localeMade;
    locale_t locale;
    void* frameSurfaceCallback;
    uint8_t shaderEffectInUse;
    int32_t reservedValues[4];    // start at -1
    cSurfaceHandle* effectsSurface;
    // Reading state.
    uint32_t frameWindowChunkPosition; // chunk 0x222C's body, for the frame window
    uint32_t frameWindowChunkSize;
    uint8_t integrityFailed;
    uint32_t integrityRegionStart;     // header of chunk 0x222F; 0 when none
    uint8_t integrityRegionSet;
    uint8_t fullScreen;                // the top-level application went full screen
    // Movement modules (chunk 0x223E): one record per entry of the list.
    struct MovementModuleRecord* movementModules; // owned
    int32_t movementModuleCount;
    // Saved positions: the file that QueryPositionFileFrame chose and the
    // key it was chosen under, for the load that follows (owned; null: none);
    // set while a position loads.
    char16_t* queriedPositionFile;
    uint32_t queriedPositionKey;
    uint8_t loadingPosition;
    // The named value arrays (the system object's): namedArrayCount slots in
    // a table of namedArrayCapacity, each null or owned.
    int32_t namedArrayCount;
    int32_t namedArrayCapacity;
    struct NamedValueArray** namedArrays;
    // The players' names (the player object's), each terminated; empty at
    // the start of the application.
    char16_t playerNames[4][100];
};

// One named value array: count elements of elementSize bytes; the element
// size is also the kind, kNamedArrayStrings holding strings.
struct NamedValueArray {
    uint32_t count;
    uint32_t elementSize;
    uint32_t flags;
    char16_t* name;               // owned; null: no name
    uint8_t* elements;            // count x elementSize bytes (owned); null for strings
    char16_t** strings;           // kNamedArrayStrings: count entries, null for empty (owned)
};
inline constexpr uint32_t kNamedArrayStrings = 12;

enum : uint16_t {
    kAppRunImageListMapped = 0x2, // the image list (chunk 0x2239) holds loaded handles
    kAppRunInPass = 0x4,          // set while RunFramePass runs the tick
    kAppRunPausedBeforeModal = 0x8, // the run was paused already when the modal pause began
};

enum : uint32_t {
    kOptionsDisableIme = 0x8000000,
    kOptionsLateFrameWait = 0x10000000,
};

// ============================================================================
// Movement modules as the definitions see them
// ============================================================================

class MovementInstance;

// The object a movement module makes (its CreateMvt) for one movement of one
// definition; the definition owns it while its data is loaded. Its operations
// are called by slot, the declaration order: the slots the player never calls
// are placeholders. It has no destructor of its own: Release (slot 2) ends it.
class MovementDefinitionObject {
public:
    virtual void Unused0() {}
    virtual void Unused1() {}
    virtual void Release() = 0;                                       // slot 2
    virtual void Unused3() {}
    virtual void Unused4() {}
    virtual void Unused5() {}
    virtual void Unused6() {}
    virtual void Unused7() {}
    virtual void Unused8() {}
    virtual void Unused9() {}
    virtual void Unused10() {}
    virtual void Unused11() {}
    virtual void Unused12() {}
    virtual void Unused13() {}
    virtual void Unused14() {}
    virtual void Unused15() {}
    virtual void Unused16() {}
    virtual void Unused17() {}
    virtual void Unused18() {}
    virtual void Unused19() {}
    virtual void Unused20() {}
    virtual void Unused21() {}
    virtual void Unused22() {}
    // Hands over the movement's private data (the movement data from byte
    // 26): its size, and flags 3 in UTF-16 applications, else 1. The answer
    // is not read.
    virtual intptr_t LoadPrivateData(const void* data, uint32_t size, uint32_t flags) = 0;   // slot 23
    virtual void Unused24() {}
    // Makes the per-object instance of this movement; null when it cannot.
    virtual MovementInstance* CreateInstance() { return nullptr; }                         // slot 25

protected:
    ~MovementDefinitionObject() = default;
};

// Flags of LoadPrivateData.
inline constexpr uint32_t kMovementDataUtf16 = 3;
inline constexpr uint32_t kMovementData8Bit = 1;
// The movement type of a module's movement.
inline constexpr uint16_t kMovementTypeModule = 14;
// The module's private data begins at this byte of the movement data.
inline constexpr uint32_t kMovementPrivateData = 26;

// The application's record of one loaded movement module.
struct MovementModuleRecord {
    void* instance;               // the module (null: none)
    char16_t* name;               // copy; null never matches
    // Makes the definition object of a movement with the four-character
    // identifier; null when it cannot.
    MovementDefinitionObject* (*CreateMvt)(uint32_t identifier);
};

// ============================================================================
// Object definitions: the definition record, its load flags and the common
// part of definition data
// ============================================================================

// One object definition of the application, allocated when the list is read.
struct ObjectDefinition {
    // The stored 16-byte header (chunk 0x4444).
    uint16_t handle;
    uint16_t type;                // ObjectType
    uint16_t flags;               // kDefinitionMediaOnDemand, 0x40 (objects)
    uint16_t reserved;
    uint32_t inkEffect;           // low 16 bits: the effect code; 13 = effect object
    uint32_t inkParameter;
    char16_t* name;               // owned (chunk 0x4445)
    uint8_t* data;                // the data chunk's body, null while unloaded (owned)
    uint32_t dataSize;
    uint32_t dataChunkAt;         // file position of the data chunk's header (0x4446); 0: none
    uint32_t loadFlags;           // kDefinitionLoad*
    uint16_t frameWord;           // cleared at each frame load
    uint16_t useCount;            // items of the current frame that use it
    // Effect parameters (chunk 0x4448): u32 effect index, u32 count, count u32
    // values (an image value holds its stored number in both halves). Owned.
    uint8_t* effectParameters;
    uint32_t effectParametersSize;
    CEffectEx* effect;            // owned
    // Type-14 movements: the movement module's definition object of each
    // entry of the movements block (null for other movements and where the
    // module or its object is missing), kept beside the data while it is
    // loaded; the slot at byte 12 of the movement data is not written. Owned.
    MovementDefinitionObject** movementObjects;
    uint32_t movementCount;
};

enum : uint16_t {
    kDefinitionMediaOnDemand = 0x1,   // definition flags: media loaded only when an object needs them
    kDefinitionKeepsFrameMedia = 0x40,
};

enum : uint32_t {
    kDefinitionLoaded = 0x1,
    kDefinitionMediaLoaded = 0x2,
    kDefinitionNeeded = 0x4,
    kDefinitionUnneeded = 0x8,
    kDefinitionUsed = 0x10,
    kDefinitionReloadEachFrame = 0x20,
    kDefinitionLoadMediaWithFrame = 0x40,
};

// Object types read by the definition code.
enum : uint16_t {
    kObjectQuickBackdrop = 0,
    kObjectBackdrop = 1,
    kObjectActive = 2,
    kObjectText = 3,
    kObjectQuestion = 4,
    kObjectScore = 5,
    kObjectLives = 6,
    kObjectCounter = 7,
    kObjectSubApplication = 9,
};

// Definition data of types 2 and above, after loading: the byte offsets of
// the common part's words.
enum : uint32_t {
    kDefMovementsOffset = 4,      // u16
    kDefAnimationsOffset = 6,     // u16
    kDefCounterLimitsOffset = 10, // u16: counters' CounterLimitsData
    kDefTypeDataOffset = 12,      // u16
    kDefZeroWord = 14,            // u16 (0 after loading)
    kDefDataFlags = 16,           // u32
    kDefQualifiers = 20,          // 8 s16: the qualifiers it carries, negative none
    kDefEditDataOffset = 36,      // u16
    kDefAlterableValues = 38,     // u16: offset of the alterable values list
    kDefAlterableStrings = 40,    // u16: offset of the alterable strings list
    kDefObstacleWord = 42,        // u16: bits 4-5 obstacle type (data flag 0x2)
    kDefAppearing = 54,           // u32: TransitionDefinition offset, 0 none
    kDefDisappearing = 58,        // u32
    kDefCommonSize = 62,
};
inline constexpr uint32_t kDefDataFlagsDisplayModule = 0x1000;
inline constexpr uint32_t kDefDataFlagsObstacle = 0x2;

// Frame flag: media are loaded on demand (when an object is made).
inline constexpr uint32_t kFrameMediaOnDemand = 0x400;

// ============================================================================
// Event program and the frame's event tables
// ============================================================================
//
// The event program is kept as its stored bytes (the engine writes into it);
// the tables below are built from it at each frame start. Offsets into the
// program and into the list buffer are byte offsets.

// One entry of the frame's qualifier table: the qualifier's number (bit 15
// set) and object type as stored, and the position of its member list in the
// run header's qualifier lists (filled at frame start).
struct EventQualifier {
    uint16_t number;
    uint16_t type;
    uint16_t listOffset;
};
static_assert(sizeof(EventQualifier) == 6);

// One member of a qualifier's list: the object info's number and its index in
// the object-info list. A list ends with {-1, -1}; an item, token or
// parameter names the list by its first member's position with bit 15 set.
struct QualifierMember {
    int16_t objectInfo;
    int16_t index;
};

// The event engine's record of one qualifier list: where the objects of the
// list's object infos stand in the current action's iteration. One per list,
// in list order, made when the frame's event tables are built.
struct QualifierRecord {
    int16_t currentObject;        // the object the action iteration is at; -1: none
    int16_t nextObject;           // the one it goes to next; -1: none
    int32_t memberPosition;       // the member of the current object
    uint8_t iterator;             // kIterate*: how the action iteration advances
    int32_t actionStamp;          // the action counter when an action last started on it
    int32_t loopStamp;            // the loop counter at its last step
    uint8_t moreObjects;          // the action iteration has further objects
    uint8_t touched;              // a member's selection was made by the current event
    int32_t listPosition;         // its first member's position in the qualifier lists
    const QualifierMember* members; // ended by a negative object-info number
};

// A trigger list in the list buffer: pairs of byte offsets in the program,
// ended by a group offset of -1.
struct EventListPair {
    int32_t group;
    int32_t condition;
};

// One named loop of the run header: its name, its place in the table, and the
// groups whose loop condition names it with a constant string.
struct NamedLoopGroup {
    int32_t group;                // byte offset of the group in the program
    int32_t hasOr;                // 1: the group holds an OR marker
};
struct NamedLoop {
    char16_t* name;               // owned
    int32_t position;             // its index in the table
    NamedLoopGroup* groups;       // owned
    int32_t groupCount;
    int32_t groupCapacity;
    uint16_t flags;               // kNamedLoopStop: a stop was asked for
    int32_t index;                // the running index (a fast loop's)
};
inline constexpr uint16_t kNamedLoopStop = 0x1;
// A per-object loop record (quillrun/events/object_loops.h).
struct ObjectLoop;
struct NamedLoopTable {
    NamedLoop* entries;           // owned
    int32_t count;
    int32_t capacity;
};

// Event flags of an object info (ObjectInfoRecord::eventFlags), set from the
// conditions that name it.
enum : uint16_t {
    kEventFlagCollisions = 0x80,      // tested against other objects
    kEventFlagOverlap = 0x100,        // overlap and collision conditions
    kEventFlagBackground = 0x200,     // background-collision conditions
    kEventFlagArea = 0x400,           // leaves or enters the play area
    kEventFlagBoxOnly = 0x1000,       // collisions between boxes
};

// The program's system types: -7 to -1, stored before the object types.
inline constexpr int kSystemTypeCount = 7;
// Condition counts of the program header: types -7 to 9.
inline constexpr int kEventHeaderTypeCount = 17;
// Entries of an object info's block beyond its type's own conditions.
inline constexpr int kCommonConditionEntries = 81;

// ============================================================================
// Frame, run header, object header and the run header's service table
// ============================================================================

struct ObjectRecord;
struct ObjectHeader;
class CTransition;
struct TransitionRecord;
struct TransitionModuleRecord;

// A frame's object definition as the run reads it (the definition reader
// fills the table of the frame in FrameRecord::definitions).
struct FrameDefinition {
    int16_t handle;               // its number in the application's table
    int16_t type;                 // ObjectType
    uint32_t definitionFlags;     // kDefinition*
    uint32_t objectFlags;         // the object-info flags (kObjectInfo*)
    const char16_t* name;
    int16_t qualifiers[8];        // -1: none
    int16_t sharedDefinition;     // text and question objects: whose values they share; -1: none
    uint8_t mousePlayers;         // bit n: a movement of player n is the mouse movement
    uint8_t usedByFrame;          // set by MarkFrameObjectDefinitions
    void* animations;             // unused: the frame start prepares the definition's own table
};

enum : uint32_t {
    kDefinitionGlobal = 0x4,
    kDefinitionCreateBeforeFadeIn = 0x8,   // extension objects made before the fade-in
    kDefinitionCreateAtStart = 0x1,
    kDefinitionNotCreated = 0x20000,
};
enum : uint32_t {
    kObjectInfoAlterableValues = 0x100,
};

// Frame records: the frame loader, the frame start and exit, the frame surface.

// Frame flags: the fourth word of the frame header (chunk 0x3334).
enum : uint32_t {
    kFrameShowName = 0x1,          // the frame name goes into the window title
    kFrameMaximise = 0x2,          // the main window may be shown maximised at frame start
    kFrameKeepLastImage = 0x4,     // the frame starts from the previous frame's last image
    kFrameMasksOutside = 0x20,     // background masks reach outside the frame
    kFrameFitScreen = 0x100,       // the frame takes the screen's size
    kFrameNoSurface = 0x800,       // no frame surface of its own (a full-screen first frame)
    kFrameOwnGlobals = 0x1000,     // shares no global values with a parent application
    kFrameMarkBackdrops = 0x10000, // backdrop definitions of the frame are marked 0x40
    kFrameRefused = 0x40000,       // the frame is refused
    kFrameKeepBorders = 0x80000,   // the frame surface is not cleared under the intermediate surface
};

// Bits of the first word of the options block (chunk 0x2245) read by the frame surface.
enum : uint32_t {
    kOptionsForceIntermediate = 0x2, // always draw through the intermediate surface
    kOptionsSmoothStretch = 0x4,     // smooth the stretched copy of the intermediate surface
};

// A sub-application's creation flags read by the frame surface and the frame loader.
enum : uint32_t {
    kCreationStretch = 0x10,         // stretched to its object's size
    kCreationOwnWindow = 0x20,       // shown in a window of its own
    kCreationClip = 0x10000,         // its top-left part, limited to its object's size
};

// The 20 bytes that chunk 0x3341 stores for each layer.
struct LayerValues {
    uint32_t flags;                // bit 7 goes to the sprites' layer-effect flags
    float xCoefficient;
    float yCoefficient;
    uint32_t backdropCount;        // backdrop items of the layer
    uint32_t firstItem;            // index of its first item in the item array
};

// One backdrop drawn into a layer (the objects area makes and fills them;
// what the frame's release reads stands first).
struct BackdropEntry {
    Sprite* sprites[4];            // the sprite and its wrapped copies
    void* collisionZone;           // removed through Objects().RemoveCollisionZone
    uint32_t inkEffect;            // low 12 bits 13: inkParameter is a CEffectEx
    uintptr_t inkParameter;
    // --- the pasted backdrop itself (background collisions) ---
    int32_t x, y;                  // frame coordinates of the top-left corner
    uint16_t image;                // image handle
    uint16_t fine;                 // non-zero: collisions use the image's mask; 0: its box
    uint16_t layer;
    uint16_t obstacle;             // ObstacleType
    uint32_t body;                 // the physics engine's body handle; 0: none
};

struct LayerZoneList;
struct BackdropGrid;

struct LayerRecord {
    char16_t* name;                // owned
    // The scrolling state: zeroed when the frame ends, kept in position files.
    int32_t xOffset, yOffset;      // moved by the layer actions; added to the layer's scroll
    int32_t pendingDx, pendingDy;  // a layer move waiting for the next rebuild
    int32_t backdropEntryCount;
    BackdropEntry* backdropEntries; // owned
    // Backdrop data kept for the layer: count, capacity, blocks (each owned).
    int32_t backdropDataCount;
    int32_t backdropDataCapacity;
    void** backdropData;
    LayerValues values;            // as stored; changed while the frame runs
    uint32_t inkEffect;
    uintptr_t inkParameter;        // or the layer's CEffectEx for ink effect 13
    HandleList savedBackgrounds;   // cSurfaceHandle* of saved backgrounds (owned)
    LayerValues storedValues;      // copied back over `values` when the layers are reset
    int32_t objectCount;           // objects made in the layer: the z-order of the next one
    // --- background collisions ---
    LayerZoneList* zones;          // ladders, window coordinates of the layer (owned; null: none)
    BackdropGrid* grid;            // candidates of the item-level tests on large frames (owned)
};

// One object placed in the frame (chunk 0x3338). Items are stored in layer order.
struct FrameItem {
    uint16_t number;
    uint16_t definition;           // handle of its object definition
    int32_t x;
    int32_t y;
    uint16_t creationReference;    // 0: placed directly in the frame
    uint16_t secondReference;
    uint16_t layer;
    uint16_t definitionType;       // filled when the frame loads
    Sprite* sprites[4];            // wrapped copies; 0 when loaded
    uint8_t created;               // the run made its object
};

// A rectangle {left, top, right, bottom}.
struct FrameRect {
    int32_t left, top, right, bottom;
};

// One loaded frame: made zero-filled by ReadFrame, freed by FreeFrame.
struct FrameRecord {
    RunHeader* runHeader;         // read by modules
    // The frame header (chunk 0x3334).
    int32_t width;
    int32_t height;
    uint32_t background;          // COLORREF
    uint32_t flags;               // kFrame*
    char16_t* name;               // owned (chunk 0x3335)
    uint8_t* palette;             // owned copy of chunk 0x3337: {u16 version, u16 count, 256 x {r, g, b, flags}}
    // Run words: cleared at frame start, saved in position files.
    int32_t scrollX;
    int32_t scrollY;
    int32_t backgroundScrollX;    // where the picture on the logical screen was drawn for
    int32_t backgroundScrollY;
    int32_t layerCount;
    LayerRecord* layers;          // owned
    FrameRect virtualRect;        // chunk 0x3342
    int32_t itemCount;
    int32_t itemNumberLimit;      // highest item number + 1
    uint16_t* itemMap;            // item number -> index (owned)
    FrameItem* items;             // itemCount + 1 entries, the last zeroed (owned)
    uint8_t* paletteRemap;        // 256 bytes (a 256-colour sub-application on a 256-colour screen)
    PaletteRecord* sharedPalette; // one reference (a 256-colour sub-application otherwise)
    uint8_t* fadeIn;              // owned TransitionDefinition blocks (chunks 0x333b, 0x333c)
    uint32_t fadeInSize;
    uint8_t* fadeOut;
    uint32_t fadeOutSize;
    uint8_t* eventProgram;        // event groups, ended by a group of size 0 (the event program reader's)
    int32_t visibleWidth;
    int32_t visibleHeight;
    char16_t* frameString;        // owned (chunk 0x3343)
    uint16_t value16;             // chunk 0x3344; 0xFFFF when absent
    uint32_t value32;             // chunk 0x3347
    uint8_t* layerEffects;        // owned block of chunk 0x3345
    uint32_t layerEffectsSize;
    uint8_t* frameEffect;         // owned block of chunk 0x3349
    uint32_t frameEffectSize;
    CEffectEx* effect;            // the frame effect's object (ink effect 13)
    uint8_t alwaysIntermediate;   // always draw through the intermediate surface
    cSurfaceHandle* intermediateSurface;
    HandleList subApplications;   // ObjectRecord* of sub-applications drawn into this frame
    // Frame start and exit.
    cSurfaceHandle* surface;      // the frame surface: the frame window's logical screen
    int16_t endCode;              // FrameEndCode
    int32_t endTarget;
    int32_t storedWidth;          // the stored size of a frame fitted to the screen
    int32_t storedHeight;
    // The running frame fade: the transition object and its two images.
    CTransition* transition;
    cSurfaceHandle* fadeOldImage;
    cSurfaceHandle* fadeNewImage;
    // What the run reads of the frame's definitions and events (their readers fill it).
    int16_t randomSeed;           // -1: from the clock (what the frame reader gives)
    uint8_t playerCount;          // 1 to 4 (the frame reader gives 1)
    int32_t maximumObjectCount;
    int32_t objectInfoCount;
    int32_t definitionCount;
    FrameDefinition* definitions;
    uint32_t eventProgramSize;    // bytes of groups and end mark
    uint8_t* layerRedraw;         // one byte per layer: redraw at start
    // The run's own.
    int32_t largestDefinitionCount;
    uint32_t keptFrameClock;      // over a fade-in: see FinishFrameStart
    int32_t keptFrameOffset;
    int32_t counters[4];          // cleared when the frame restarts in place
    uint8_t hasRunHeader;
    // The file an input recording of the frame (kFrameRecordInput) is saved
    // to (owned); null: the recording is kept in memory only.
    char16_t* recordingName;
    // --- event program and tables (the event program reader's) ---
    uint32_t eventProgramCapacity;   // bytes of the program buffer
    uint16_t eventHeaderValue;       // the program header's value word
    uint16_t eventConditionCounts[kEventHeaderTypeCount]; // types -7 to 9
    EventQualifier* eventQualifiers; // owned
    int32_t eventQualifierCount;
    uint32_t obstacleEventFlags;     // 0x1 obstacle, 0x2 platform tests in the program
    QualifierMember* qualifierLists; // owned: every qualifier's members
    int32_t qualifierListsSize;      // entries
    QualifierRecord* qualifierRecords; // owned: one per qualifier list, in list order
    int32_t qualifierRecordCount;
    int16_t* collisionLists;         // owned: object-info numbers, each list ended by -1
    int32_t collisionListsSize;      // entries
    uint32_t* conditionTable;        // owned: the entry table of list offsets (0: none)
    int32_t conditionTableSize;      // entries
    uint8_t* eventLists;             // owned: the main list, then every trigger list
    uint32_t eventListsSize;         // bytes
    uint8_t eventTablesBuilt;
};


enum : uint32_t {
    kFrameRecordInput = 0x4000,   // record the players' input to the frame's file
};

// Entries of the object list.
struct ObjectListEntry {
    ObjectRecord* object;         // null: a free entry
    void (*tick)(ObjectRecord* object);
};

// The object-info record of one definition of the running frame (the event
// engine reads it).
struct ObjectInfoRecord {
    int16_t definition;           // -1: unused
    int16_t type;
    char16_t name[24];            // at most 23 characters
    int16_t firstInstance;        // 0x8000: none
    int16_t instanceCount;
    int16_t qualifiers[8];
    int16_t sharedDefinition;
    uint32_t flags;               // the definition's object-info flags
    int16_t pushedEvents;
    // --- filled at frame start from the event program ---
    uint16_t eventFlags;          // kEventFlag*, and the partner qualifiers
    uint32_t conditionTable;      // byte offset of its block in the entry table; -1: none
    uint32_t movementEventWord;   // handed to its moving objects' movements
    int32_t collisionList;        // position of its list in the collision lists; -1: none
    // --- what its objects take at creation (the frame start fills it) ---
    int16_t firstFrameItem;       // index of its first frame item; -1: none
    uint16_t spriteOptions;       // kSpriteOption*
    uint32_t inkEffect;           // the definition's ink word
    uintptr_t inkParameter;
    uint32_t backgroundColour;    // erases its sprites with kSpriteOptionFill
    // --- the event engine's selection and action iteration ---
    int16_t selectionHead;        // first selected object; -1: none
    uint8_t moreObjects;          // the action iteration has further objects
    uint8_t iterator;             // kIterate*: how the action iteration advances
    int32_t actionStamp;          // the action counter when an action last started on it
    int32_t loopStamp;            // the loop counter at its last step
    int32_t currentObject;        // the object the action iteration is at; -1: none
    int32_t nextObject;           // the one it goes to next; -1: none
    int32_t selectionStamp;       // the event counter when its selection was made
    int32_t selectedCount;
    int32_t orStamp;              // the OR counter when an OR branch last touched it
    // Where the actions' walks along its selection end: its last selected
    // object when the current run of actions first walked it (objects the
    // actions then add to the selection are not walked); -1: none.
    int32_t walkEndStamp;         // the action counter when walkEnd was taken
    int32_t walkEnd;
};
// ObjectInfoRecord::iterator.
enum : uint8_t {
    kIterateNone = 0,
    kIterateSameObject = 1,
    kIterateSelection = 2,
    kIterateAllObjects = 3,
};
// Sprite options of an object info.
enum : uint16_t {
    kSpriteOptionNoSave = 0x1,    // its sprites do not save their background
    kSpriteOptionFill = 0x2,      // ... and are erased with the background colour
    kSpriteOptionBoxOnly = 0x4,   // its sprites collide by their box
};
// ObjectInfoRecord::flags bit of object infos whose objects move.
inline constexpr uint32_t kObjectInfoMoving = 0x10;

// What a module gives for the physics engine's first tick: its object
// records carry these named routines (null: none).
struct PhysicsHooks {
    void (*engineFirstTick)(ObjectRecord* engine);                      // the engine object itself
    void (*jointFirstTick)(ObjectRecord* object);                       // joints, ropes, particles
    void (*emitterFirstTick)(ObjectRecord* object);                     // emitters and fans
    void (*addActiveObject)(ObjectRecord* engine, ObjectRecord* object);// hand an active object over
};

// The operations of a movement module's per-object instance that the run
// calls at a frame's first tick.
struct MovementInstanceOps {
    void (*attachToEngine)(ObjectRecord* object);                       // operation 31
    void (*engineReady)(ObjectRecord* object);                          // operation 32
};

// One alterable value (16 bytes in the stored form).
struct AlterableValue {
    int32_t type;                 // 0 integer, 2 double
    union {
        int32_t integer;
        double real;
    };
};
inline constexpr int kAlterableStrings = 10;
struct AlterableValues {
    int32_t count;
    uint32_t flags;
    AlterableValue* values;       // count entries
    char16_t* strings[kAlterableStrings];  // null: empty
};

// ============================================================================
// Object instances: ObjectRecord and its blocks
// ============================================================================
//
// One object of the running frame is one zero-filled block: the common header,
// then (flags 0x10, 0x20 or 0x200) the extended header, then the movement
// block (0x10), the animation block (0x20), the sprite block (0x200) and the
// alterable-values block (0x100), each only when its flag is set and in this
// order, then the type's own data. Extension modules read and write the
// header of their own objects through the named fields.

using ObjectRoutine = intptr_t (*)(ObjectRecord* object);

// The common header.
struct ObjectHeader {
    int16_t number;               // its slot in the object list
    int16_t selectionLink;        // next object of its object info's selection; -1 ends
    uint8_t orFlag;               // selected by a branch of the OR group being evaluated
    uint32_t recordSize;          // bytes of the whole record
    RunHeader* runHeader;         // of the frame that owns it
    ObjectRecord* self;
    int16_t frameItem;            // index of the frame item it was made from
    int16_t definitionHandle;
    int16_t newerLink;            // next newer instance; the newest: its object info's index | 0x8000
    int16_t olderLink;            // next older instance; 0x8000 ends
    int16_t type;                 // ObjectType
    uint16_t creationId;          // never 0 while it lives; 0: destroyed, waiting to be freed
    ObjectInfoRecord* objectInfo;
    const uint32_t* conditionBlock; // its object info's block of the entry table
    uint32_t reserved14;
    uint32_t* previousTickList;   // the current-tick list of the previous tick
    uint32_t* currentTickList;    // entries gathered this tick, 0 ends; null: none
    uint32_t nodeReachedFrame;    // path movement
    uint32_t pathEndFrame;
    const char16_t* reachedNodeName;
    int32_t routineNumber;        // the extension routine being called
    uint32_t reserved19;
    uint8_t* definitionData;      // its definition's data
    int32_t xFraction, x;
    int32_t yFraction, y;
    int32_t hotSpotX, hotSpotY;
    int32_t width, height;
    int32_t rectX1, rectY1, rectX2, rectY2; // display rectangle in window coordinates
    uint32_t flags;               // kObject*
    uint16_t flags2;              // kObject2*
    uint16_t reserved28;
    uint32_t valuesOffset;        // of the alterable-values block; 0: none
    int32_t layer;
    ObjectRoutine handleRoutine;  // null: none
    ObjectRoutine displayRoutine;
    ObjectRoutine baseDisplayRoutine;
    uint16_t eventFlags;          // its object info's preference word (kEventFlag*)
    int16_t chainLink;            // redraw chain: next object, -3 last, -1 not queued, -2 not drawable
    SaveRectRecord* backgroundSave; // the screen under a background-saving object
    uint8_t reserved37[16];
    void* parameterPointer;       // parameters of the extension routine being called
    // Where the object's control-window list (ControlWindowList) lies, in bytes
    // from the start of the record; 0: it has none.
    uint32_t controlWindows;
    uint32_t identifier;          // the definition's identifier word
    // --- beyond the stored order ---
    uint32_t typeDataOffset;      // where the type's own data begins
    uint32_t definitionDataSize;
    uint32_t movementEventWord;   // moving objects: handed to the movement
    // The application core's view of movement modules and physics engines
    // until their objects are built.
    uint32_t movementId;          // a module movement's identifier
    MovementInstanceOps* movement;
    PhysicsHooks* physics;
    AlterableValues* alterable;   // values kept across frames by global objects
    int32_t (*destroyRoutine)(ObjectRecord* object, int32_t fast); // records made outside the object list's own routines
};

// The extended header (flags 0x10, 0x20 or 0x200).
struct ObjectExtendedHeader {
    uint32_t animationOffset;
    uint32_t spriteOffset;
    ObjectRoutine movementRoutine;
    ObjectRoutine animationRoutine;
    int32_t player;               // 0: none
    int32_t movementType;         // -1: none; 14: a module's
    void* movementInstance;
    Sprite* sprite;               // null: none
    int32_t requestedAnimation;
    int32_t image;                // bank handle shown
    float scaleX, scaleY;
    float angle;
    int32_t direction;            // 0 to 31, 0 = right, counter-clockwise
    int32_t speed;
    int32_t minSpeed, maxSpeed;
    int32_t changed;              // position, image or visibility changed this tick
    int32_t needsCollisionTest;
    int32_t previousX, previousY;
    int32_t previousImage;
    float previousAngle;
    int32_t previousDirection;
    int32_t previousRect[4];
    // The running appearing (0) and disappearing (1) transitions; null: none.
    TransitionRecord* transitions[2];
    // The sprite waiting for the next erase whose deletion message frees this
    // destroyed record; the record never goes before it. Null: none.
    Sprite* deletedSprite;
};

// The movement block (flag 0x10), right after the extended header.
struct MovementBlock {
    int32_t acceleration;
    int32_t deceleration;
    int32_t collisionStamp;
    uint32_t reserved12;
    int32_t bounceCounter;
    uint32_t reserved20[2];
    int32_t accelerationStep;     // 8.8 fixed point
    int32_t decelerationStep;
    uint16_t borderFlags;
    uint8_t reserved38[20];
    int32_t stoppedByCollision;
    int32_t wrapFlags;
    int32_t typeWord1;
    int32_t typeWord2;
    int32_t movementIndex;
    uint8_t typeState[80];
};

// The animation block (flag 0x20).
struct AnimationBlock {
    int32_t forcedAnimation;      // + 1; 0: none
    int32_t forcedDirection;
    int32_t forcedSpeed;
    int32_t stopped;
    int32_t currentAnimation;     // -1: none
    void* animationData;
    int32_t currentDirection;
    int32_t lastDefinedDirection;
    void* directionData;
    int32_t lastSpeed;
    int32_t minSpeed, maxSpeed, speedRange;
    int32_t counter;
    int32_t animationSpeed;
    int32_t repeatCount;
    int32_t loopBackFrame;
    int32_t frame;
    int32_t frameCount;
    int32_t forcedFrame;
};

// The sprite block (flag 0x200).
struct SpriteBlock {
    int32_t flashInterval;        // ms; 0: no flashing
    int32_t flashCountdown;
    int32_t layer;
    int32_t zOrder;
    uint32_t spriteFlags;         // handed to the sprite operations
    uint32_t backgroundColour;    // with sprite flag 0x400
    uint32_t inkEffect;           // low 16 bits the effect, bit 28 transparent, bit 29 antialias
    uintptr_t inkParameter;       // effect 13: the CEffectEx
    uint16_t state;               // kSpriteState*
    uint16_t initialFlags;        // low half of the sprite flags at creation
};

inline constexpr int kAlterableValueCount = 26;
// The alterable-values block (flag 0x100).
struct AlterableValuesBlock {
    ValueRecord* values;          // `count` entries; null when the allocation failed
    int32_t count;                // kAlterableValueCount at creation; actions grow the array
    uint8_t reserved[96];
    uint32_t flags;               // 32 flag bits
    uint8_t reserved2[26];
    char16_t* strings[kAlterableStrings]; // null: empty
};

// What the block set-up routines and the create routines receive.
struct CreateObjectInfo {
    FrameItem* frameItem;         // null when made while the frame runs
    uint16_t reserved;
    uint16_t creationFlags;       // kCreate*
    int32_t x, y;
    int32_t direction;            // -1: the definition's
    int32_t layer;
    int32_t zOrder;
    int32_t recordSize;
    uint32_t creationFlagsWord;
    ObjectDefinition* definition;
    uint16_t definitionHandle;
    uint16_t frameItemIndex;
};

// An object instance.
struct ObjectRecord {
    ObjectHeader header;
    ObjectExtendedHeader extended; // only with flags 0x10, 0x20 or 0x200
};

// ObjectFlags.
enum : uint32_t {
    kObjectBackground = 0x2,
    kObjectSavesBackground = 0x4,
    kObjectMovement = 0x10,
    kObjectAnimation = 0x20,
    kObjectTabStop = 0x40,        // counted in the tab-stop count; its control windows take part in Tab focus
    kObjectTabStopCounted = 0x80,
    kObjectValues = 0x100,
    kObjectSprite = 0x200,
    kObjectOwnBackground = 0x400, // erases and saves its background by its own routines
    kObjectKeepsWindowPlace = 0x800,
    kObjectQuickDisplay = 0x1000,
    kObjectNeverDestroyed = 0x2000,
    kObjectNeedsCollisions = 0x4000,  // collision tests run for it; never deactivated
    kObjectKeepCollisions = 0x8000,   // the bit above stays as stored
    kObjectNotCreatedAtStart = 0x20000,
    kObjectExtendedHeader = 0x230,
};
// ObjectFlags2.
enum : uint16_t {
    kObject2Disappearing = 0x1,
    kObject2TriggerForm = 0x2,      // the extension condition is tested in the trigger form
    kObject2HasSprite = 0x4,
    kObject2FadingIn = 0x8,
    kObject2FadingOut = 0x10,
    kObject2OwnerDrawn = 0x20,
    kObject2TextHidden = 0x2000,
    kObject2FloatResult = 0x4000,   // the extension expression's result is a float's bits
    kObject2StringResult = 0x8000,  // ... a string pointer
};
// SpriteStateWord.
enum : uint16_t {
    kSpriteStateHidden = 0x1,
    kSpriteStateStatic = 0x2,
    kSpriteStateDeactivated = 0x4,
    kSpriteStateResample = 0x8,
    kSpriteStateAntialias = 0x10,
    kSpriteStateShown = 0x20,
    kSpriteStateOwnsEffect = 0x40,
};
// Creation flags.
enum : uint16_t {
    kCreateNoMovement = 0x1,
    kCreateHidden = 0x2,
};

// The per-type data of text objects (type 3; a question keeps only the
// display size at the same places). The stored form is 80 bytes with the own
// text at 60 (written as 0); in memory the pointer is pointer-sized, so the
// reserved run at 40 is 4 bytes shorter and the fields after it sit 4 bytes
// lower. It fits the 80 bytes the record gives types 3 to 7 and 9.
struct TextBlock {
    uint8_t reserved0[2];
    uint16_t reserved2;           // 0
    uint32_t reserved4;
    int32_t shownParagraph;       // -1: the object's own text
    int32_t paragraphCount;       // from the definition
    uint8_t reserved16[16];
    int32_t displayWidth;
    int32_t displayHeight;
    uint8_t reserved40[14];
    uint8_t creationFlags;        // kTextCreatedAsItem
    uint8_t needsMeasuring;
    char16_t* ownText;            // owned, terminated; null: none
    int32_t ownTextSize;          // bytes of the own text's buffer
    uint32_t ownFont;             // font bank handle (one reference); 0: paragraph 0's font
    uint32_t colour;              // COLORREF
    uint8_t reserved76[4];
};
static_assert(sizeof(TextBlock) == 80, "the type data the record gives types 3 to 7 and 9");
// TextBlock::creationFlags: created as an item placed in the frame.
inline constexpr uint8_t kTextCreatedAsItem = 0x4;

// The per-type data of sub-application objects (type 9). The stored form is
// 80 bytes with the child at 4 (written as 0, never read back); in memory the
// child is pointer-sized, so the fields after it sit 8 bytes higher (the
// reserved run at 40 is shorter by as much).
struct SubApplicationBlock {
    uint8_t reserved0[2];
    uint16_t reserved2;           // 0 at creation
    ApplicationRecord* child;     // null: none runs
    int32_t previousFrame;        // the child's frame number seen before the last handle call
    int32_t currentFrame;         // the child's current frame number (from 0)
    uint8_t reserved16[16];
    int32_t displayWidth;
    int32_t displayHeight;
    uint8_t reserved40[32];
};
static_assert(sizeof(SubApplicationBlock) == 80, "the type data the record gives types 3 to 7 and 9");

// The per-type data of score (type 5), lives (6) and counter (7) objects:
// 80 bytes, the same in memory as in the position file (written field by
// field there). Integer values are held as the bitwise complement of their
// value; doubles plain.
struct CounterBlock {
    int16_t player;               // 1 to 4 (score and lives); 0 counters
    uint16_t reserved2;           // 0
    uint32_t reserved4;
    int32_t minimum;              // integer limits
    int32_t maximum;
    ValueRecord value;            // kValueInteger (complemented) or kValueDouble
    int32_t displayWidth;         // frame of bars and text
    int32_t displayHeight;
    double minimumDouble;         // double limits
    double maximumDouble;
    int16_t shown;                // kind 4: the image index; kinds 2 and 3: the bar's length; -1 unmeasured
    uint8_t reserved58[10];
    uint32_t ownFont;             // font bank handle (one reference); 0: the definition's font
    uint32_t colour1;             // COLORREF: text, bar or first gradient colour
    uint32_t colour2;             // second gradient colour
};
static_assert(sizeof(CounterBlock) == 80, "the type data the record gives types 3 to 7 and 9");
static_assert(offsetof(CounterBlock, value) == 16 && offsetof(CounterBlock, displayWidth) == 32 &&
              offsetof(CounterBlock, minimumDouble) == 40 && offsetof(CounterBlock, shown) == 56 &&
              offsetof(CounterBlock, ownFont) == 68 && offsetof(CounterBlock, colour2) == 76);

inline ObjectHeader* HeaderOf(ObjectRecord* object) { return reinterpret_cast<ObjectHeader*>(object); }
inline ObjectRecord* RecordOf(ObjectHeader* header) { return reinterpret_cast<ObjectRecord*>(header); }
// The blocks of an object, null when it has none.
inline ObjectExtendedHeader* ExtendedOf(ObjectRecord* object) {
    return object && (object->header.flags & kObjectExtendedHeader) ? &object->extended : nullptr;
}
inline MovementBlock* MovementBlockOf(ObjectRecord* object) {
    return object && (object->header.flags & kObjectMovement)
               ? reinterpret_cast<MovementBlock*>(reinterpret_cast<char*>(object) + sizeof(ObjectRecord))
               : nullptr;
}
inline AnimationBlock* AnimationBlockOf(ObjectRecord* object) {
    return object && (object->header.flags & kObjectAnimation)
               ? reinterpret_cast<AnimationBlock*>(reinterpret_cast<char*>(object) + object->extended.animationOffset)
               : nullptr;
}
inline SpriteBlock* SpriteBlockOf(ObjectRecord* object) {
    return object && (object->header.flags & kObjectSprite)
               ? reinterpret_cast<SpriteBlock*>(reinterpret_cast<char*>(object) + object->extended.spriteOffset)
               : nullptr;
}
inline AlterableValuesBlock* ValuesBlockOf(ObjectRecord* object) {
    return object && object->header.valuesOffset
               ? reinterpret_cast<AlterableValuesBlock*>(reinterpret_cast<char*>(object) + object->header.valuesOffset)
               : nullptr;
}
// The type data of a text or question object, null for other types.
inline TextBlock* TextBlockOf(ObjectRecord* object) {
    return object && (object->header.type == kObjectText || object->header.type == kObjectQuestion) &&
                   object->header.typeDataOffset
               ? reinterpret_cast<TextBlock*>(reinterpret_cast<char*>(object) + object->header.typeDataOffset)
               : nullptr;
}
// The type data of a score, lives or counter object, null for other types.
inline CounterBlock* CounterBlockOf(ObjectRecord* object) {
    return object &&
                   (object->header.type == kObjectScore || object->header.type == kObjectLives ||
                    object->header.type == kObjectCounter) &&
                   object->header.typeDataOffset
               ? reinterpret_cast<CounterBlock*>(reinterpret_cast<char*>(object) + object->header.typeDataOffset)
               : nullptr;
}
inline Sprite* SpriteOf(ObjectRecord* object) {
    ObjectExtendedHeader* e = ExtendedOf(object);
    return e ? e->sprite : nullptr;
}

// ============================================================================
// Movements and background collisions: movement instances of modules, the
// physics engine's bodies, the layers' zones and the backdrop grid
// ============================================================================

// The per-object instance of a movement module's movement, made by the
// definition object's CreateInstance. Its operations are called by slot, the
// declaration order; placeholders stand for the slots the player never
// calls. It has no destructor of its own: Release (slot 2) ends it.
class MovementInstance {
public:
    virtual void Unused0() {}
    virtual void Initialise(MovementDefinitionObject* definition, ObjectRecord* object) = 0;   // slot 1
    virtual void Release() = 0;                                                                  // slot 2
    // 2 or more: the instance keeps the direction and GetDirection answers it.
    virtual int32_t DirectionCount() { return 0; }                                              // slot 3
    // Non-zero when the object moved.
    virtual intptr_t Move(ObjectRecord* object) = 0;                                            // slot 4
    virtual void SetPosition(ObjectRecord*, int32_t, int32_t) {}                                // slot 5
    virtual void SetX(ObjectRecord*, int32_t) {}                                                // slot 6
    virtual void SetY(ObjectRecord*, int32_t) {}                                                // slot 7
    virtual void Stop(ObjectRecord*, int32_t /*inOwnCollision*/) {}                            // slot 8
    virtual void Bounce(ObjectRecord*, int32_t /*inOwnCollision*/) {}                          // slot 9
    virtual void Reverse(ObjectRecord*) {}                                                      // slot 10
    virtual void Start(ObjectRecord*) {}                                                        // slot 11
    virtual void SetSpeed(ObjectRecord*, int32_t) {}                                            // slot 12
    virtual void SetMaxSpeed(ObjectRecord*, int32_t) {}                                         // slot 13
    virtual void SetDirection(ObjectRecord*, int32_t) {}                                        // slot 14
    virtual void SetAcceleration(ObjectRecord*, int32_t) {}                                     // slot 15
    virtual void SetDeceleration(ObjectRecord*, int32_t) {}                                     // slot 16
    virtual void SetRotatingSpeed(ObjectRecord*, int32_t) {}                                    // slot 17
    virtual void SetAllowedDirections(ObjectRecord*, uint32_t) {}                               // slot 18
    virtual void SetGravity(ObjectRecord*, int32_t) {}                                          // slot 19
    virtual void Unused20() {}
    // Code 0x1010 writes the movement's state to the open file (argument):
    // non-zero on success.
    virtual intptr_t Request(ObjectRecord*, int32_t /*code*/, intptr_t /*argument*/) { return 0; } // slot 21
    virtual int32_t GetSpeed(ObjectRecord*) { return 0; }                                       // slot 22
    virtual int32_t GetAcceleration(ObjectRecord*) { return 0; }                                // slot 23
    virtual int32_t GetDeceleration(ObjectRecord*) { return 0; }                                // slot 24
    virtual int32_t GetGravity(ObjectRecord*) { return 0; }                                     // slot 25
    virtual int32_t GetDirection(ObjectRecord*) { return 0; }                                   // slot 26
    virtual void Unused27() {}
    virtual void Unused28() {}
    virtual void Unused29() {}
    virtual void Unused30() {}
    // Physics family only: the movement was installed; the frame's first tick.
    virtual void MovementInstalled(ObjectRecord*) {}                                            // slot 31
    virtual void FirstTick(ObjectRecord*) {}                                                    // slot 32

protected:
    ~MovementInstance() = default;
};

// What a movement module exports by name: the definition object of the
// movement with that four-character identifier, or null.
using CreateMvtFn = MovementDefinitionObject* (*)(uint32_t identifier);
inline constexpr const char* kCreateMvtEntry = "CreateMvt";
// The movement-save request of MovementInstance::Request.
inline constexpr int32_t kMovementRequestSave = 0x1010;
// Physics family: the angle the module's inner object has, as the bits of a
// float; kMovementNoAngle when it has none.
inline constexpr int32_t kMovementRequestAngle = 0x2C00;
inline constexpr float kMovementNoAngle = 123456789.0f;

// One entry of the list of colliding objects that the collision events write
// into the run header's event buffer; movements ask for room for one entry
// per object before they have the list made.
struct CollidingObject {
    intptr_t tag;
    ObjectRecord* object;
};

// One body of a type-13 movement, shared with the physics engine object.
struct EngineBodyRecord {
    uint32_t engineWord;          // the engine object's first data word
    ObjectRecord* object;
    uint32_t body;                // the engine's body handle
    uint32_t kind;                // kEngineBodyKindObject
    ObjectRecord* engine;
    uint32_t identity;            // (creation id << 16) | number; 0xFFFFFFFF without object
};
inline constexpr uint32_t kEngineBodyKindObject = 9;

// The data of the physics engine object after the runtime's header (at its
// type data): its first word, then the routines the runtime calls.
struct PhysicsEngineData {
    uint32_t firstWord;
    uintptr_t reserved[4];
    // The body of an object: its handle, 0 when none was made.
    uint32_t (*createBody)(ObjectRecord* engine, float innerValue, float speed, EngineBodyRecord* record);
    // Where the body is: integer position and angle in degrees.
    void (*bodyPosition)(ObjectRecord* engine, uint32_t body, int32_t* x, int32_t* y, float* angle);
    void (*destroyBody)(ObjectRecord* engine, uint32_t body);
    // A body for a pasted backdrop: its handle (0: none). A paste into layer 0
    // that is not kept as a backdrop entry does not keep the answer.
    intptr_t (*createBackdropBody)(ObjectRecord* engine, int32_t x, int32_t y, int32_t image, int32_t obstacle);
    // Destroys the body of a pasted backdrop that goes.
    void (*destroyBackdropBody)(ObjectRecord* engine, uint32_t body);
    // An object was created while the frame runs (one without a physics
    // movement of its own).
    void (*newObject)(ObjectRecord* engine, ObjectRecord* object);
    // The physics-family objects of this engine, by kind (kPhysicsKind*).
    EventPointerList kindObjects[4];
};
// The kinds of physics-family extension objects, by their definition
// identifier (stored bytes): "MT2B", "AF2B", 56 98 36 42, FA EF 32 42.
enum : int32_t {
    kPhysicsKindMT2B = 0,
    kPhysicsKindAF2B = 1,
    kPhysicsKind5698 = 2,
    kPhysicsKindFAEF = 3,
};
// The block a physics-family extension object keeps at its type data: the
// number of the engine it belongs to (the engine's first word) and the
// routine that meets an active object's inner physics object.
struct PhysicsObjectData {
    uint32_t engineNumber;
    void (*meetInnerObject)(ObjectRecord* object, void* inner);
};
// The engine object's definition identifier ("GE2B" as stored bytes).
inline constexpr uint32_t kPhysicsEngineIdentifier = 'G' | ('E' << 8) | ('2' << 16) | (uint32_t{'B'} << 24);

// The state of a type-13 movement, kept in the movement block's type state.
struct EngineMovementState {
    int32_t attachPending;
    ObjectRecord* target;         // whose module movement gives the inner object
    uint32_t body;
    EngineBodyRecord* record;     // owned
};

// A ladder zone: x1 <= x2, y1 <= y2, window coordinates of its layer.
struct LayerZone {
    int32_t x1, y1, x2, y2;
};
struct LayerZoneList {
    int32_t capacity;
    int32_t count;
    LayerZone* zones;             // owned
};

// Frame-item indices of one 512-pixel cell (null items: none yet).
struct BackdropGridCell {
    int32_t count;
    int32_t capacity;
    int32_t* items;               // owned
};
// A layer's grid: (columns x rows) cells, border cells included.
struct BackdropGrid {
    int32_t columns;              // frame cells across + 2
    int32_t rows;
    BackdropGridCell* cells;      // owned; cell (i, j) is cells[i + columns * j]
};

// The routines that extension and movement modules call, in the order of the
// run header's service words (215 to 255). A word without a routine is null.
struct RunHeaderServiceTable {
    intptr_t (*SetObjectRoutine)(ObjectRecord* object, intptr_t ignored1, intptr_t ignored2);             // 215
    intptr_t (*RaiseModuleCondition)(void* object, intptr_t n, intptr_t parameter);                      // 216
    intptr_t (*QueueModuleCondition)(void* object, intptr_t n, intptr_t parameter);                      // 217
    void* (*ServiceAllocString)(intptr_t ignored1, intptr_t ignored2, intptr_t size);                    // 218
    intptr_t (*GetFirstExpressionParameter)(void* object, intptr_t wantedType, intptr_t ignored);        // 219
    intptr_t (*GetNextExpressionParameter)(void* object, intptr_t wantedType, intptr_t ignored);         // 220
    intptr_t (*QueueModuleConditionWithId)(void* object, intptr_t n, intptr_t parameter);                // 221
    intptr_t (*ServicePause)(intptr_t ignored1, intptr_t ignored2, intptr_t ignored3);                   // 222
    intptr_t (*ServiceResume)(intptr_t ignored1, intptr_t ignored2, intptr_t ignored3);                  // 223
    intptr_t (*RequestBackgroundRedraw)(ObjectRecord* object, intptr_t ignored1, intptr_t ignored2);     // 224
    intptr_t (*ServiceGetApplicationPath)(ObjectRecord* object, intptr_t part, void* text);              // 225
    intptr_t (*ServiceSubclassObjectWindows)(ObjectRecord* object, intptr_t index, intptr_t filter);     // 226
    intptr_t (*ServiceCallObjectRoutine)(ObjectRecord* object, intptr_t ignored1, intptr_t ignored2);    // 227
    intptr_t (*PushObjectEvent)(ObjectRecord* object, intptr_t ignored1, intptr_t ignored2);             // 228
    void* (*ServiceAllocTempString)(intptr_t ignored1, intptr_t size, intptr_t ignored2);                // 229
    intptr_t (*RunProgramCallback)(intptr_t ignored, intptr_t ignored2, const void* request);            // 230
    void* word231;                                                                                        // 231
    intptr_t (*GetNextRoutineParameter)(void* object, intptr_t wantedType, intptr_t ignored);            // 232
    void* word233;                                                                                        // 233
    intptr_t (*GetComparedValueAsFloat)(intptr_t ignored, intptr_t which, intptr_t ignored2);            // 234
    intptr_t (*RunServiceReturnZero235)(intptr_t ignored, intptr_t ignored2, intptr_t ignored3);         // 235
    intptr_t (*RunServiceReturnZero236)(intptr_t ignored, intptr_t ignored2, intptr_t ignored3);         // 236
    intptr_t (*MovementRequestService)(ObjectRecord* object, intptr_t code, intptr_t argument);          // 237
    intptr_t (*SetObjectPositionService)(ObjectRecord* object, intptr_t x, intptr_t y);                  // 238
    intptr_t (*CreateRoutineTablesObject)(intptr_t ignored, intptr_t ignored2, intptr_t ignored3);       // 239
    intptr_t (*RaiseModuleConditionByNumber)(void* object, intptr_t n, intptr_t parameterPair);          // 240
    intptr_t (*RandomBelow)(ObjectRecord* ignored, intptr_t n, intptr_t ignored2);                       // 241
    intptr_t (*SelectObjectService)(intptr_t ignored, intptr_t ignored2, void* object);                  // 242
    intptr_t (*EvaluateNextParameter)(void* object);                                                     // 243
    void* word244;                                                                                        // 244
    void* word245;                                                                                        // 245
    void* word246;                                                                                        // 246
    intptr_t (*SetAnimationService)(ObjectRecord* object, intptr_t value);                               // 247
    intptr_t (*RandomDirectionService)(ObjectRecord* ignored, intptr_t directionMask);                   // 248
    intptr_t (*MoveByCurrentSpeed)(ObjectRecord* object);                                                // 249
    intptr_t (*FindFreePositionService)(ObjectRecord* object, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                        intptr_t option1, intptr_t option2, int32_t* xOut, int32_t* yOut); // 250
    intptr_t (*TestObjectCollisionsService)(void* object);                                               // 251
    intptr_t (*TestObstacleAt)(ObjectRecord* object, int32_t x, int32_t y, intptr_t option1, intptr_t option2,
                               intptr_t flag);                                                           // 252
    intptr_t (*GetPlayerInputBits)(ObjectRecord* object, intptr_t player);                               // 253
    intptr_t (*TestRectAgainstBackgroundService)(ObjectRecord* object, int32_t x, int32_t y, intptr_t a,
                                                 intptr_t b, intptr_t c, intptr_t d);                    // 254
    intptr_t (*TestMaskAgainstBackgroundService)(ObjectRecord* object, int32_t x, int32_t y, intptr_t a,
                                                 intptr_t b);                                            // 255
};
// What service word 239 answers: a block of the C heap that the caller frees
// with free, holding the engine's four dispatch tables (each indexed by object
// type + 7, types -7 to 127).
struct RoutineTablesRecord {
    void* const* triggerConditions;
    void* const* polledConditions;
    void* const* actions;
    void* const* expressions;
};

inline constexpr int kFirstServiceWord = 215;
inline constexpr int kServiceWordCount = 41;
static_assert(sizeof(RunHeaderServiceTable) == kServiceWordCount * sizeof(void*));

// One point.
struct RunPoint {
    int32_t x, y;
};
// A rectangle {left, top, right, bottom}.
struct RunRect {
    int32_t left, top, right, bottom;
};

inline constexpr int kTickRingSize = 10;

// The run-time state of the running frame: one per running frame, made
// zero-filled by CreateRunHeader and freed by ReleaseRunHeader. Modules reach
// it through the object records and read `application`, `services` and
// `serviceTable`.
struct RunHeader {
    // --- links ---
    WindowContext* frameWindowRecord;
    WindowContext* mainWindowRecord;
    AppContext* libraryContext;
    plat::WindowTag* frameWindow;
    ApplicationRecord* application;  // the owner (read by modules)
    FrameRecord* frame;
    plat::WindowTag* topParentWindow;
    void* extensionTypes;
    // --- run flags (kRun*) ---
    uint16_t runFlags;
    // --- players ---
    uint8_t playerCount;
    uint8_t mousePlayers;            // bit n: player n uses the mouse
    uint8_t playerInputs[4];         // bits 0 up, 1 down, 2 left, 3 right, 4-7 fire 1-4
    uint8_t previousInputs[4];
    uint8_t changedInputs[4];
    uint32_t playerCountMask;
    uint32_t inputMask;              // actions may change it; -1 at start
    uint8_t mouseFire;               // 0x10 left, 0x20 right
    // --- end code ---
    int16_t endCode;                 // FrameEndCode
    int16_t companionValue;          // answered by a tick without end code
    int32_t endTarget;
    // --- objects ---
    int32_t objectCount;
    int32_t objectCapacity;
    ObjectListEntry* objectList;
    ObjectListEntry* currentEntry;
    int16_t countAdjustment;
    uint32_t* changedBits;           // one bit per object slot
    int32_t changedBitsSize;         // bytes
    ObjectInfoRecord* objectInfos;
    int32_t objectInfoCount;
    // --- event tables (the event engine's) ---
    void* eventProgram;
    void* mainList;
    uint8_t deferredEventsPending;   // nodes wait in the deferred queue
    struct DeferredEvent* deferredEvents;     // the deferred queue: first node (the event engine's)
    struct DeferredEvent* deferredEventsTail; // its last node
    uint32_t currentEventCode;
    int32_t currentPlayer;
    intptr_t currentValue;
    intptr_t currentParameter;
    uint8_t firstTickDone;
    ObjectRecord* firstTickObject;   // the physics engine object, when one is found
    int32_t engineCursors[4];        // -1 at frame start
    ValueRecord* eventRecords;       // the evaluator's value stack: one record per level (256)
    // --- clocks ---
    int32_t lastElapsed;             // elapsed-frame count seen by the pacing
    int32_t tickCounter;             // frame number
    uint32_t frameClock;             // ms since the frame started, pauses excluded
    uint32_t clockBase;              // frame start time plus paused time
    int32_t tickDelta;
    int64_t deltaTotal;
    double timeFactor;
    int32_t tickRing[kTickRingSize];
    int32_t tickRingIndex;
    int32_t ticksToRun;
    int32_t catchUpTarget;
    int32_t passCounter;
    double timeBase;                 // frames per second of the frame
    int32_t resumeTick;              // the tick counter when a joystick button resumed the run
    // --- pause ---
    int32_t pauseDepth;
    uint32_t pauseStart;
    int32_t pauseFrameOffset;
    int32_t pauseKey;                // -1: a joystick button resumes
    uint8_t joystickReleased;
    // --- the music last started by a speaker action ---
    int32_t musicHandle;             // its bank handle; -1: a file
    uint32_t musicFlags;             // its play flags, without the file-name flag
    int32_t musicLoops;              // its loop count
    // --- mouse and cursor ---
    RunPoint mouse;                  // frame coordinates
    RunPoint mouseClient;            // client coordinates of the frame window
    RunPoint savedCursor;            // screen
    RunPoint cursorReference;        // screen: where the cursor is put back
    RunPoint mouseDelta;             // the cursor's move in the last tick (mouse players)
    int16_t cursorCount;
    // --- playfield ---
    int32_t frameWidth, frameHeight;
    int32_t virtualWidth, virtualHeight;
    int32_t scrollX, scrollY;
    int32_t visibleWidth, visibleHeight;
    RunRect activityArea;
    RunRect windowBorders;
    // --- input recorder ---
    int16_t recorderMode;            // 0 none, 1 record, 2 play
    InputRecording* recording;
    int16_t saveRequest;             // 8: save now
    // --- pools and buffers ---
    uint8_t* eventBuffer;            // two halves
    int32_t eventBufferHalf;         // bytes of one half
    int32_t eventBufferKb;
    uint8_t* eventBufferCurrent;
    uint8_t* eventBufferEnd;
    NamedLoopTable* namedLoops;
    uint16_t atoms[3];
    void* instance;
    RuntimeServices* services;
    plat::Palette* palette;
    int32_t screenMode;
    // --- kept by the objects ---
    uint32_t redrawRequests;         // kRedraw* bits, handled at the end of the tick
    uint16_t randomSeed;
    int32_t pushedEventsPending;
    uint32_t* pushedEventBits;       // bit n: object n
    int32_t pushedEventWords;
    void* deferredCalls;             // singly linked blocks: the first word links
    int32_t deferredCallCount;
    // --- the object list's own ---
    void* deferredCallsTail;         // the last block of deferredCalls
    uint16_t creationCounter;        // the last creation id given
    int16_t redrawChainHead;         // kRedrawChainEmpty: empty
    int16_t redrawChainTail;
    uint32_t tabStopCount;
    uint8_t firstDisplayDone;        // the frame's first display update is over
    ObjectRecord* collisionObject;   // the object whose collisions are being handled
    uint16_t scrollInProgress;       // non-zero while a scroll moves the objects
    int32_t pendingScrollX, pendingScrollY; // where the next background update puts the window
    // --- window-message hooks of the frame's objects (WindowProcHook) ---
    void** windowProcHooks;
    int32_t windowProcHookCount;
    intptr_t windowProcResult;       // answered for a message a hook handled with bit 0x40
    int16_t controlFilterCount;      // subclassed control windows that have a message filter
    // --- the frame's event tables (handed over at frame start) ---
    const QualifierMember* qualifierLists;
    QualifierRecord* qualifierRecords; // one per qualifier list, in list order
    int32_t qualifierRecordCount;
    const int16_t* collisionLists;
    uint32_t* conditionTable;        // the entry table: blocks of list offsets
    uint8_t* eventLists;             // the list buffer
    uint32_t* systemConditionTables[kSystemTypeCount]; // blocks of types -1 to -7
    void* timerList;                 // the list of type -4, condition -3 (null: empty)
    uint8_t eventHeaderByte;         // low byte of the program header's value
    uint8_t eventTablesMissing;      // the tables could not be built
    uint8_t computedLoopNames;       // a loop condition names its loop by an expression
    // --- movements ---
    uint16_t movementStamp;          // grows with every move; kept in the mover's block
    int32_t moveBlocked;             // 1 while every move of the tick was stopped
    // --- saved positions ---
    uint32_t positionKey;            // set by system actions; a loaded file must carry it
    int32_t lastSaveTick;            // the tick counter when a position was saved
    int32_t lastLoadTick;            // ... when a position was loaded
    char16_t* positionFileName;      // left by a system action, used once (owned)
    int32_t previousScrollX, previousScrollY; // the scroll position at the previous scroll
    int32_t scrollStepX, scrollStepY;         // the last scroll's step
    // --- the evaluator (the event engine's) ---
    int32_t expressionLevel;         // the level of the value being made
    uint8_t* expressionToken;        // the token being evaluated
    uint32_t operatorStack[256];     // per level: the head of the pending operator, 0 at the bottom
    ValueRecord parameterValues[2];  // of the extension condition or action being called
    ValueRecord overflowValue;       // answered by an evaluation that would pass the last level
    // --- the frame pass's temporary strings (blocks of the C heap) ---
    void** tempStrings;
    int32_t tempStringCapacity;
    int32_t tempStringCount;
    // --- the events being evaluated ---
    uint8_t* currentGroup;           // in the event program
    int16_t sourceId;                // a player's index, or the id a deferred event carries
    int32_t eventCounter;            // grows with every group and OR branch: the selection stamp
    int32_t orCounter;
    int16_t branchFailed;            // a condition of the current OR branch was false
    // Per-group state, cleared before each group: the type mask (bit t of the
    // 128: the object infos of type t have been reset in this group).
    int32_t groupScratch[4];
    // The walk of a condition over a selection: the object info of the current
    // object, the link that leads to it (its predecessor's) and its own link
    // (the predecessor's again after the current object is removed), the
    // member of a qualifier and the type a walk over types goes through.
    ObjectInfoRecord* conditionInfo;
    int16_t* predecessorLink;
    int16_t* currentLink;
    const QualifierMember* conditionMember;
    int16_t iteratedType;
    // The object a condition is testing while it evaluates an expression per
    // object: expressions on its object info refer to it (null: none).
    ObjectRecord* testedObject;
    int32_t actionCounter;           // grows with every run of a group's actions
    int32_t loopCounter;             // the repeat pass of those actions
    uint8_t repeatCount;             // actions that asked to run again for their next object
    uint8_t actionLoop;              // set while a group's actions run
    uint8_t strictSelection;         // an emptied selection gives an action no object
    uint8_t objectOnly;              // only the triggering object's stop and bounce actions run
    int16_t collisionOther;          // the other object of the collision being raised: its number; -1 none
    uint8_t startOfFrameRerun;       // the start-of-frame list ran before the fade-in
    uint8_t* currentAction;          // in the event program
    void (*completionRoutine)();     // runs once after the current group's actions
    // --- window messages and input (the event engine's) ---
    uint8_t handled;                 // an event took the menu command or close request
    intptr_t menuValue;              // the second word of the menu command being raised
    int32_t idleTime;                // ms since the last key or mouse input
    int16_t droppedCount;            // the files of the last drop
    char16_t* droppedNames;          // their names, each with its terminator (owned)
    int16_t droppedFlag;             // set by a drop, cleared at the end of the tick
    int16_t wheelDelta;              // of the last wheel move
    int32_t wheelTick;               // the tick counter at the last wheel move
    int32_t closeRequestTick;        // ... at the last close request
    int16_t lastClick;               // button code of the tick's click; -1: none
    ObjectRecord* clickedObject;     // the object the click being raised is on
    int16_t clickedNumber;           // its object number
    int16_t clickedObjectInfo;       // its object info (event parameter 2)
    uint8_t mouseEventsOff;          // set: the mouse counts as absent
    int32_t menuCommandTick;         // the tick counter when the last menu command came
    int32_t menuCommand;             // its identifier
    int32_t questionAnswer;          // the answer number of the last question answered (from 1)
    // --- timed events (the event engine's) ---
    struct TimedEvent* timedEvents;  // scheduled and not yet done, in order (owned)
    const char16_t* timedEventName;  // of the timed event being raised; null while none is
    int32_t timedEventIndex;         // its index: the times it fired before
    // The objects the current event's swap actions collected (emptied before
    // the actions of a group with the swap flag; grown as needed).
    ObjectRecord** swapObjects;
    int32_t swapCount;
    int32_t swapCapacity;
    // --- loops (the system object's fast loops, per-object loops) ---
    const char16_t* currentLoopName; // the fast loop being run (null: none)
    ObjectLoop* objectLoops;         // the per-object loop records being collected or run
    ObjectLoop* currentObjectLoop;   // the record being run (null: none)
    ObjectLoop* pairedObjectLoop;    // the record paired with it (null: none)
    // --- the modules' routines ---
    RunHeaderServiceTable serviceTable;
};

// A hook called for each message of the player's windows; its answer bits:
// 0x4 handled (the window answers 0), 0x10 pass it to the default handling,
// 0x40 the window answers the run header's windowProcResult.
using WindowProcHook = intptr_t (*)(RunHeader* runHeader, plat::WindowTag* window, uint32_t message,
                                    uintptr_t wParam, intptr_t lParam);

enum : uint16_t {
    kRunCatchUp = 0x2,
    kRunInTick = 0x4,
    kRunFirstPassBeforeFade = 0x10,
    kRunEventsA = 0x20,
    kRunScaledMouse = 0x40,
    kRunKeptFlag = 0x80,
    kRunEventsB = 0x200,
};

inline constexpr int16_t kRedrawChainEmpty = static_cast<int16_t>(0x8000);

enum : uint32_t {
    kRedrawScroll = 1,
    kRedrawLayer = 2,
    kRedrawBackground = 4,
    kRedrawBackgroundFull = 8,
};

// ============================================================================
// Extension modules: the records of the extension host and the entry points
// ============================================================================
//
// An extension module is a shared library (.qlx) that adds one object type. Its
// entry points are exported by name with C linkage; arguments and answers that
// are 32-bit words in the stored formats are pointer-sized here. The host
// binds every entry point when the module loads (a name the module lacks
// leaves a null) and keeps two records per slot: the module's and its
// object type's. The module with slot index i supplies ObjectType 32 + i.

struct ExtensionRunInfos;

extern "C" {
// Module-level entry points.
using ExtInitializeFn = intptr_t (*)(RuntimeServices* services, intptr_t reserved);  // 0 = accepted
using ExtFreeFn = intptr_t (*)(RuntimeServices* services);
using ExtGetInfosFn = intptr_t (*)(intptr_t query);  // the host asks only kExtensionInfoUtf16
using ExtLoadObjectFn = intptr_t (*)(RuntimeServices* services, void* definition, void* editData, intptr_t one);
using ExtUnloadObjectFn = intptr_t (*)(RuntimeServices* services, void* editData, intptr_t one);
using ExtUpdateFileNamesFn = intptr_t (*)(RuntimeServices* services, intptr_t zero, void* editData, void* callback);
// Low 16 bits of the answer non-zero: success.
using ExtGetRunObjectInfosFn = intptr_t (*)(RuntimeServices* services, ExtensionRunInfos* infos);
// A window-message hook: answers message result flags.
using ExtWindowProcFn = intptr_t (*)(RunHeader* runHeader, plat::WindowTag* window, uint32_t message,
                                     uintptr_t wParam, intptr_t lParam);
using ExtEnumEltsFn = intptr_t (*)(RuntimeServices* services, void* editData, void* routine, intptr_t zero,
                                   void* counts, void* tables);
using ExtApplicationFn = intptr_t (*)(RuntimeServices* services, ApplicationRecord* app);  // StartApp, EndApp
using ExtFrameFn = intptr_t (*)(RuntimeServices* services, ApplicationRecord* app, intptr_t frameIndex);
// 0: nothing to change; else a block the module made with malloc whose first
// u32 is the size in bytes of the new edit data, the block itself being that
// data (it begins with its size). The host copies it over the definition's
// edit data (growing the definition's block first when the new size is
// larger) and frees it with free; the module never frees it.
using ExtUpdateEditStructureFn = void* (*)(RuntimeServices* services, void* editData);

// Per-object entry points.
using ExtCreateRunObjectFn = intptr_t (*)(ObjectRecord* object, void* editData, void* creationData);  // 0 = made
using ExtDestroyRunObjectFn = intptr_t (*)(ObjectRecord* object, intptr_t fast);
using ExtObjectFn = intptr_t (*)(ObjectRecord* object);
using ExtGetRunObjectSurfaceFn = void* (*)(ObjectRecord* object);
// The size of the whole object record; only its low 16 bits are used.
using ExtGetRunObjectDataSizeFn = intptr_t (*)(RunHeader* runHeader, void* editData);
using ExtChangeRunDataFn = intptr_t (*)(ObjectRecord* object, void* data);
using ExtGetDebugTreeFn = void* (*)(ObjectRecord* object);
using ExtGetDebugItemFn = intptr_t (*)(void* target, ObjectRecord* object, intptr_t id);
using ExtEditDebugItemFn = intptr_t (*)(ObjectRecord* object, intptr_t id);
using ExtGetRunObjectFontFn = intptr_t (*)(ObjectRecord* object, void* font);
using ExtSetRunObjectFontFn = intptr_t (*)(ObjectRecord* object, void* font, void* rect);
using ExtSetRunObjectTextColorFn = intptr_t (*)(ObjectRecord* object, intptr_t colour);
using ExtGetRunObjectWindowFn = plat::WindowTag* (*)(ObjectRecord* object);
using ExtGetRunObjectCollisionMaskFn = void* (*)(ObjectRecord* object, intptr_t argument);
using ExtObjectFileFn = intptr_t (*)(ObjectRecord* object, intptr_t file);  // non-zero = success

// The routines of the type's conditions, actions and expressions.
using ExtConditionFn = intptr_t (*)(ObjectRecord* object, intptr_t p1, intptr_t p2);
using ExtActionFn = intptr_t (*)(ObjectRecord* object, intptr_t p1, intptr_t p2);
using ExtExpressionFn = intptr_t (*)(ObjectRecord* object, intptr_t p1);
}

inline constexpr intptr_t kExtensionInfoUtf16 = 8;  // GetInfos: non-zero = UTF-16 strings
inline constexpr int16_t kExtensionTypeBase = 32;   // ObjectType of slot 0

// What the module tells of its object type (GetRunObjectInfos fills it; the
// host gives it zero-filled).
struct ExtensionRunInfos {
    ExtConditionFn* conditions;    // indexed by condition number
    ExtActionFn* actions;
    ExtExpressionFn* expressions;
    uint16_t conditionCount;
    uint16_t actionCount;
    uint16_t expressionCount;
    uint16_t editDataSize;
    uint32_t options;              // kExtensionOption*
    uint8_t windowProcPriority;    // lower runs first
    uint8_t unused1;
    uint16_t unused2;
    uint32_t identifier;           // four characters, the first in the low byte
    uint16_t editDataVersion;      // compared before UpdateEditStructure
};
enum : uint32_t {
    kExtensionOptionWindowMessages = 0x80,  // the type wants the main window's messages
};

// One slot's module: empty while `instance` is null.
struct ExtensionModuleRecord {
    void* instance;                // the loaded library
    char16_t* name;                // as listed in the application data (owned)
    char16_t* text;                // the list entry's second string; null when empty (owned)
    intptr_t userWord;             // read and written by the module through RuntimeServices
    // The module-level entry points, in binding order.
    ExtGetInfosFn GetInfos;
    ExtLoadObjectFn LoadObject;
    ExtUnloadObjectFn UnloadObject;
    ExtUpdateFileNamesFn UpdateFileNames;
    ExtGetRunObjectInfosFn GetRunObjectInfos;
    ExtWindowProcFn WindowProc;
    ExtEnumEltsFn EnumElts;
    void* unnamed1;                // never bound
    void* unnamed2;                // never bound
    ExtApplicationFn StartApp;
    ExtApplicationFn EndApp;
    ExtFrameFn StartFrame;
    ExtFrameFn EndFrame;
    ExtUpdateEditStructureFn UpdateEditStructure;
    int32_t utf16;                 // GetInfos(8): the module exchanges UTF-16 strings
};
inline constexpr int kExtensionModuleEntries = 14;

// One slot's object type: the per-object entry points, then the run infos.
struct ExtensionTypeRecord {
    ExtCreateRunObjectFn CreateRunObject;
    ExtDestroyRunObjectFn DestroyRunObject;
    ExtObjectFn HandleRunObject;
    ExtObjectFn DisplayRunObject;
    ExtGetRunObjectSurfaceFn GetRunObjectSurface;
    ExtObjectFn ReInitRunObject;
    ExtObjectFn PauseRunObject;
    ExtObjectFn ContinueRunObject;
    ExtObjectFn PrepareToSaveRunObject;
    ExtObjectFn RestartRunObject;
    ExtGetRunObjectDataSizeFn GetRunObjectDataSize;
    ExtObjectFn SaveBackground;
    ExtObjectFn RestoreBackground;
    ExtChangeRunDataFn ChangeRunData;
    ExtObjectFn KillBackground;
    ExtObjectFn GetZoneInfo;
    ExtGetDebugTreeFn GetDebugTree;
    ExtGetDebugItemFn GetDebugItem;
    ExtEditDebugItemFn EditDebugItem;
    ExtGetRunObjectFontFn GetRunObjectFont;
    ExtSetRunObjectFontFn SetRunObjectFont;
    ExtObjectFn GetRunObjectTextColor;
    ExtSetRunObjectTextColorFn SetRunObjectTextColor;
    ExtGetRunObjectWindowFn GetRunObjectWindow;
    ExtGetRunObjectCollisionMaskFn GetRunObjectCollisionMask;
    ExtObjectFileFn SaveRunObject;
    ExtObjectFileFn LoadRunObject;
    ExtObjectFn GetRunObjectMemoryUsage;
    ExtensionRunInfos runInfos;
};
inline constexpr int kExtensionTypeEntries = 28;

// The entry points stand one pointer apart, in binding order: the host binds
// them by index.
static_assert(offsetof(ExtensionModuleRecord, UpdateEditStructure) - offsetof(ExtensionModuleRecord, GetInfos) ==
              (kExtensionModuleEntries - 1) * sizeof(void*));
static_assert(offsetof(ExtensionTypeRecord, GetRunObjectMemoryUsage) == (kExtensionTypeEntries - 1) * sizeof(void*));

// An object's control windows (child windows it made in the frame window):
// a count, then that many handles, null for an empty place. It lies in the
// object's record at ObjectHeader::controlWindows.
struct ControlWindowList {
    uint32_t count;
    plat::WindowTag* windows[1];   // `count` entries in all
};
inline ControlWindowList* ControlWindowsOf(ObjectRecord* object) {
    const uint32_t at = object ? reinterpret_cast<const ObjectHeader*>(object)->controlWindows : 0;
    return at ? reinterpret_cast<ControlWindowList*>(reinterpret_cast<char*>(object) + at) : nullptr;
}
// A control window's message filter: non-zero = the message was handled.
using ControlMessageFilter = intptr_t (*)(RunHeader* runHeader, plat::WindowTag* window, uint32_t message,
                                          uintptr_t wParam, intptr_t lParam);

// The application's records of both kinds (ApplicationRecord::extensionCount
// entries each).
inline ExtensionModuleRecord* ExtensionModules(const ApplicationRecord* app) {
    return static_cast<ExtensionModuleRecord*>(app->extensionModules);
}
inline ExtensionTypeRecord* ExtensionTypes(const ApplicationRecord* app) {
    return static_cast<ExtensionTypeRecord*>(app->extensionTypes);
}

// ============================================================================
// The runtime services record and what start-up fills in it
// ============================================================================

// The service routines a module reaches through the record. Each takes and
// answers pointer-sized words where the interface passes 32-bit words.
extern "C" {
using ServiceGetModuleUserWordFn = intptr_t (*)(ApplicationRecord* app, void* moduleInstance);
using ServiceSetModuleUserWordFn = intptr_t (*)(ApplicationRecord* app, void* moduleInstance, intptr_t value);
using ServiceModelessDialogFn = intptr_t (*)(plat::WindowHandle dialog);
using ServicePasteSurfaceFn = intptr_t (*)(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t);
using ServiceGetFilePathAFn = int32_t (*)(const char* name, char* path, intptr_t ignored);
using ServiceGetFilePathWFn = int32_t (*)(const char16_t* name, char16_t* path, intptr_t ignored);
using ServiceReleaseFilePathAFn = void (*)(const char* name);
using ServiceReleaseFilePathWFn = void (*)(const char16_t* name);
using ServiceOpenFileAFn = intptr_t (*)(const char* name, uint32_t* size, intptr_t ignored);
using ServiceOpenFileWFn = intptr_t (*)(const char16_t* name, uint32_t* size, intptr_t ignored);
using ServiceCloseFileFn = void (*)(intptr_t file);
using ServiceGetVersionFn = uint32_t (*)();
using RuntimeCallFunctionFn = intptr_t (*)(RuntimeServices* services, int32_t code, intptr_t a, intptr_t b, intptr_t c);
}

// A list of pointers: count, capacity, storage.
struct RuntimeList {
    int32_t count;
    int32_t capacity;
    void** items;
};

// The joystick ranges the player reads for joystick ids 0 to 3.
struct JoystickRange {
    int32_t minimumX, maximumX, minimumY, maximumY;
    uint8_t unused[16];
};

// The one record of the player whose address every module-level entry point
// of an extension receives. Zero at load; the player's own globals for these
// values are its fields. Modules tell the player from other hosts by
// `hostMarkerA` and `hostMarkerB` being 0.
struct RuntimeServices {
    void* instance;                        // the program's instance handle (start-up)
    AppContext* appContext;                // the library's application record (screen-mode choice)
    WindowContext* mainWindowRecord;       // library window record of the main window
    WindowContext* frameWindowRecord;      // ... of the current application's frame window
    plat::WindowHandle mainWindow;
    plat::WindowHandle frameWindow;
    plat::PaletteHandle framePalette;      // palette of the current frame
    uint16_t screenModeWord;               // ScreenModeWord in force
    uint16_t screenMode;                   // its low four bits
    uint32_t unused1[2];
    CImageFilterMgr* imageFilters;         // start-up
    CSoundFilterMgr* soundFilters;         // start-up
    CSoundManager* soundManager;           // of the main window; null until made
    ApplicationRecord* currentApplication;
    FrameRecord* currentFrame;
    RunHeader* currentRunHeader;
    uint32_t soundOptions;                 // kSoundOptionSamples | kSoundOptionMusic at start
    const char16_t* moduleText;            // of the module whose run-object infos are asked
    int32_t fullScreen;
    const char16_t* programPath;           // the program file's path (window-class registration)
    RuntimeList openApplications;
    RuntimeList extraFiles;                // UTF-16 paths of the extracted extra files
    int32_t transitionModuleCount;
    TransitionModuleRecord* transitionModules; // the cache of loaded transition modules
    JoystickRange joysticks[4];
    void* windowHook;
    int32_t modalPause;
    intptr_t internalWords[9];             // window state of sub-applications and of the screen
    intptr_t hostMarkerA;                  // always 0 in the player
    intptr_t internalWord10;
    ServiceGetModuleUserWordFn getModuleUserWord;
    ServiceSetModuleUserWordFn setModuleUserWord;
    ServiceModelessDialogFn addModelessDialog;
    ServiceModelessDialogFn removeModelessDialog;
    ServicePasteSurfaceFn pasteSurfaceToBackground;
    ServiceGetFilePathAFn getFilePathA;
    ServiceReleaseFilePathAFn releaseFilePathA;
    ServiceOpenFileAFn openFileA;
    ServiceCloseFileFn closeFile;
    void* unusedRoutines1[2];
    ServiceGetVersionFn getVersion;
    RuntimeCallFunctionFn callFunction;
    void* unusedRoutines2[3];
    intptr_t hostMarkerB;                  // always 0 in the player
    void* unusedRoutines3;
    ServiceGetFilePathWFn getFilePathW;
    ServiceReleaseFilePathWFn releaseFilePathW;
    ServiceOpenFileWFn openFileW;
};

// A property value the host and a module pass each other (RuntimeCallFunction
// codes 7 and 10). Operations in slot order: the destructor, Delete (frees the
// value), CreateCopy, IsEqual, GetClassID (four letters, the first in the high
// byte).
class CPropValue {
public:
    virtual ~CPropValue() = default;
    virtual void Delete() = 0;
    virtual CPropValue* CreateCopy() = 0;
    virtual bool IsEqual(CPropValue* other) = 0;
    virtual uint32_t GetClassID() = 0;
};

inline constexpr uint32_t kSoundOptionSamples = 0x8000;
inline constexpr uint32_t kSoundOptionMusic = 0x4000;

// The player's record.
RuntimeServices& Services();

} // namespace quillrun
