// The arrival chime: a short two-note sound that the program computes
// instead of carrying a sound file.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kp::shell {

// The chime as a complete WAV file (16-bit mono PCM at 24000 Hz, 0.5 s,
// 24044 bytes). Pure; the application makes it once at start.
std::vector<std::uint8_t> makeChime();

// The playable part of a WAV file of 16-bit little-endian PCM.
struct Pcm {
    std::uint32_t rate = 0;
    std::uint16_t channels = 0;
    std::span<const std::uint8_t> samples;  // whole frames only
};
// Reads the canonical 44-byte header that makeChime writes; none for
// anything else.
std::optional<Pcm> pcmOf(std::span<const std::uint8_t> wav);

}  // namespace kp::shell
