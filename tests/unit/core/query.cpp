#include <gtest/gtest.h>

#include "core/query.h"
#include "core/text.h"

namespace {

TEST(FormDecode, DecodesEscapesAndPlus) {
    EXPECT_EQ(kp::formDecode("two+words%21").value(), "two words!");
    EXPECT_EQ(kp::formDecode("%ED%95%9C").value(), "한");
    for (auto bad : {"a%zz", "%", "%4", "x%G0"}) {
        auto r = kp::formDecode(bad);
        ASSERT_FALSE(r) << bad;
        EXPECT_NE(r.error().text.find("이스케이프"), std::string::npos);
    }
}

TEST(Query, FirstValueCountsAndEncodingSortsKeys) {
    auto q = kp::Query::parse("page=2&page=3&memo&ticket=a+b&bad=%zz");
    EXPECT_EQ(q.get("page"), "2");
    EXPECT_TRUE(q.has("memo"));
    EXPECT_EQ(q.get("memo"), "");
    EXPECT_EQ(q.get("ticket"), "a b");
    EXPECT_FALSE(q.has("bad"));

    kp::Query out;
    out.add("removeParents", "old");
    out.add("fields", "id,parents");
    out.add("addParents", "new folder");
    EXPECT_EQ(out.encode(), "addParents=new+folder&fields=id%2Cparents&removeParents=old");
}

TEST(Text, TrimsUnicodeSpaceAndCountsCodePoints) {
    EXPECT_EQ(kp::trimSpace(" \t\u3000이름\u00a0 \n"), "이름");
    EXPECT_EQ(kp::trimSpace("   "), "");
    EXPECT_EQ(kp::codePoints("가나다"), 3u);
    EXPECT_EQ(kp::caseFold("ǅ"), kp::caseFold("ǆ"));
    EXPECT_EQ(kp::caseFold("INBOX"), kp::caseFold("inbox"));
    EXPECT_EQ(kp::caseFold("Straße"), kp::caseFold("STRASSE"));
}

}  // namespace
