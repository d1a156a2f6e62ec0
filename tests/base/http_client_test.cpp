/*
 * Checks what fetchTextByQuery hands back when no connection can be made: an error text made of a
 * fixed prefix, a reason and, on its own last line, the address asked for. The failure is produced
 * on the local machine by asking a loopback port that was just released. The test is built only
 * where POSIX sockets exist.
 */
#include "base/http_client.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace quorlin {
namespace {

#ifndef _WIN32
// A loopback port that nothing listens on: bound once to learn a free number, then closed.
int closedLoopbackPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port is still 0 from the braces, so the system picks a free one; getsockname reads it
    // back.
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    const int port = ntohs(address.sin_port);
    close(fd);
    return port;
}

TEST(FetchTextByQuery, UnreachableHostGivesNetworkErrorText) {
    const std::string address = "http://127.0.0.1:" + std::to_string(closedLoopbackPort()) + "/xml.asp";
    const Result<std::string> reply = fetchTextByQuery(address, "tablename=TB_ItemProps&cid=1");
    ASSERT_FALSE(reply.ok());
    const std::string& result = reply.error();
    const std::string requested = address + "?tablename=TB_ItemProps&cid=1";
    ASSERT_EQ(result.rfind("网络错误:", 0), 0u) << result;
    EXPECT_GT(result.size(), std::string("网络错误:\r\n").size() + requested.size()) << "no reason given";
    EXPECT_EQ(result.substr(result.size() - requested.size() - 2), "\r\n" + requested);

    // An empty query still asks for address + "?".
    const std::string bare = fetchTextByQuery(address, "").error();
    // The 3 extra characters are CR, LF and the "?".
    EXPECT_EQ(bare.substr(bare.size() - address.size() - 3), "\r\n" + address + "?");
}
#endif

} // namespace
} // namespace quorlin
