#include "shell/chime_player.h"

#include <windows.h>
#include <mmsystem.h>

namespace kp::shell {

// The WAV bytes stay as long as the player (the application's life): an asynchronous PlaySoundW reads
// them while it plays. A new chime replaces one still playing.
struct ChimePlayer::State {
    std::vector<std::uint8_t> wav;
};

ChimePlayer::ChimePlayer(std::vector<std::uint8_t> wav) : state_(std::make_shared<State>()) {
    state_->wav = std::move(wav);
}

void ChimePlayer::play() {
    if (state_->wav.empty()) return;
    // No sound device: nothing plays, and nothing waits.
    PlaySoundW(reinterpret_cast<LPCWSTR>(state_->wav.data()), nullptr, SND_MEMORY | SND_ASYNC | SND_NODEFAULT);
}

}  // namespace kp::shell
