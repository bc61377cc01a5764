#include "shell/chime_player.h"

#include <windows.h>
#include <mmsystem.h>

#include <mutex>
#include <system_error>
#include <thread>

namespace kp::shell {

// PlaySoundW plays from memory synchronously on a worker of its own, so the
// UI thread never waits and no sound cuts another short (an asynchronous
// PlaySoundW would stop the one still playing).
struct ChimePlayer::State {
    std::vector<std::uint8_t> wav;
    std::mutex mu;
    bool playing = false;  // a worker exists
    bool again = false;    // asked for while the worker played

    void run() {
        for (;;) {
            {
                std::lock_guard lock(mu);
                again = false;
            }
            // No sound device: nothing plays, and the failure is nobody's business.
            PlaySoundW(reinterpret_cast<LPCWSTR>(wav.data()), nullptr, SND_MEMORY | SND_NODEFAULT);
            std::lock_guard lock(mu);
            if (!again) {
                playing = false;
                return;
            }
        }
    }
};

ChimePlayer::ChimePlayer(std::vector<std::uint8_t> wav) : state_(std::make_shared<State>()) {
    state_->wav = std::move(wav);
}

void ChimePlayer::play() {
    if (state_->wav.empty()) return;
    {
        std::lock_guard lock(state_->mu);
        if (state_->playing) {
            state_->again = true;
            return;
        }
        state_->playing = true;
    }
    // Detached: at the process's end a sound still playing is simply dropped.
    try {
        std::thread([state = state_] { state->run(); }).detach();
    } catch (const std::system_error&) {
        std::lock_guard lock(state_->mu);
        state_->playing = false;  // no thread to be had: no sound this time
    }
}

}  // namespace kp::shell
