// UnitFollower against the driver stand-in served in-process, seen through a relay that spells
// the paths of the removals the driver announces its own way: device paths name the same
// interface whatever their case, so a removal counts by its path compared without case.
#include "avc/UnitFollower.h"

#include "avc/CAvcMixer.h"

#include <KstDeviceGen1.h>
#include <kst/driver/Server.h>
#include <kst/test/ScopedEnv.h>
#include <kst/test/TempDir.h>
#include <kst/wire.h>

#include <gtest/gtest.h>

#include "ControlTestSupport.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
// A driver socket in front of the driver's own: every frame passes through unchanged both ways,
// except that the path of each removal the driver announces is handed to `spell` first.
class RemovalRespeller
{
public:
    using Spelling = std::function<std::string (const std::string&)>;

    RemovalRespeller (std::string socketPath, std::string driverSocket, Spelling spelling)
        : path (std::move (socketPath)), upstream (std::move (driverSocket)), spell (std::move (spelling))
    {
        stopFd = ::eventfd (0, EFD_CLOEXEC);
        listenFd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr {};
        addr.sun_family = AF_UNIX;
        if (stopFd < 0 || listenFd < 0 || path.size() >= sizeof addr.sun_path)
            throw std::runtime_error ("cannot make the relay's socket");
        std::memcpy (addr.sun_path, path.c_str(), path.size() + 1);
        if (::bind (listenFd, reinterpret_cast<sockaddr*> (&addr), sizeof addr) != 0 || ::listen (listenFd, 16) != 0)
            throw std::runtime_error ("cannot listen at " + path + ": " + std::strerror (errno));
        acceptor = std::thread ([this] { acceptLoop(); });
    }

    ~RemovalRespeller()
    {
        const uint64_t one = 1;
        (void) ::write (stopFd, &one, sizeof one);
        acceptor.join();
        for (auto& t : connections)
            t.join();
        ::close (listenFd);
        ::close (stopFd);
        ::unlink (path.c_str());
    }

    // Removal frames handed on to the relay's clients so far.
    int removalsPassed() const { return removals.load(); }

private:
    void acceptLoop()
    {
        for (;;)
        {
            pollfd p[2] = { { stopFd, POLLIN, 0 }, { listenFd, POLLIN, 0 } };
            if (::poll (p, 2, -1) < 0 && errno == EINTR)
                continue;
            if (p[0].revents != 0)
                return;
            const int client = ::accept4 (listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            const int driver = kst::wire::connectDriver (upstream);
            if (driver < 0)
            {
                ::close (client);
                continue;
            }
            connections.emplace_back ([this, client, driver] { relay (client, driver); });
        }
    }

    // Passes frames between one client and its own connection to the driver until either ends.
    void relay (int client, int driver)
    {
        kst::wire::Frame f;
        for (;;)
        {
            pollfd p[3] = { { stopFd, POLLIN, 0 }, { client, POLLIN, 0 }, { driver, POLLIN, 0 } };
            if (::poll (p, 3, -1) < 0)
            {
                if (errno == EINTR)
                    continue;
                break;
            }
            if (p[0].revents != 0)
                break;
            if (p[1].revents != 0)
            {
                if (! kst::wire::readFrame (client, f)
                    || ! kst::wire::writeFrame (driver, f.h, f.payload.data(), (uint32_t) f.payload.size()))
                    break;
            }
            if (p[2].revents != 0)
            {
                if (! kst::wire::readFrame (driver, f))
                    break;
                const bool removal = f.h.type == kst::wire::kRemoval && f.payload.size() >= sizeof (GUID);
                if (removal)
                {
                    const auto* text = reinterpret_cast<const char*> (f.payload.data()) + sizeof (GUID);
                    const std::string path (text, strnlen (text, f.payload.size() - sizeof (GUID)));
                    const auto spelt = spell (path);
                    f.payload.resize (sizeof (GUID));
                    f.payload.insert (f.payload.end(), spelt.begin(), spelt.end());
                    f.payload.push_back (0);
                }
                if (! kst::wire::writeFrame (client, f.h, f.payload.data(), (uint32_t) f.payload.size()))
                    break;
                if (removal)
                    ++removals;
            }
        }
        ::close (client);
        ::close (driver);
    }

    std::string path;
    std::string upstream;
    Spelling spell;
    int stopFd = -1;
    int listenFd = -1;
    std::atomic<int> removals { 0 };
    std::list<std::thread> connections; // touched by the acceptor only, until it has ended
    std::thread acceptor;
};

std::string inCapitals (const std::string& path)
{
    std::string s = path;
    std::transform (s.begin(), s.end(), s.begin(), [] (unsigned char c) { return (char) std::toupper (c); });
    return s;
}

std::string asListed (const std::string& s) { return s; }

// Two units behind the relay, the transport on the first, a follower counting its reopenings.
class UnitFollowerTest : public ::testing::Test
{
protected:
    kst::test::TempDir folder { "kst-unit-follower" };
    std::unique_ptr<kst::driver::Server> server;
    std::unique_ptr<RemovalRespeller> relay;
    std::unique_ptr<kst::test::ScopedEnv> socketEnv;
    std::unique_ptr<UnitFollower> follower;
    int reopened = 0;

