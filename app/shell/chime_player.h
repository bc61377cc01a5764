// Plays the chime without ever making the caller wait: through the sound
// server on Linux (PulseAudio's simple API, which PipeWire's Pulse server
// serves too; shell/gtk/), from memory with PlaySoundW on Windows (shell/win32/).
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

namespace kp::shell {

class ChimePlayer {
public:
    // `wav`: the chime's bytes (16-bit PCM WAV), kept for the process's life.
    explicit ChimePlayer(std::vector<std::uint8_t> wav);
    ChimePlayer(const ChimePlayer&) = delete;
    ChimePlayer& operator=(const ChimePlayer&) = delete;

    // Asks for the chime and returns at once. One sound at a time: a request
    // while one plays sounds once more after it. No sound server, or one
    // that does not take the sound within a short time, plays nothing.
    void play();

private:
    struct State;
    std::shared_ptr<State> state_;  // shared with the worker, which may outlive this
};

}  // namespace kp::shell
