/*
 * Follows the accessibility registry over D-Bus and calls back once a burst of new listener kinds
 * has gone quiet. The constructor only starts a chain of asynchronous steps: it finds the bus
 * address, directly or through the session bus, then connects, subscribes and asks for the current
 * list. The set of known kinds is the shared state: the registry's reply refills it, and an
 * announcement counts as news only if it adds to it. Each start of a web process drops a pending
 * callback and asks for the list again. The asynchronous calls share one cancellable, which the
 * destructor cancels.
 */
#include "LwListenerWatch.h"

#include <cstdlib>
#include <utility>

namespace lw::webview
{

namespace
{
    constexpr const char* registryName = "org.a11y.atspi.Registry";
    constexpr const char* registryPath = "/org/a11y/atspi/registry";
    constexpr guint quietMs = 1000;
}

ListenerWatch::ListenerWatch (std::function<void()> onNewListeners)
    : callback (std::move (onNewListeners)), cancellable (g_cancellable_new())
{
    // The bus that GTK's own bridge uses: the one named in the environment, else the one the
    // session's accessibility service hands out. Without a session bus in the environment,
    // none is started for this (GLib would launch one).
    const auto named = [] (const char* variable) { const char* v = std::getenv (variable); return v != nullptr && *v != '\0'; };
    if (named ("AT_SPI_BUS_ADDRESS"))
        connectTo (std::getenv ("AT_SPI_BUS_ADDRESS"));
    else if (named ("DBUS_SESSION_BUS_ADDRESS"))
        g_bus_get (G_BUS_TYPE_SESSION, cancellable, onSessionBus, this);
}

ListenerWatch::~ListenerWatch()
{
    // A cancelled call still runs its callback later, when this object is gone. Its finish
    // function then returns null, and the callback leaves before it touches self.
    g_cancellable_cancel (cancellable);
    if (quietTimer != 0)
        g_source_remove (quietTimer);
    if (bus != nullptr)
    {
        if (subscription != 0)
            g_dbus_connection_signal_unsubscribe (bus, subscription);
        g_object_unref (bus);
    }
    g_object_unref (cancellable);
}

void ListenerWatch::webProcessStarting()
{
    // The process now starting will ask the registry itself, so news still waiting out the quiet
    // time needs no callback. The id is zeroed so that it is not removed a second time.
    if (quietTimer != 0)
        g_source_remove (std::exchange (quietTimer, 0u));
    askRegisteredEvents();
}

void ListenerWatch::onSessionBus (GObject*, GAsyncResult* result, gpointer self)
{
    GDBusConnection* session = g_bus_get_finish (result, nullptr);
    if (session == nullptr)
        return;   // cancelled, or no session bus: no screen reader either
    // NO_AUTO_START keeps the question from launching the accessibility service where none runs;
    // the call then fails and the chain ends in onAddress.
    g_dbus_connection_call (session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
                            G_VARIANT_TYPE ("(s)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, -1,
                            static_cast<ListenerWatch*> (self)->cancellable, onAddress, self);
    // The pending call holds its own reference to the connection.
    g_object_unref (session);
}

void ListenerWatch::onAddress (GObject* source, GAsyncResult* result, gpointer self)
{
    GVariant* reply = g_dbus_connection_call_finish (G_DBUS_CONNECTION (source), result, nullptr);
    if (reply == nullptr)
        return;
    // The & in the format borrows the string from reply, so the address has to be used before
    // reply is released.
    const gchar* address = nullptr;
    g_variant_get (reply, "(&s)", &address);
    if (address != nullptr && *address != '\0')
        static_cast<ListenerWatch*> (self)->connectTo (address);
    g_variant_unref (reply);
}

void ListenerWatch::connectTo (const char* address)
{
    // The second flag makes GLib say Hello to the bus, without which a message bus delivers
    // nothing to this connection.
    g_dbus_connection_new_for_address (address,
                                       static_cast<GDBusConnectionFlags> (G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT
                                                                          | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                       nullptr, cancellable, onConnected, this);
}

void ListenerWatch::onConnected (GObject*, GAsyncResult* result, gpointer data)
{
    GDBusConnection* connection = g_dbus_connection_new_for_address_finish (result, nullptr);
    if (connection == nullptr)
        return;
    auto& self = *static_cast<ListenerWatch*> (data);
    self.bus = connection;
    // Subscribed before the list is asked for, so that a listener registering in between is not
    // missed.
    self.subscription = g_dbus_connection_signal_subscribe (connection, registryName, registryName, "EventListenerRegistered",
                                                            registryPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                            onRegistered, data, nullptr);
    // A web process may have started before the bus was there, when askRegisteredEvents could do
    // nothing; this makes up for it.
    self.askRegisteredEvents();
}

void ListenerWatch::askRegisteredEvents()
{
    if (bus != nullptr)
        g_dbus_connection_call (bus, registryName, registryPath, registryName, "GetRegisteredEvents", nullptr,
                                G_VARIANT_TYPE ("(a(ss))"), G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, cancellable,
                                onRegisteredEvents, this);
}

void ListenerWatch::onRegisteredEvents (GObject* source, GAsyncResult* result, gpointer data)
{
    GVariant* reply = g_dbus_connection_call_finish (G_DBUS_CONNECTION (source), result, nullptr);
    if (reply == nullptr)
        return;
    auto& self = *static_cast<ListenerWatch*> (data);
    // Replaced, not merged: a kind whose listeners have all gone counts as new when somebody
    // registers for it again.
    self.known.clear();
    GVariantIter* events = nullptr;
    g_variant_get (reply, "(a(ss))", &events);
    const gchar* listener = nullptr;
    const gchar* event = nullptr;
    // The strings are borrowed from reply, and the set keeps copies. Two programs listening for
    // the same kind leave one entry.
    while (g_variant_iter_loop (events, "(&s&s)", &listener, &event))
        self.known.insert (event);
    g_variant_iter_free (events);
    g_variant_unref (reply);
}

void ListenerWatch::onRegistered (GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                  GVariant* parameters, gpointer data)
{
    auto& self = *static_cast<ListenerWatch*> (data);
    if (g_variant_n_children (parameters) < 2)
        return;
    GVariant* event = g_variant_get_child_value (parameters, 1);
    // insert tells whether the kind was missing, so a repeated registration neither starts the
    // timer nor prolongs it.
    if (g_variant_is_of_type (event, G_VARIANT_TYPE_STRING)
        && self.known.insert (g_variant_get_string (event, nullptr)).second)
    {
        // Each new kind starts the wait over: with new kinds at 0, 300 and 700 ms, the callback
        // comes at about 1700 ms.
        if (self.quietTimer != 0)
            g_source_remove (self.quietTimer);
        self.quietTimer = g_timeout_add (quietMs, onQuiet, data);
    }
    g_variant_unref (event);
}

gboolean ListenerWatch::onQuiet (gpointer data)
{
    auto& self = *static_cast<ListenerWatch*> (data);
    // The source ends when this returns, so its id is forgotten first; otherwise
    // webProcessStarting or the destructor would later remove an id that no longer exists.
    self.quietTimer = 0;
    self.callback();
    return G_SOURCE_REMOVE;
}

} // namespace lw::webview
