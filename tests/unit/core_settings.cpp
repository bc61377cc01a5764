#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "core/json.h"
#include "core/settings.h"
#include "core/uid.h"
#include "platform/files.h"

namespace {

namespace fs = std::filesystem;

struct TempDir {
    fs::path path = fs::temp_directory_path() / ("kp-settings-" + kp::uid());
    TempDir() { fs::create_directories(path); }
    ~TempDir() { fs::remove_all(path); }
};

TEST(Settings, WritesEveryMemberInOrderCompactAndHtmlSafe) {
    kp::Store s;
    s.Target = "room-never-saved";
    s.MuteSound = true;
    s.Base = "b";
    s.Device = "<PC & \xE2\x80\xA8>";
    s.Sender = "0123456789abcdef0123456789abcdef";
    s.Downloads = "C:\\Users\\me\\Downloads";
    EXPECT_EQ(kp::encodeSettings(s),
              R"({"Configured":false,"MutePopup":false,"MuteSound":true,"Base":"b","Device":"\u003cPC \u0026 \u2028\u003e",)"
              R"("Sender":"0123456789abcdef0123456789abcdef","Downloads":"C:\\Users\\me\\Downloads"})");
}

TEST(Settings, ReadsLenientlyAndIgnoresTarget) {
    auto s = kp::decodeSettings(
        R"({"device":"laptop","SENDER":"abc","mutepopup":true,"Target":"x","Configured":true,"base":"keep","Unknown":1})");
    EXPECT_EQ(s.Device, "laptop");
    EXPECT_EQ(s.Sender, "abc");
    EXPECT_TRUE(s.MutePopup);
    EXPECT_TRUE(s.Configured);
    EXPECT_EQ(s.Base, "keep");
    EXPECT_EQ(s.Target, "");
}

TEST(Settings, WhatCannotBeDecodedStaysEmpty) {
    auto s = kp::decodeSettings(R"({"Device":5,"Sender":null,"MuteSound":"yes","Base":"b"})");
    EXPECT_EQ(s.Device, "");
    EXPECT_EQ(s.Sender, "");
    EXPECT_FALSE(s.MuteSound);
    EXPECT_EQ(s.Base, "b");
    for (auto broken : {"", "{", "[1,2]", "null", "{\"Device\":\"x\""}) {
        auto e = kp::decodeSettings(broken);
        EXPECT_EQ(e.Device, "") << broken;
    }
}

TEST(Settings, RoundTripKeepsCarriedFieldsAndIsOwnerOnly) {
    TempDir dir;
    auto path = (dir.path / "settings.json").string();
    {
        std::ofstream(path) << R"({"configured":true,"base":"https://example.invalid/x","device":"desk","sender":"s1","target":"t"})";
    }
    auto s = kp::readSettings(path);
    ASSERT_TRUE(kp::writeSettings(path, s));
    auto text = kp::files::readAll(path);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text,
              R"({"Configured":true,"MutePopup":false,"MuteSound":false,"Base":"https://example.invalid/x","Device":"desk","Sender":"s1","Downloads":""})");
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600);
    // The replacement leaves no temporary beside the file.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator{}), 1);
}

TEST(Settings, MissingFileReadsEmpty) {
    auto s = kp::readSettings("/nonexistent/settings.json");
    EXPECT_EQ(s.Sender, "");
}

TEST(Uid, IsFreshLowercaseHex) {
    auto a = kp::uid(), b = kp::uid();
    EXPECT_NE(a, b);
    for (const auto& u : {a, b}) {
        ASSERT_EQ(u.size(), 32u);
        EXPECT_EQ(u.find_first_not_of("0123456789abcdef"), std::string::npos) << u;
    }
}

TEST(Json, EscapesForHtmlAndReplacesInvalidUtf8) {
    kp::Json j = kp::Json::object();
    j["b"] = "</script>&\xE2\x80\xA9";
    j["a"] = std::string("\xFF", 1);
    EXPECT_EQ(kp::encodeJson(j), R"({"b":"\u003c/script\u003e\u0026\u2029","a":"�"})");
}

TEST(Json, ReadsOnlyTheFirstValueAndMatchesNamesWithoutCase) {
    auto j = kp::decodeJson(R"({"Name":"a","name":"b"} trailing garbage {)");
    ASSERT_TRUE(j);
    EXPECT_EQ(kp::text(*j, "NAME"), "b");
    auto cut = kp::decodeJson(R"({"Name":"a)");
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error().text, "JSON 내용이 중간에 끊겼습니다.");
}

}  // namespace
