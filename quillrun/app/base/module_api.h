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

#include "quillcore/core/base/containers.h"

struct AppContext;
struct PaletteRecord;
struct Sprite;
struct WindowContext;
class CEffectEx;
class cSurfaceHandle;

namespace plat {
struct Icon;
struct MenuTag;
struct WindowTag;
} // namespace plat

namespace quillrun {

// ============================================================================
// Application, frame and run header records
// ============================================================================

struct ApplicationRecord;
struct FrameRecord;
struct RunHeader;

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

// What a sub-application object hands to OpenApplication.
struct CreationDescriptor {
    uint32_t flags;           // kCreation*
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
    char16_t* aboutText;          // chunk 0x223A
    char16_t* regionFolder;       // chunk 0x222F: a folder recorded at build time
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
    uint8_t* menuItemImages;      // chunk 0x2239: u32 count, {u16 command, u16 image}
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
    void* bankTables[4];          // images, fonts, sounds, music
    HandleList embeddedFiles;     // EmbeddedFile records
    void* objectDefinitions;
    ApplicationRecord* parent;    // null for the top-level application (read by modules)
    uint32_t creationFlags;       // of a sub-application
    plat::Icon* secondIcon;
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
    uint16_t runFlags;
    int32_t steppedFromWindowProc;
    // Whether a sub-application shares its parent's player controls, lives,
    // scores, global values and global strings.
    int32_t sharesControls;
    int32_t sharesLives;
    int32_t sharesScores;
    int32_t sharesValues;
    int32_t sharesStrings;
    void* playerControls;
    uint16_t* keyStates;          // 400 entries
    int32_t* lives;
    int32_t* scores;              // complemented
    uint8_t* globalValuesBlock;   // chunk 0x2232: u16 n, n u32 slots, n type bytes
    uint32_t globalValuesBlockSize;
    int32_t globalValueCount;
    void* globalValues;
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
};

enum : uint32_t {
    kOptionsDisableIme = 0x8000000,
    kOptionsLateFrameWait = 0x10000000,
};

// ============================================================================
// Frame records (the frame loader, the frame start and exit, the frame surface)
// ============================================================================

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
    kCreationDocked = 0x200000,      // docked along the main window's edges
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
};

struct LayerRecord {
    char16_t* name;                // owned
    uint8_t scrollState[16];       // zeroed when the frame ends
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
    int32_t runWord2;
    int32_t runWord3;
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
    void* eventProgram;           // owned by the event program reader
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
    void* transition;
    cSurfaceHandle* fadeOldImage;
    cSurfaceHandle* fadeNewImage;
};

// Run-time state of the running frame: the fields used so far. The run
// header's own work completes it.
struct RunHeader {
    ApplicationRecord* application; // the owner (read by modules)
    uint32_t redrawRequests;        // kRedraw* bits, handled at the end of the tick
    uint16_t randomSeed;
    uint8_t playerInputs[4];
    int32_t pushedEventsPending;
    uint32_t* pushedEventBits;      // bit n: object n
    int32_t pushedEventWords;
    void* deferredCalls;            // singly linked blocks: the first word links
    int32_t deferredCallCount;
};

enum : uint32_t {
    kRedrawScroll = 1,
    kRedrawBackground = 4,
    kRedrawBackgroundFull = 8,
};

} // namespace quillrun
