// What the stand-in hostfxr records, read by the managed host tests through
// its export fake_hostfxr_log.
#pragma once

struct FakeHostfxrLog {
    int initialized = 0;
    int closed = 0;
    int resolved = 0;
    int bad_delegate_type = 0;  // resolutions not marked callable from unmanaged code
    int resets = 0;
    char runtime_config[512] = {};
    char assembly[512] = {};
    char type_name[128] = {};
    char loaded_game[512] = {};
};

using FakeHostfxrLogFn = const FakeHostfxrLog* (*)();
