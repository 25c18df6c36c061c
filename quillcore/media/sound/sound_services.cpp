// The sound area's services, installed by the library's composition root.
#include "quillcore/core/app/library_services.h"
#include "quillcore/media/pictures/filter_manager.h"
#include "quillcore/media/sound/sound.h"
#include "quillcore/media/sound/sound_channels.h"

void InstallSoundServices() {
    SoundFilterHooks& hooks = GetSoundFilterHooks();
    hooks.started = SoundStartup;
    hooks.stopped = SoundShutdown;
    GetLibraryServices().stopSound = [](AppContext* app, int type) { Sound_Stop(app, type, 0); };
}
