/*
 * Asks NetworkManager over D-Bus for one property and turns the answer into yes or no. `isMetered`
 * rests on `meteredValue`, which opens a connection, makes one blocking call bounded by
 * `options_.timeout` and releases all it took before returning. A failure at either step ends as
 * an empty value, which `isMetered` reads as not metered.
 */
#include "platform/net/metered_network.h"

#include <gio/gio.h>

namespace zelto {

namespace {

constexpr const char* kNetworkManagerName = "org.freedesktop.NetworkManager";
constexpr const char* kNetworkManagerPath = "/org/freedesktop/NetworkManager";

GDBusConnection* meteredBusConnection(const std::string& address) {
  GError* error = nullptr;
  GDBusConnection* bus = nullptr;
  if (address.empty()) {
    bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
  } else {
    bus = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
  }
  // GLib hands the caller ownership of the error, so it is freed here; the caller learns of a
  // failure from the null return alone.
  if (error) g_error_free(error);
  // The shared system-bus connection would end the whole process with
  // SIGTERM should the bus close it; a closed bus only means "not metered".
  if (bus) g_dbus_connection_set_exit_on_close(bus, FALSE);
  return bus;
}

}  // namespace

std::optional<unsigned> MeteredNetwork::meteredValue() const {
  GDBusConnection* bus = meteredBusConnection(options_.busAddress);
  if (!bus) return std::nullopt;
  GError* error = nullptr;
  // NO_AUTO_START keeps the question from launching a NetworkManager that is not running; the call
  // then fails and the value stays empty.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, kNetworkManagerName, kNetworkManagerPath, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", kNetworkManagerName, "Metered"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, static_cast<int>(options_.timeout.count()), nullptr, &error);
  std::optional<unsigned> value;
  if (reply) {
    GVariant* inner = nullptr;
    g_variant_get(reply, "(v)", &inner);
    // The property arrives boxed in a variant, so its type is checked before it is read as a
    // 32-bit number.
    if (g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32)) value = g_variant_get_uint32(inner);
    g_variant_unref(inner);
    g_variant_unref(reply);
  }
  if (error) g_error_free(error);
  // A connection made for a given address belongs to this call and is closed. The system bus
  // connection is shared by the whole process, so only the reference to it is dropped.
  if (!options_.busAddress.empty()) g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
  return value;
}

bool MeteredNetwork::isMetered() const {
  const std::optional<unsigned> value = meteredValue();
  return value && (*value == 1 || *value == 3);  // NM_METERED_YES, NM_METERED_GUESS_YES
}

}  // namespace zelto
