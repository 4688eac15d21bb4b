// The single-instance lock and the activation socket: a second holder is refused also inside one
// process, the lock passes on when the owner goes, and only "activate" from this user counts.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <atomic>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "shell/ZTSingleInstance.h"

namespace {

// Runs `client` on its own thread while this thread serves the event loop; its result.
template <typename F> auto WhilePumping(F client)
{
    std::atomic<bool> done{false};
    decltype(client()) result{};
    std::thread t([&] {
        result = client();
        done = true;
    });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    t.join();
    QCoreApplication::processEvents();
    return result;
}

// Sends raw bytes to the socket and reads what comes back before the server closes.
std::string RawRequest(const std::string& bytes)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = ZTSingleInstance::SocketPath();
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    std::string reply;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        [[maybe_unused]] const ssize_t w = ::write(fd, bytes.data(), bytes.size());
        ::shutdown(fd, SHUT_WR);
        char buffer[16];
        ssize_t n;
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
            reply.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return reply;
}

TEST(SingleInstance, OneOwnerAtATimeAlsoInOneProcess)
{
    auto first = std::make_unique<ZTSingleInstance>();
    std::string error;
    ASSERT_EQ(first->Acquire(&error), ZTSingleInstance::Result::Owner) << error;
    ZTSingleInstance second;
    EXPECT_EQ(second.Acquire(), ZTSingleInstance::Result::Held);
    EXPECT_FALSE(second.IsOwner());
    EXPECT_FALSE(second.Listen([] {})); // only the owner listens
    first.reset();
    EXPECT_EQ(second.Acquire(), ZTSingleInstance::Result::Owner);
}

TEST(SingleInstance, OnlyActivateReachesTheOwner)
{
    EXPECT_FALSE(ZTSingleInstance::SendActivate(200)); // nobody listens yet

    ZTSingleInstance owner;
    ASSERT_EQ(owner.Acquire(), ZTSingleInstance::Result::Owner);
    int activations = 0;
    ASSERT_TRUE(owner.Listen([&] { ++activations; }));

    struct stat st{};
    ASSERT_EQ(::stat(ZTSingleInstance::SocketPath().c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 077, 0u) << "the socket is the user's only";

    EXPECT_TRUE(WhilePumping([] { return ZTSingleInstance::SendActivate(2000); }));
    EXPECT_EQ(activations, 1);

    const struct {
        const char* bytes;
        const char* reply;
        int activations;
    } cases[] = {
        {"activate", "ok", 2},
        {"ACTIVATE", "", 2},
        {"activatex", "", 2},
        {"activ", "", 2},
        {"", "", 2},
        {"activate\n", "", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(WhilePumping([&] { return RawRequest(c.bytes); }), c.reply);
        EXPECT_EQ(activations, c.activations);
    }
}

TEST(SingleInstance, ANewOwnerReplacesTheSocketOfAGoneOne)
{
    {
        ZTSingleInstance owner;
        ASSERT_EQ(owner.Acquire(), ZTSingleInstance::Result::Owner);
        ASSERT_TRUE(owner.Listen([] {}));
    }
    EXPECT_FALSE(ZTSingleInstance::SendActivate(200)); // gone with its owner
    ZTSingleInstance owner;
    ASSERT_EQ(owner.Acquire(), ZTSingleInstance::Result::Owner);
    int activations = 0;
    ASSERT_TRUE(owner.Listen([&] { ++activations; }));
    EXPECT_TRUE(WhilePumping([] { return ZTSingleInstance::SendActivate(2000); }));
    EXPECT_EQ(activations, 1);
}

} // namespace
