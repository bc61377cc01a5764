// Local names: `valid`, the numbered candidates of a save, and the names
// start-up sweeps. A name that passes `valid` keeps passing when numbered.
#include <glib.h>

#include "core/names.h"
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
    return 0;
}
