// Telling whose socket is on the other end of a loopback connection.
#include <gtest/gtest.h>

#include <boost/asio.hpp>

#include "platform/sockets.h"

namespace kp::sockets {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

TEST(PeerOwner, AConnectionOfOurOwnIsOurs) {
    asio::io_context io;
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    tcp::socket client(io);
    client.connect(acceptor.local_endpoint());
    tcp::socket accepted = acceptor.accept();
    EXPECT_TRUE(peerIsOurs(static_cast<std::intptr_t>(accepted.native_handle())));
    // Asked from the other side, the listener's end is ours too.
    EXPECT_TRUE(peerIsOurs(static_cast<std::intptr_t>(client.native_handle())));
}

TEST(PeerOwner, ManyAtOnceInTheirOrder) {
    asio::io_context io;
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    std::vector<tcp::socket> clients, accepted;
    std::vector<std::intptr_t> handles;
    for (int i = 0; i < 3; ++i) {
        clients.emplace_back(io).connect(acceptor.local_endpoint());
        accepted.push_back(acceptor.accept());
        handles.push_back(static_cast<std::intptr_t>(accepted.back().native_handle()));
    }
    handles.insert(handles.begin() + 1, static_cast<std::intptr_t>(acceptor.native_handle()));
    EXPECT_EQ(peersAreOurs(handles), (std::vector<bool>{true, false, true, true}));
}

TEST(PeerOwner, ASocketWithoutAPeerIsNobodys) {
    asio::io_context io;
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    EXPECT_FALSE(peerIsOurs(static_cast<std::intptr_t>(acceptor.native_handle())));
}

}  // namespace
}  // namespace kp::sockets
