// The signed release manifest and the update plan, as they come from the
// release server and from the plan file: any bytes give a record or an error;
// a record encodes and reads back the same; no key verifies a made-up one.
#include "core/json.h"
#include "fuzz.h"
#include "update/plan.h"
#include "update/release.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto j = kp::decodeJson(asText(data, size));
    if (!j) return 0;
    if (auto r = kp::update::releaseFromJson(*j)) {
        auto back = kp::update::releaseFromJson(kp::update::toJson(*r));
        KP_FUZZ_EXPECT(back.has_value());
        KP_FUZZ_EXPECT(kp::encodeJson(kp::update::toJson(*back)) == kp::encodeJson(kp::update::toJson(*r)));
        KP_FUZZ_EXPECT(!r->verify(std::string(32, '\x01')));
        (void)kp::update::newer(r->Version, "3.0.6");
    }
    if (auto p = kp::update::planFromJson(*j)) (void)kp::encodeJson(kp::update::toJson(*p));
    return 0;
}
