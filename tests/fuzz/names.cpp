// Local names: `valid`, the numbered candidates of a save, the names
// start-up sweeps, and the text rule of names and memos. A name that passes
// `valid` keeps passing when numbered.
#include <glib.h>

#include "core/names.h"
#include "core/text.h"
#include "drive/save.h"
#include "fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto text = asText(data, size);
    bool ok = kp::valid(text);
    (void)kp::partialName(text);
    (void)kp::temporaryName(text);
    std::string name(text);
    for (int i : {0, 1, 9999}) {
        std::string candidate = kp::drive::candidateName(name, i, 255);
        if (i == 0 && name.size() <= 255) KP_FUZZ_EXPECT(candidate == name);
        // Never longer than the file system takes, never cut inside a character.
        KP_FUZZ_EXPECT(candidate.size() <= 255);
        if (g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr))
            KP_FUZZ_EXPECT(g_utf8_validate(candidate.data(), static_cast<gssize>(candidate.size()), nullptr));
        // A numbered form of a plain name never leads out of the folder.
        if (ok) KP_FUZZ_EXPECT(candidate.find('/') == std::string::npos && candidate.find('\\') == std::string::npos);
    }
    for (auto use : {kp::TextUse::name, kp::TextUse::memo}) {
        std::string mended = kp::plainText(text, use);
        // Always valid UTF-8, one code point for each, and mended once for all.
        KP_FUZZ_EXPECT(g_utf8_validate(mended.data(), static_cast<gssize>(mended.size()), nullptr));
        KP_FUZZ_EXPECT(kp::codePoints(mended) == kp::codePoints(text));
        KP_FUZZ_EXPECT(kp::plainText(mended, use) == mended);
        for (const gchar* p = mended.c_str(); *p; p = g_utf8_next_char(p)) {
            gunichar c = g_utf8_get_char(p);
            bool kept = use == kp::TextUse::memo && (c == '\n' || c == '\t');
            KP_FUZZ_EXPECT(kept || !(c < 0x20 || (c >= 0x7F && c <= 0x9F)));
            KP_FUZZ_EXPECT(!(c >= 0x2028 && c <= 0x202E) && !(c >= 0x2066 && c <= 0x2069) && c != 0xFEFF);
        }
        // A name that passes `valid` still passes once mended.
        if (ok && use == kp::TextUse::name) KP_FUZZ_EXPECT(kp::valid(mended));
    }
    return 0;
}
