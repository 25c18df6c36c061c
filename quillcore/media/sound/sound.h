// Samples: the global sound API over our sound device, one sound manager per
// client window, and the sounds they make, decoded by sound-filter modules and
// played from a static buffer or a 1.2-second streaming buffer refilled by a
// 50 ms timer.
//
// Threads: the timer callback runs on a thread of its own; everything else on
// the main thread. The sound lock (recursive) guards the API's fields, the
// manager lists and the timer state. The busy flag keeps the timer's refill
// and the main thread's buffer operations apart: while the timer runs, the
// main thread takes it (sleeping 100 ms between attempts) around every change
// of a sound list or buffer and of what a tick reads of a sound (its filter
// and stream, its kind and buffer size, its loops), and a tick that finds it
// taken is skipped. A tick
// takes the busy flag first and then the sound lock, so the main thread never
// waits for the busy flag while it holds the sound lock.
//
// Objects the library makes are deleted through their release operation.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/base/geometry.h"
#include "platform/sound/audio.h"
#include "platform/sound/timer_events.h"
#include "platform/base/threads.h"
#include "platform/window/window.h"
#include "quillcore/core/base/containers.h"

class CInputFile;
class CSound;
class CSoundFilter;
class CSoundFilterMgr;
class CSoundManager;
class CDSSoundAPI;
class CDSSoundManager;

// Sound-load flags.
constexpr uint32_t SOUND_LOAD_STREAM = 0x1;       // stream even when short
constexpr uint32_t SOUND_LOAD_GLOBAL_FOCUS = 0x2; // keep playing without the focus

// CSound::Load results.
constexpr uint32_t SOUND_LOAD_OK = 0;
constexpr uint32_t SOUND_LOAD_UNREADABLE = 2; // no filter reads it, or not PCM

constexpr uint32_t kSoundTimerPeriodMs = 50;
constexpr uint32_t kSoundTimerResolutionMs = 10;
constexpr uint32_t kBusyWaitMs = 100;

// The sound lock: created with the library, shared by every sound class.
plat::Lock& SoundLock();

// The hidden sound window: a placeholder record (no system window exists for
// it) with the rectangle the window would have.
struct SoundWindowRecord {
    plat::Rect rect{};
};
constexpr char kSoundWindowClass[] = "SoundMgr_SoundClass";

class CSoundAPI {
public:
    explicit CSoundAPI(CSoundFilterMgr* filterManager);
    CSoundAPI(const CSoundAPI&) = delete;
    CSoundAPI& operator=(const CSoundAPI&) = delete;

    // --- virtual operations, in slot order ---
    virtual ~CSoundAPI();                                                                    // 0
    virtual CSoundManager* CreateManager(plat::WindowHandle window);                          // 1
    // Stops every sound of every manager (buffers released).
    virtual void StopAll();                                                                  // 2
    // The format the back end plays a sound in.
    virtual void ChooseFormat(const plat::WaveFormat* format, plat::WaveFormat* out);        // 3
    virtual void ReleaseObject();                                                            // 4
    // Every manager's UpdateAll.
    virtual void Update();                                                                   // 5

    // The busy lock around sound-list and buffer changes (no-op while the
    // timer is stopped).
    void Lock();
    void Unlock();
    // Starts the 50 ms timer; answers whether it runs.
    int32_t StartTimer();
    // Stops the timer; leaves the sound lock while it waits for the busy
    // flag, which stays taken until the next start.
    void StopTimer();
    int32_t IsAnyPlaying();
    bool TimerRunning();

    HandleList managers{};            // active managers (CSoundManager*)
    std::atomic<int32_t> busy{0};
    // Changed under the sound lock; read without it by the busy lock, which
    // must not wait for the sound lock that a tick holds.
    std::atomic<int32_t> timerRunning{0};
    plat::TimerEventId timerId = 0;
    int32_t managerCount = 0;         // managers made on this API
    CSoundFilterMgr* filterManager = nullptr;
};

