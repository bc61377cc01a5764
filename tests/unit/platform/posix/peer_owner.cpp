// A connection from another OS user's process, made by a child that gives
// up root for the "nobody" user. Needs root.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio.hpp>

#include "platform/sockets.h"

namespace kp::sockets {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

TEST(PeerOwner, AnotherUsersConnectionIsNotOurs) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to connect as another user";
    asio::io_context io;
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    const auto port = acceptor.local_endpoint().port();
    int hold[2];
    ASSERT_EQ(::pipe(hold), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only system calls here: the parent's threads are gone in the child.
        ::close(hold[1]);
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) ::_exit(3);
        char c;
        (void)!::read(hold[0], &c, 1);  // stays connected until the parent has looked
        ::_exit(0);
    }
    ::close(hold[0]);
    tcp::socket accepted = acceptor.accept();
    EXPECT_FALSE(peerIsOurs(static_cast<std::intptr_t>(accepted.native_handle())));
    ::close(hold[1]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace kp::sockets
