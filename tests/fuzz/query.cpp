// Query strings, "X-Name" and request paths: decoding never fails loudly, and
// what is encoded decodes back to itself.
#include "core/query.h"
#include "fuzz.h"
#include "service/guard.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto text = asText(data, size);

    kp::Query q = kp::Query::parse(text);
    kp::Query back = kp::Query::parse(q.encode());
    KP_FUZZ_EXPECT(back.encode() == q.encode());
    (void)q.first("state");

    if (auto name = kp::formDecode(text)) {
        auto again = kp::formDecode(kp::formEncode(*name));
        KP_FUZZ_EXPECT(again && *again == *name);
    }
    auto path = kp::service::guard::decodedPath(text);
    if (path) {
        (void)kp::service::guard::keyedName(*path, "0123456789abcdef0123456789abcdef");
        (void)kp::service::guard::keyedName(*path, "");
    }
    (void)kp::service::guard::hostIsOurs(text, "127.0.0.1:4000");
    (void)kp::service::guard::fromOurPage(true, text, text, "127.0.0.1:4000");
    return 0;
}