class CDSSoundAPI : public CSoundAPI {
public:
    explicit CDSSoundAPI(CSoundFilterMgr* filterManager) : CSoundAPI(filterManager) {}
    ~CDSSoundAPI() override;
    CSoundManager* CreateManager(plat::WindowHandle window) override;
    void StopAll() override;
    void ChooseFormat(const plat::WaveFormat* format, plat::WaveFormat* out) override;

    // The device (all under the sound lock).
    bool AddDeviceUser();       // with a probe for the first user
    bool OpenDevice(CDSSoundManager* manager, plat::WindowHandle window);
    bool EnsureDevice();
    void CloseDevice();
    void ReleaseDeviceUser(CDSSoundManager* manager);

    int32_t deviceUsers = 0;
    int32_t activeManagers = 0;
    plat::AudioDevice* device = nullptr;
    const char* className = kSoundWindowClass;
    int32_t classRegistered = 0;
    plat::WindowHandle soundWindow = nullptr; // the first client window given
    SoundWindowRecord* hiddenWindow = nullptr; // made here when no window was given
};

class CSoundManager {
public:
    CSoundManager(CSoundAPI* api, plat::WindowHandle window);
    CSoundManager(const CSoundManager&) = delete;
    CSoundManager& operator=(const CSoundManager&) = delete;

    // --- virtual operations, in slot order ---
    virtual ~CSoundManager();                                    // 0
    virtual int32_t Activate(plat::WindowHandle window);         // 1
    virtual void Deactivate();                                   // 2
    virtual void ReleaseObject();                                // 3
    virtual CSound* NewSound();                                  // 4
    virtual void RemoveSound(CSound* sound);                     // 5

    CSound* LoadSound(CInputFile* input, int32_t owned, uint32_t flags);
    // With 1 every sound stopped and its buffer released, then the timer
    // stopped when nothing plays; with 0 only sounds that play or are paused.
    void StopSounds(int32_t all);
    int32_t IsAnySoundPlaying();
    void PauseAll();
    void ResumeAll();
    void StartAll();
    void UpdateAll();
    void StopTimerIfIdle();

    CSoundAPI* api = nullptr;
    int32_t active = 0;
    intptr_t reserved = 0;
    HandleList sounds{}; // CSound*, owned
};

class CDSSoundManager : public CSoundManager {
public:
    CDSSoundManager(CDSSoundAPI* api, plat::WindowHandle window);
    ~CDSSoundManager() override;
    int32_t Activate(plat::WindowHandle window) override;
    CSound* NewSound() override;

    CDSSoundAPI* dsApi = nullptr;
    plat::SoundBuffer* primary = nullptr;
    plat::WindowHandle window = nullptr;
};

class CSound {
public:
    explicit CSound(CSoundManager* manager);
    CSound(const CSound&) = delete;
    CSound& operator=(const CSound&) = delete;

    // --- virtual operations, in slot order ---
    virtual int32_t Play();                                                   // 0
    virtual int32_t Pause();                                                  // 1
    virtual int32_t Resume();                                                 // 2
    virtual void Stop(int32_t releaseBuffer, int32_t takeLock);               // 3
    virtual int32_t IsPlaying();                                              // 4
    virtual int32_t SetVolume(int32_t volume);                                // 5
    virtual int32_t SetPan(int32_t pan);                                      // 6
    virtual int32_t SetFrequency(uint32_t frequency);                         // 7
    virtual void SetPosition(uint32_t bytes, int32_t takeLock);               // 8
    virtual ~CSound();                                                        // 9
    // A sound loaded again stops first and frees the stream it owned.
    virtual uint32_t Load(CInputFile* input, int32_t owned, uint32_t flags);  // 10
    virtual uint32_t SetFormat(const plat::WaveFormat* format, uint32_t size, int32_t streaming); // 11
    virtual int32_t FillBuffer();                                             // 12
    virtual void Update();                                                    // 13
    virtual uint32_t GetPosition();                                           // 14

