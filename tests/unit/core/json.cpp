#include <gtest/gtest.h>

#include <string>

#include "core/json.h"

namespace {

// A string written straight into an answer reads exactly as the document
// writer would have written it: escapes, HTML-safe characters, broken UTF-8.
TEST(JsonText, StringsWriteAsTheDocumentWriterWritesThem) {
    const std::string texts[] = {
        "",
        "plain name.txt",
        "한글 메모 😀",
        "quote \" backslash \\ slash /",
        "\b\f\n\r\t \x01\x1f\x7f",
        std::string("nul \0 inside", 12),
        "<script>alert(1)</script> & more",
        "line\xE2\x80\xA8separator\xE2\x80\xA9paragraph",
        "\xE2\x80\xA7 \xE2\x80\xAA",
        "broken \xC3( utf-8",
        "lone \x80 continuation",
        "overlong \xC0\xAF and surrogate \xED\xA0\x80",
        "cut at the end \xE2\x82",
        "too high \xF4\x90\x80\x80",
    };
    for (const auto& t : texts) {
        std::string out = "prefix";
        kp::appendJsonString(out, t);
        EXPECT_EQ(out, "prefix" + kp::encodeJson(kp::Json(t))) << t;
    }
}

}  // namespace
