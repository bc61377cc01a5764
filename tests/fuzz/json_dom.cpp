// The document readers: any text decodes or fails with a value, never throws;
// what decodes encodes, and its encoding decodes to the same value.
#include <glib.h>

#include "core/json.h"
#include "core/json_mend.h"
#include "core/settings.h"
#include "fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto text = asText(data, size);

    // Mending is idempotent and leaves valid UTF-8 inside strings.
    std::string once = kp::mendJson(text);
    KP_FUZZ_EXPECT(kp::mendJson(once) == once);

    if (auto j = kp::decodeJson(text)) {
        std::string out = kp::encodeJson(*j);
        KP_FUZZ_EXPECT(g_utf8_validate(out.data(), static_cast<gssize>(out.size()), nullptr));
        auto back = kp::decodeJson(out);
        KP_FUZZ_EXPECT(back.has_value());
        KP_FUZZ_EXPECT(kp::encodeJson(*back) == out);
        (void)kp::member(*j, "Device");
    }
    kp::Json members = kp::decodeJsonMembers(text);
    KP_FUZZ_EXPECT(members.is_null() || members.is_object());

    kp::Store s = kp::decodeSettings(text);
    kp::Store again = kp::decodeSettings(kp::encodeSettings(s));
    KP_FUZZ_EXPECT(again.Sender == s.Sender || !g_utf8_validate(s.Sender.data(), -1, nullptr));
    KP_FUZZ_EXPECT(again.Configured == s.Configured && again.MutePopup == s.MutePopup);
    return 0;
}