    // Removes the sound from its manager, deletes an owned stream, closes and
    // releases the filter and deletes the sound.
    void Release();
    void SetLoopCount(int32_t loop, int32_t count);
    uint32_t GetLengthMs();
    uint32_t GetPositionMs();
    void SetPositionMs(uint32_t ms);
    uint32_t GetFrequency();
    int32_t LoopsLeft();
    int32_t Ended();
    int32_t WillLoopAgain();
    void GetFormat(plat::WaveFormat* out);

    CSoundAPI* Api() const;

    CSoundManager* manager = nullptr;
    CSoundFilter* filter = nullptr;
    uint32_t sourcePosition = 0; // static: offset to start from; streaming: source consumed
    uint32_t startPosition = 0;
    CInputFile* input = nullptr;
    int32_t inputOwned = 0;
    int32_t volume = 1000;
    int32_t pan = 0;
    uint32_t frequency = 0;
    uint8_t loopRequested = 0;
    uint8_t loopInEffect = 0;
    int32_t loopCount = 0;       // 0 = endless
    int32_t loopsLeft = 0;
    intptr_t userValue = 0;
    // Changed by the timer's refill as well.
    std::atomic<int32_t> playing{0};
    int32_t paused = 0;
    int32_t isStatic = 0;
    uint32_t bufferSize = 0;
    std::atomic<int32_t> ended{0};
    int32_t globalFocus = 0;
};

class CDSSound : public CSound {
public:
    explicit CDSSound(CDSSoundManager* manager);
    ~CDSSound() override;

    int32_t Play() override;
    int32_t Pause() override;
    int32_t Resume() override;
    void Stop(int32_t releaseBuffer, int32_t takeLock) override;
    int32_t IsPlaying() override;
    int32_t SetVolume(int32_t volume) override;
    int32_t SetPan(int32_t pan) override;
    int32_t SetFrequency(uint32_t frequency) override;
    void SetPosition(uint32_t bytes, int32_t takeLock) override;
    uint32_t SetFormat(const plat::WaveFormat* format, uint32_t size, int32_t streaming) override;
    int32_t FillBuffer() override;
    void Update() override;
    uint32_t GetPosition() override;

    CDSSoundManager* dsManager = nullptr;
    uint32_t writeCursor = 0;
    uint32_t bytesAhead = 0;     // sound still ahead of the play cursor once the end is in
    int32_t endInBuffer = 0;
    plat::SoundBuffer* buffer = nullptr;
    uint32_t lastPlayCursor = 0;
    int64_t playedBytes = 0;

private:
    // Reads from the filter into the region, looping and padding with silence
    // as FillBuffer and Update do; adds the bytes of sound to soundWritten.
    void StreamInto(uint8_t* region, uint32_t bytes);
    void ReleaseBuffer();

    uint32_t soundWritten = 0; // sound bytes the current fill wrote
};

// The attenuation a buffer gets for a volume of 0 to 1000.
int32_t VolumeToAttenuation(int32_t volume);

// The global sound API (null when none) and the start-up and shut-down that
// loading and freeing sound filters run.
CSoundAPI* GetSoundAPI();
void SoundStartup(CSoundFilterMgr* manager);
void SoundShutdown(CSoundFilterMgr* manager);
// Installs the start-up and shut-down into the sound filter managers.
void InstallSoundServices();

// The sound filter manager's search for a sound: each module that says it
// reads the stream makes an instance, which must also open it; its output
// format is set to its own source format.
CSoundFilter* CSoundFilterMgr_CreateForStream(CSoundFilterMgr* manager, CInputFile* input);

// The virtual screen: (left, top, left + width, top + height).
int32_t GetVirtualScreenRect(plat::Rect* out);
