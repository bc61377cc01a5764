#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "platform/crypto.h"
#include "shell/chime.h"

namespace {

std::uint32_t u32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t{b[at + 3]} << 24);
}
std::uint16_t u16(const std::vector<std::uint8_t>& b, std::size_t at) { return b[at] | (b[at + 1] << 8); }
std::int16_t sample(const std::vector<std::uint8_t>& b, std::size_t i) {
    return static_cast<std::int16_t>(u16(b, 44 + 2 * i));
}
std::string tag(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::string(reinterpret_cast<const char*>(b.data()) + at, 4);
}

TEST(Chime, IsAComplete16BitMonoWaveOfHalfASecond) {
    auto wav = kp::shell::makeChime();
    ASSERT_EQ(wav.size(), 24044u);
    EXPECT_EQ(tag(wav, 0), "RIFF");
    EXPECT_EQ(u32(wav, 4), 24036u);
    EXPECT_EQ(tag(wav, 8), "WAVE");
    EXPECT_EQ(tag(wav, 12), "fmt ");
    EXPECT_EQ(u32(wav, 16), 16u);
    EXPECT_EQ(u16(wav, 20), 1);
    EXPECT_EQ(u16(wav, 22), 1);
    EXPECT_EQ(u32(wav, 24), 24000u);
    EXPECT_EQ(u32(wav, 28), 48000u);
    EXPECT_EQ(u16(wav, 32), 2);
    EXPECT_EQ(u16(wav, 34), 16);
    EXPECT_EQ(tag(wav, 36), "data");
    EXPECT_EQ(u32(wav, 40), 24000u);
}

TEST(Chime, HasTheTwoNotesSamples) {
    auto wav = kp::shell::makeChime();
    const int first[] = {0, 4, 15, 35, 60};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(sample(wav, i), first[i]) << "sample " << i;
    int peak = 0;
    for (std::size_t i = 0; i < 12000; ++i) peak = std::max(peak, std::abs(int{sample(wav, i)}));
    EXPECT_LT(peak, 5000);
    // Up to and including t = 0.095 s only the first note sounds.
    for (std::size_t i = 0; i <= 2280; i += 380) {
        double t = i / 24000.0;
        double first = std::sin(2 * 3.141592653589793 * 659.26 * t) * std::min(1.0, t / 0.009) * std::exp(-13 * t);
        EXPECT_EQ(sample(wav, i), static_cast<int>(std::trunc(first * 5100))) << "sample " << i;
    }
    EXPECT_EQ(sample(wav, 11999), 0) << "faded out at the end";
}

TEST(Chime, MatchesTheReferenceDigest) {
    auto wav = kp::shell::makeChime();
    std::string bytes(reinterpret_cast<const char*>(wav.data()), wav.size());
    EXPECT_EQ(kp::crypto::sha256Hex(bytes), "0186b31553bd568e76e2f785b0117bfa3c16e87aec744e33f1a7bec997f5e085");
}

TEST(Chime, ItsPcmIsTheDataChunk) {
    auto wav = kp::shell::makeChime();
    auto pcm = kp::shell::pcmOf(wav);
    ASSERT_TRUE(pcm);
    EXPECT_EQ(pcm->rate, 24000u);
    EXPECT_EQ(pcm->channels, 1);
    EXPECT_EQ(pcm->samples.data(), wav.data() + 44);
    EXPECT_EQ(pcm->samples.size(), 24000u);
}

TEST(Chime, PcmRefusesWhatIsNotSuchAWave) {
    auto wav = kp::shell::makeChime();
    EXPECT_FALSE(kp::shell::pcmOf(std::span(wav).first(43)));
    auto eightBit = wav;
    eightBit[34] = 8;
    EXPECT_FALSE(kp::shell::pcmOf(eightBit));
    auto compressed = wav;
    compressed[20] = 3;
    EXPECT_FALSE(kp::shell::pcmOf(compressed));
    auto riff = wav;
    std::memcpy(riff.data(), "RIFX", 4);
    EXPECT_FALSE(kp::shell::pcmOf(riff));
    // A data length past the end is cut to the bytes that are there.
    auto cut = std::vector<std::uint8_t>(wav.begin(), wav.begin() + 1001);
    auto pcm = kp::shell::pcmOf(cut);
    ASSERT_TRUE(pcm);
    EXPECT_EQ(pcm->samples.size(), 956u);
}

}  // namespace
