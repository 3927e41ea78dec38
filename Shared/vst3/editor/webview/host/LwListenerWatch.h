#pragma once

#include <gio/gio.h>

#include <functional>
#include <set>
#include <string>

namespace lw::webview
{

/** Tells when a program on the accessibility bus (a screen reader, mostly) starts listening for
    a kind of event that nobody listened for when the web process last started.

    WebKit's sandboxed web process asks the accessibility registry who listens only as it
    starts: the registry's later announcements do not pass the bus filter around it, and a page
    whose process believes nobody listens sends no events. A screen reader started, or
    restarted, after the face was opened would hear nothing from it. This process is not
    sandboxed and hears the announcements. They come in bursts (a screen reader registers a few
    dozen kinds at once), so the callback comes once, after a quiet second.

    Without an accessibility bus nothing happens. Everything runs on GLib's main loop. */
class ListenerWatch
{
public:
    explicit ListenerWatch (std::function<void()> onNewListeners);
    ~ListenerWatch();

    /** A web process is starting: what is listened for now is what it will know. */
    void webProcessStarting();

private:
    static void onSessionBus (GObject*, GAsyncResult*, gpointer);
    static void onAddress (GObject*, GAsyncResult*, gpointer);
    static void onConnected (GObject*, GAsyncResult*, gpointer);
    static void onRegisteredEvents (GObject*, GAsyncResult*, gpointer);
    static void onRegistered (GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*, gpointer);
    static gboolean onQuiet (gpointer);

    void connectTo (const char* address);
    void askRegisteredEvents();

    std::function<void()> callback;
    GCancellable* cancellable = nullptr;
    GDBusConnection* bus = nullptr;
    guint subscription = 0;
    guint quietTimer = 0;
    std::set<std::string> known;   // the kinds the current web process was told of
};

} // namespace lw::webview
