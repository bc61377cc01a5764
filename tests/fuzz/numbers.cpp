// Numbers and times from peers: Range answers, RFC 3339 times, decimal
// texts and JSON numbers; every result lies in its range.
#include "core/numbers.h"
#include "drive/drive.h"
#include "drive/upload.h"
#include "fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto text = asText(data, size);
    for (std::int64_t total : {std::int64_t{0}, std::int64_t{1}, std::int64_t{20971520}, INT64_MAX}) {
        if (auto n = kp::drive::confirmedFromRange(text, total)) KP_FUZZ_EXPECT(*n >= 1 && *n <= total);
    }
    (void)kp::drive::parseTime(text);
    (void)kp::parseDecimal<std::int64_t>(text);
    (void)kp::parseDecimal<int>(text);
    if (auto j = kp::decodeJson(text)) {
        if (auto n = kp::wholeNumber(*j, 1, 366LL * 24 * 3600)) KP_FUZZ_EXPECT(*n >= 1 && *n <= 366LL * 24 * 3600);
        if (auto n = kp::wholeNumber(*j, 0, INT64_MAX)) KP_FUZZ_EXPECT(*n >= 0);
    }
    return 0;
}
