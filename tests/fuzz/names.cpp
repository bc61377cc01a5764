// Local names: `valid`, the numbered candidates of a save, and the names
// start-up sweeps. A name that passes `valid` keeps passing when numbered.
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
        std::string candidate = kp::drive::candidateName(name, i);
        if (i == 0) KP_FUZZ_EXPECT(candidate == name);
        // A numbered form of a plain name never leads out of the folder.
        if (ok) KP_FUZZ_EXPECT(candidate.find('/') == std::string::npos && candidate.find('\\') == std::string::npos);
    }
    return 0;
}
