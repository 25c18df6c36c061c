// The records every module the player loads shares with it: global values
// and player controls, the banks and the application record. module_api.h
// gathers these and the other shared records.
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
    uint32_t framesBeforeStart;   // elapsed frames counted before frameStartTime (wraps)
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

} // namespace quillrun
