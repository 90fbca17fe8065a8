#include "platform/net/test_support/fake_network_manager.h"

#include <gio/gio.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <future>
#include <string>

extern char** environ;

namespace zelto::testing_support {

namespace {

constexpr const char* kFakeManagerXML =
    "<node><interface name='org.freedesktop.NetworkManager'>"
    "<property name='Metered' type='u' access='read'/>"
    "</interface></node>";

GVariant* fakeManagerProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                              GError** error, gpointer data) {
  if (g_strcmp0(name, "Metered") != 0) {
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No property %s", name);
    return nullptr;
  }
  return g_variant_new_uint32(static_cast<std::atomic<std::uint32_t>*>(data)->load());
}

const GDBusInterfaceVTable kFakeManagerVTable = {nullptr, fakeManagerProperty, nullptr, {}};

}  // namespace

PrivateBus::PrivateBus() {
  int out[2];
  if (pipe(out) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  const std::string listen = "--address=unix:dir=" + folder_.path().string();
  const char* argv[] = {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1",
                        listen.c_str(), nullptr};
  if (posix_spawnp(&pid_, "dbus-daemon", &actions, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  char c = 0;
  while (pid_ > 0 && read(out[0], &c, 1) == 1 && c != '\n') address_ += c;
  close(out[0]);
}

PrivateBus::~PrivateBus() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
}

struct FakeNetworkManager::Loop {
  GMainContext* context = g_main_context_new();
  GMainLoop* loop = g_main_loop_new(context, FALSE);
  ~Loop() {
    g_main_loop_unref(loop);
    g_main_context_unref(context);
  }
};

FakeNetworkManager::FakeNetworkManager(const std::string& busAddress, std::uint32_t metered)
    : metered_(metered), loop_(std::make_unique<Loop>()) {
  std::promise<void> ready;
  std::future<void> started = ready.get_future();
  thread_ = std::thread([this, busAddress, &ready] {
    g_main_context_push_thread_default(loop_->context);
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        busAddress.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    guint object = 0;
    if (bus) {
      GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kFakeManagerXML, nullptr);
      object = g_dbus_connection_register_object(bus, "/org/freedesktop/NetworkManager", node->interfaces[0],
                                                 &kFakeManagerVTable, &metered_, nullptr, nullptr);
      g_dbus_node_info_unref(node);
      GVariant* owned = g_dbus_connection_call_sync(
          bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
          g_variant_new("(su)", "org.freedesktop.NetworkManager", 4u), G_VARIANT_TYPE("(u)"),
          G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
      if (owned) {
        guint32 result = 0;
        g_variant_get(owned, "(u)", &result);
        serving_ = object != 0 && result == 1;  // DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER
        g_variant_unref(owned);
      }
    }
    ready.set_value();
    if (serving_) g_main_loop_run(loop_->loop);
    if (bus) {
      if (object) g_dbus_connection_unregister_object(bus, object);
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    }
    g_main_context_pop_thread_default(loop_->context);
  });
  started.wait();
}

FakeNetworkManager::~FakeNetworkManager() {
  if (serving_) {
    // Quit from inside the loop, so that a quit before the loop runs is not lost.
    g_main_context_invoke(loop_->context, [](gpointer loop) -> gboolean {
      g_main_loop_quit(static_cast<GMainLoop*>(loop));
      return G_SOURCE_REMOVE;
    }, loop_->loop);
  }
  thread_.join();
}

}  // namespace zelto::testing_support
