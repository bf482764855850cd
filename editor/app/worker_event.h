// The messages the frame-preparation worker and its simulation thread send
// to the UI thread.
#pragma once

#include <cstdint>
#include <string>

namespace zerel::editor {

struct WorkerEvent {
    enum class Kind : uint8_t {
        ReloadSucceeded = 0,  // number: script backend in the low byte (0 C#, 1 Rust)
        ReloadFailed = 1,
        Log = 2,               // number: bit 0 set for an error line
        Error = 3,             // cancels a pending play request
        PlayFailed = 4,        // number: the play epoch
        SimulationPaused = 5,  // number: the play epoch; pauses the game
    };
    Kind kind = Kind::Log;
    std::string text;
    uint64_t number = 0;
};

}  // namespace zerel::editor
