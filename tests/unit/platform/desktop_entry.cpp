#include <gtest/gtest.h>

#include "platform/desktop_entry.h"

namespace {

TEST(ExecProgram, QuotesWhatTheLauncherWouldReadAndRefusesLineBreaks) {
    struct Case {
        const char* path;
        const char* exec;  // nullptr: refused
    } cases[] = {
        {"/home/u/.local/bin/kitepost", "/home/u/.local/bin/kitepost"},
        {"/home/my user/kitepost", "\"/home/my user/kitepost\""},
        // The launcher's own escapes inside quotes, then the key file's for the backslash.
        {"/h/a\"b$c`d\\e/kitepost", "\"/h/a\\\\\"b\\\\$c\\\\`d\\\\\\\\e/kitepost\""},
        {"/h/100%/kitepost", "\"/h/100%%/kitepost\""},
        {"/h/a;b/kitepost", "\"/h/a;b/kitepost\""},
        {"/h/line\nbreak/kitepost", nullptr},
        {"/h/tab\there", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        auto got = kp::execProgram(c.path);
        if (!c.exec) {
            EXPECT_FALSE(got) << c.path;
        } else {
            ASSERT_TRUE(got) << c.path;
            EXPECT_EQ(*got, c.exec) << c.path;
        }
    }
}

TEST(WithProgram, ReplacesTheProgramOfEveryExecLineOnly) {
    std::string entry =
        "[Desktop Entry]\nExec=kitepost %F\nTryExec=kitepost\nX-Exec=kitepost\n"
        "[Desktop Action send]\nExec=kitepost %F\nExec=kiteposter\n";
    EXPECT_EQ(kp::withProgram(entry, "\"/a b/kitepost\""),
              "[Desktop Entry]\nExec=\"/a b/kitepost\" %F\nTryExec=kitepost\nX-Exec=kitepost\n"
              "[Desktop Action send]\nExec=\"/a b/kitepost\" %F\nExec=kiteposter\n");
}

}  // namespace