    void start (RemovalRespeller::Spelling spelling)
    {
        kst::driver::Server::Options options;
        options.units = 2;
        server = std::make_unique<kst::driver::Server> (folder.file ("driver.sock"), options);
        std::string error;
        ASSERT_TRUE (server->start (&error)) << error;
        relay = std::make_unique<RemovalRespeller> (folder.file ("relay.sock"), server->socketPath(),
                                                    std::move (spelling));
        socketEnv = std::make_unique<kst::test::ScopedEnv> ("KESTRUN_DRIVER_SOCKET", folder.file ("relay.sock"));

        ASSERT_TRUE (CAvcMixer::OpenTransport());
        ASSERT_EQ (transportPath(), units()[0].pathV1);
        follower = std::make_unique<UnitFollower> ([this] { ++reopened; });
        // Changes made before the driver serves the subscription would not reach the follower.
        ASSERT_TRUE (controltest::pumpUntil ([this] { return server->subscriberCount() == 1; }, 10000));
    }

    void SetUp() override { g_KstCtrl.Close(); }
    void TearDown() override { stop(); }

    void stop()
    {
        follower.reset();
        g_KstCtrl.Close();
        relay.reset();
        socketEnv.reset();
        if (server != nullptr)
            server->stop();
    }

    std::vector<kst::driver::UnitInfo> units() { return server->engine().units(); }

    static std::string transportPath()
    {
        const char* path = g_KstCtrl.GetDevicePath();
        return path != nullptr ? path : "(closed)";
    }
};
} // namespace

TEST_F (UnitFollowerTest, ARemovalOfTheTransportsPathInAnyCaseMovesItToTheUnitThatStays)
{
    const struct
    {
        const char* what;
        std::string (*spelling) (const std::string&);
    } cases[] = {
        { "spelt as the driver lists it", asListed },
        { "in capitals", inCapitals },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_NO_FATAL_FAILURE (start (c.spelling));
        const auto leaving = units()[0];
        const auto staying = units()[1];
        if (c.spelling != asListed)
        {
            ASSERT_NE (c.spelling (leaving.pathV1), leaving.pathV1) << "the relay spells it otherwise";
        }

        ASSERT_TRUE (server->engine().unplug (leaving.id));
        EXPECT_TRUE (controltest::pumpUntil ([this] { return reopened > 0; }, 10000))
            << "the transport still holds " << transportPath();
        EXPECT_EQ (reopened, 1);
        EXPECT_EQ (transportPath(), staying.pathV1);
        stop();
        reopened = 0;
    }
}

// The removal of another unit, in capitals too, leaves the transport where it is.
TEST_F (UnitFollowerTest, ARemovalOfAnotherUnitLeavesTheTransport)
{
    ASSERT_NO_FATAL_FAILURE (start (inCapitals));
    const auto inUse = units()[0];
    ASSERT_TRUE (server->engine().unplug (units()[1].id));

    // Both of its interfaces' removals passed on; then time for the follower to act on them.
    ASSERT_TRUE (controltest::pumpUntil ([this] { return relay->removalsPassed() == 2; }, 10000));
    controltest::pumpFor (300);
    EXPECT_EQ (reopened, 0);
    EXPECT_EQ (transportPath(), inUse.pathV1);
}
