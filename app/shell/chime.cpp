#include "shell/chime.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string_view>

namespace kp::shell {

namespace {
constexpr std::uint32_t kRate = 24000;
constexpr std::uint32_t kSamples = 12000;
constexpr std::uint32_t kDataBytes = kSamples * 2;
constexpr std::size_t kHeader = 44;

// One note: a sine with a 9 ms linear attack and an exponential decay.
double tone(double t, double f) {
    if (t <= 0) return 0;
    return std::sin(2 * std::numbers::pi * f * t) * std::min(1.0, t / 0.009) * std::exp(-13 * t);
}

void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    put16(out, static_cast<std::uint16_t>(v & 0xFFFF));
    put16(out, static_cast<std::uint16_t>(v >> 16));
}
void putTag(std::vector<std::uint8_t>& out, std::string_view tag) { out.insert(out.end(), tag.begin(), tag.end()); }

std::uint32_t get32(std::span<const std::uint8_t> b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
std::uint16_t get16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
bool tagAt(std::span<const std::uint8_t> b, std::size_t at, std::string_view tag) {
    return std::memcmp(b.data() + at, tag.data(), tag.size()) == 0;
}
}  // namespace

std::vector<std::uint8_t> makeChime() {
    std::vector<std::uint8_t> out;
    out.reserve(kHeader + kDataBytes);
    putTag(out, "RIFF");
    put32(out, kHeader + kDataBytes - 8);
    putTag(out, "WAVE");
    putTag(out, "fmt ");
    put32(out, 16);
    put16(out, 1);  // PCM
    put16(out, 1);  // mono
    put32(out, kRate);
    put32(out, kRate * 2);
    put16(out, 2);
    put16(out, 16);
    putTag(out, "data");
    put32(out, kDataBytes);
    for (std::uint32_t i = 0; i < kSamples; ++i) {
        double t = static_cast<double>(i) / kRate;
        double s = tone(t, 659.26) + 0.8 * tone(t - 0.095, 987.77);
        double envelope = std::min(1.0, (0.5 - t) / 0.02);
        auto sample = static_cast<std::int16_t>(std::trunc(s * envelope * 5100));
        put16(out, static_cast<std::uint16_t>(sample));
    }
    return out;
}

std::optional<Pcm> pcmOf(std::span<const std::uint8_t> wav) {
    if (wav.size() < kHeader) return std::nullopt;
    if (!tagAt(wav, 0, "RIFF") || !tagAt(wav, 8, "WAVE") || !tagAt(wav, 12, "fmt ") || !tagAt(wav, 36, "data"))
        return std::nullopt;
    if (get32(wav, 16) != 16 || get16(wav, 20) != 1 || get16(wav, 34) != 16) return std::nullopt;
    Pcm pcm;
    pcm.channels = get16(wav, 22);
    pcm.rate = get32(wav, 24);
    if (pcm.channels == 0 || pcm.rate == 0 || get16(wav, 32) != pcm.channels * 2) return std::nullopt;
    std::size_t length = std::min<std::size_t>(get32(wav, 40), wav.size() - kHeader);
    length -= length % (pcm.channels * 2u);
    pcm.samples = wav.subspan(kHeader, length);
    return pcm;
}

}  // namespace kp::shell
