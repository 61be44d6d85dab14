// Showing a file in the file manager over a private session bus: a stand-in
// file manager owns the well-known name in this process and records the
// items it is asked to show.

#include "platform/fs/WinPath.h"
#include "platform/shell/Process.h"
#include "support/Sandbox.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

// The current environment, passed unchanged to the spawned dbus-daemon.
extern char** environ;

namespace vel::shell {
namespace {

using vel::test::Sandbox;

const char* kIntrospection = "<node><interface name='org.freedesktop.FileManager1'>"
                             "<method name='ShowItems'><arg type='as' name='uris' direction='in'/>"
                             "<arg type='s' name='startup' direction='in'/></method>"
                             "</interface></node>";

// A file manager on the bus, served by a main loop of its own thread.
class StandInFileManager
{
public:
    explicit StandInFileManager(const std::string& address)
    {
        // The bus thread sets m_state once the name is owned or setup has failed; the constructor
        // waits at most 20 seconds for that, and Ready reports which.
        m_thread = std::thread([this, address] { Run(address); });
        std::unique_lock lock(m_mu);
        m_cv.wait_for(lock, std::chrono::seconds(20), [&] { return m_state != 0; });
    }
    ~StandInFileManager()
    {
        // m_loop is cleared by the thread itself when it finishes; quitting the loop lets Run
        // clean up and return so join does not block.
        if (m_loop)
            g_main_loop_quit(m_loop);
        m_thread.join();
    }
    bool Ready()
    {
        std::lock_guard lock(m_mu);
        return m_state == 1;
    }
    std::vector<std::string> Shown()
    {
        std::lock_guard lock(m_mu);
        return m_shown;
    }

private:
    void Run(const std::string& address)
    {
        // A private context made the thread default, so the connection dispatches its calls to
        // this thread's loop rather than to the test's thread.
        GMainContext* context = g_main_context_new();
        g_main_context_push_thread_default(context);
        m_loop = g_main_loop_new(context, FALSE);
        GError* err = nullptr;
        // The flags authenticate as a client and register with the bus as a message bus
        // connection, which the name request below relies on.
        GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &err);
        GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
        // Every method call gets an empty reply; only ShowItems records anything, appending each
        // URI under the mutex so Shown can read them from the test thread.
        static const GDBusInterfaceVTable vtable = {[](GDBusConnection*, const gchar*, const gchar*,
                                                       const gchar*, const gchar* method, GVariant* params,
                                                       GDBusMethodInvocation* call, gpointer self) {
                                                        auto* me = static_cast<StandInFileManager*>(self);
                                                        if (g_strcmp0(method, "ShowItems") == 0) {
                                                            GVariantIter* iter = nullptr;
                                                            const gchar* startup = nullptr;
                                                            // &s borrows the startup string from params rather
                                                            // than copying it; the array iterator is allocated
                                                            // and must be freed.
                                                            g_variant_get(params, "(as&s)", &iter, &startup);
                                                            const gchar* uri = nullptr;
                                                            std::lock_guard lock(me->m_mu);
                                                            while (g_variant_iter_next(iter, "&s", &uri))
                                                                me->m_shown.push_back(uri);
                                                            g_variant_iter_free(iter);
                                                        }
                                                        g_dbus_method_invocation_return_value(call, nullptr);
                                                    },
                                                    nullptr,
                                                    nullptr,
                                                    {}};
        // The object is exported only when the connection and the parsed interface both exist.
        bool ok = bus && info &&
                  g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1", info->interfaces[0],
                                                    &vtable, this, nullptr, &err) != 0;
        if (ok) {
            GVariant* reply = g_dbus_connection_call_sync(
                bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                g_variant_new("(su)", "org.freedesktop.FileManager1", 4u), nullptr, G_DBUS_CALL_FLAGS_NONE,
                5000, nullptr, &err);
            ok = reply != nullptr;
            if (reply)
                g_variant_unref(reply);
        }
        g_clear_error(&err);
        {
            std::lock_guard lock(m_mu);
            // State is published under the lock before notifying, so the waiting constructor sees
            // it.
            m_state = ok ? 1 : 2;
        }
        m_cv.notify_all();
        // The loop runs until the destructor quits it; on failure the thread goes straight to
        // cleanup.
        if (ok)
            g_main_loop_run(m_loop);
        if (info)
            g_dbus_node_info_unref(info);
        if (bus) {
            // Closing the connection drops the name, so later callers find no file manager on the
            // bus.
            g_dbus_connection_close_sync(bus, nullptr, nullptr);
            g_object_unref(bus);
        }
        g_main_loop_unref(m_loop);
        m_loop = nullptr;
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }

    std::thread m_thread;
    std::mutex m_mu;
    std::condition_variable m_cv;
    int m_state = 0; // 1 ready, 2 failed
    GMainLoop* m_loop = nullptr;
    std::vector<std::string> m_shown;
};

TEST(FileManagerBus, ShowsTheItemThroughTheBusWhenAFileManagerAnswers)
{
    if (access("/usr/bin/dbus-daemon", X_OK) != 0)
        GTEST_SKIP() << "no dbus-daemon";
    Sandbox box;
    std::string socket = box.Root() + "/bus", config = box.Root() + "/bus.conf";
    // A session bus config listening on a socket inside the sandbox, with EXTERNAL authentication
    // and a policy allowing every send, receive and name ownership.
    Sandbox::WriteHostFile(
        config, "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">"
                "<busconfig><type>session</type><listen>unix:path=" +
                    socket +
                    "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                    "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/>"
                    "<allow own=\"*\"/></policy></busconfig>");
    std::string configArg = "--config-file=" + config;
    char* argv[] = {const_cast<char*>("dbus-daemon"), configArg.data(), const_cast<char*>("--nofork"),
                    const_cast<char*>("--nopidfile"), nullptr};
    pid_t daemon = 0;
    ASSERT_EQ(posix_spawn(&daemon, "/usr/bin/dbus-daemon", nullptr, nullptr, argv, environ), 0);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The daemon creates its socket once it listens; the test polls for it every 5 ms for up to 20
    // seconds.
    while (!std::filesystem::exists(socket) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::string address = "unix:path=" + socket;
    // Points the shell code at the private bus.
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    // Were the bus not used, the opener would write this file.
    std::string dump = box.Root() + "/dump.bin";
    setenv("VEL_ARGDUMP", dump.c_str(), 1);
    // The fallback opener becomes the argument-dumping helper, which writes the VEL_ARGDUMP file
    // when run.
    setenv("VEL_OPEN_COMMAND", (vel::test::BinaryDir() + "/tests/platform/shell/vel_test_argdump").c_str(),
           1);
    std::string c = box.Drive('C');
    // Drive C maps to a sandbox folder; the path holds non-ASCII characters and a space to
    // exercise the conversion of such names into a URI.
    Sandbox::WriteHostFile(c + "/案件 1/a b.mp4", "v");
    {
        StandInFileManager manager(address);
        ASSERT_TRUE(manager.Ready());
        EXPECT_EQ(ShowInFileManager(u"C:\\案件 1\\a b.mp4"), 0u);
        EXPECT_EQ(manager.Shown(), std::vector<std::string>{FileUri(c + "/案件 1/a b.mp4")});
    }
    // Nobody owns the name any more: the folder is opened instead.
    EXPECT_EQ(ShowInFileManager(u"C:\\案件 1\\a b.mp4"), 0u);
    until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The opener runs as another process, so its file may appear after ShowInFileManager returns;
    // the test polls for it.
    while (!std::filesystem::exists(dump) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(std::filesystem::exists(dump));
    // Stops the daemon and reaps it, then removes the variables so later tests see the usual
    // environment.
    kill(daemon, SIGTERM);
    waitpid(daemon, nullptr, 0);
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    unsetenv("VEL_OPEN_COMMAND");
    unsetenv("VEL_ARGDUMP");
}

} // namespace
} // namespace vel::shell
