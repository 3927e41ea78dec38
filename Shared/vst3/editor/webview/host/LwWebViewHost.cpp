// lw-webview: the process that runs the editor's web view.
//
// Started by the editor with one end of a socket pair as fd 3 and the editor's pid:
//   lw-webview --fd 3 --parent <pid>
// It builds a WebKitWebView inside a GtkPlug once it is configured, answers with the plug's
// X window id (the editor embeds it), serves juce:// requests by asking the editor, hands
// the page's bridge messages to the editor and runs the editor's scripts. It ends when the
// editor asks, when the socket closes, when the editor dies or when the page's own web
// process dies: in every case the editor then shows its fallback.

#include "../LwWebViewProcess.h"
#include "../LwWebViewProtocol.h"
#include "LwBridgeScript.h"
#include "LwListenerWatch.h"

#include <atk/atk.h>
#include <gtk/gtk.h>
#include <gtk/gtkx.h>
#include <glib-unix.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{

using namespace lw::webview;

struct Host
{
    int fd = -1;
    FrameReader reader { Direction::toHost };
    GtkWidget* plug = nullptr;
    WebKitWebView* view = nullptr;
    std::map<std::uint32_t, WebKitURISchemeRequest*> requests;
    std::uint32_t nextRequestId = 1;
    std::string pageUri;     // what to show again after the page was unloaded while hidden
    bool unloaded = false;
    bool shown = true;
    bool filterReady = false;  // nothing loads before the request filter is in place
    std::string waitingUri;    // a navigation asked for before that
    std::string name;          // the plug-in's name, for assistive technology
    std::string policy;        // Content-Security-Policy sent with every page served
    AtkObject* accessible = nullptr;
    bool parked = false;       // the editor closed: say nothing until the next one configures us
    bool keepPlug = false;     // parked, until the next editor has embedded the plug
    bool webProcessStarted = false;
    bool replacingWebProcess = false;  // ended by us, for a fresh one that knows the listeners
};

// The product's own pages: the only ones the view may show and the only ones given the bridge.
constexpr std::string_view productRoot = "juce://juce.backend/";

bool isProductPage (const char* uri)
{
    return uri != nullptr && std::string_view (uri).substr (0, productRoot.size()) == productRoot;
}

Host host;

// When the steps of the current start happened (microseconds since the epoch, which the editor
// and the page can compare with their own clocks), each the first time, for the editor's
// benchmarks. Asked for with reportTimes; nothing is written anywhere.
std::vector<std::pair<std::string, long long>> startTimes;

void mark (const char* what)
{
    for (auto& [name, at] : startTimes)
        if (name == what)
            return;
    timespec now {};
    ::clock_gettime (CLOCK_REALTIME, &now);
    startTimes.emplace_back (what, static_cast<long long> (now.tv_sec) * 1000000 + now.tv_nsec / 1000);
}

std::string timesText()
{
    std::string text;
    for (auto& [name, at] : startTimes)
        text += name + " " + std::to_string (at) + "\n";
    return text;
}


[[noreturn]] void quitNow (int status)
{
    // WebKit's helper processes watch their connection to us and end on their own.
    _exit (status);
}

void send (FrameType type, std::uint32_t id, std::string_view payload)
{
    // Parked, what the old page and its scripts still have to say belongs to nobody.
    if (host.parked && type != FrameType::parked)
        return;
    if (! sendAll (host.fd, encodeFrame (type, id, payload)))
        quitNow (0);
}

// ---- juce:// requests ---------------------------------------------------------------------

void finishRequest (std::uint32_t id, int status, const std::string& mimeType, std::string body);

void onSchemeRequest (WebKitURISchemeRequest* request, gpointer)
{
    const auto id = host.nextRequestId++;
    host.requests[id] = WEBKIT_URI_SCHEME_REQUEST (g_object_ref (request));

    if (host.parked)
        return finishRequest (id, 404, "text/plain", {});

    const char* path = webkit_uri_scheme_request_get_path (request);
    mark (("request " + std::string (path != nullptr ? path : "")).c_str());
    send (FrameType::resourceRequest, id, path != nullptr && *path != 0 ? path : "/");
}

void finishRequest (std::uint32_t id, int status, const std::string& mimeType, std::string body)
{
    auto it = host.requests.find (id);
    if (it == host.requests.end())
        return;   // an answer to nothing: ignore it

    auto* request = it->second;
    host.requests.erase (it);

    const auto size = static_cast<gssize> (body.size());
    auto* bytes = g_bytes_new (body.data(), body.size());
    auto* stream = g_memory_input_stream_new_from_bytes (bytes);
    g_bytes_unref (bytes);

    auto* response = webkit_uri_scheme_response_new (stream, size);
    g_object_unref (stream);
    webkit_uri_scheme_response_set_status (response, static_cast<guint> (status),
                                           status == 200 ? "OK" : "Not Found");
    // The type must be set here: given only as a header, WebKit ignores it and refuses to
    // show the page.
    webkit_uri_scheme_response_set_content_type (response, mimeType.c_str());
    if (mimeType == "text/html" && ! host.policy.empty())
    {
        auto* headers = soup_message_headers_new (SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_append (headers, "Content-Security-Policy", host.policy.c_str());
        webkit_uri_scheme_response_set_http_headers (response, headers);   // takes them
    }
    webkit_uri_scheme_request_finish_with_response (request, response);
    g_object_unref (response);
    g_object_unref (request);
}

// Every request still waiting for the editor is answered "not found": its page is going.
void endPendingRequests()
{
    for (auto& [id, request] : std::map<std::uint32_t, WebKitURISchemeRequest*> (host.requests))
        finishRequest (id, 404, "text/plain", {});
}

// ---- page bridge and scripts --------------------------------------------------------------

void onScriptMessage (WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer)
{
    if (host.view == nullptr || ! isProductPage (webkit_web_view_get_uri (host.view)))
        return;

    auto* value = webkit_javascript_result_get_js_value (result);
    if (! jsc_value_is_string (value))
        return;

    char* text = jsc_value_to_string (value);
    std::string message (text != nullptr ? text : "");
    g_free (text);

    if (message.size() <= maxPayloadSize)
        send (FrameType::pageMessage, 0, message);
}

void onEvaluated (GObject* source, GAsyncResult* result, gpointer data)
{
    const auto id = GPOINTER_TO_UINT (data);
    GError* error = nullptr;
    auto* value = webkit_web_view_evaluate_javascript_finish (WEBKIT_WEB_VIEW (source), result, &error);

    std::string ok = "0", text;
    if (value != nullptr)
    {
        ok = "1";
        if (! jsc_value_is_undefined (value))
        {
            char* json = jsc_value_to_json (value, 0);
            text = json != nullptr ? json : "null";
            g_free (json);
        }
        g_object_unref (value);
    }
    else
    {
        text = error != nullptr ? error->message : "evaluation failed";
    }

    if (error != nullptr)
        g_error_free (error);

    if (text.size() > maxPayloadSize - 64)
        ok = "0", text = "result too large";

    send (FrameType::evaluationResult, id, packFields ({ ok, text }));
}

void evaluate (std::uint32_t id, const std::string& script)
{
    if (host.view == nullptr)
    {
        if (id != 0)
            send (FrameType::evaluationResult, id, packFields ({ "0", "no page" }));
        return;
    }

    webkit_web_view_evaluate_javascript (host.view, script.c_str(), static_cast<gssize> (script.size()),
                                         nullptr, nullptr, nullptr,
                                         id != 0 ? onEvaluated : nullptr, GUINT_TO_POINTER (id));
}


// ---- nothing leaves the process ----------------------------------------------------------

// Every request but the product's own files is blocked inside WebKit before it is made: any
// scheme, fetch, WebSocket, beacon, prefetch, media. The blank page is the view's own (shown
// while the page is unloaded).
constexpr const char* requestRules = R"json([
  { "trigger": { "url-filter": ".*" }, "action": { "type": "block" } },
  { "trigger": { "url-filter": "^juce://juce\\.backend/" }, "action": { "type": "ignore-previous-rules" } },
  { "trigger": { "url-filter": "^about:blank$" }, "action": { "type": "ignore-previous-rules" } },
  { "trigger": { "url-filter": "^data:image/" }, "action": { "type": "ignore-previous-rules" } }
])json";

constexpr const char* rulesId = "lw-product-only-1";

void loadNow (const std::string& uri);

void filterInPlace()
{
    mark ("filter in place");
    host.filterReady = true;
    if (! host.waitingUri.empty())
    {
        const auto uri = std::exchange (host.waitingUri, {});
        loadNow (uri);
    }
}

void onFilterStored (GObject* source, GAsyncResult* result, gpointer)
{
    GError* error = nullptr;
    auto* filter = webkit_user_content_filter_store_save_finish (WEBKIT_USER_CONTENT_FILTER_STORE (source), result, &error);
    mark ("filter compiled");
    if (filter == nullptr)
    {
        // Without the filter the page would reach the network: show nothing instead.
        if (error != nullptr)
            g_error_free (error);
        quitNow (3);
    }
    webkit_user_content_manager_add_filter (webkit_web_view_get_user_content_manager (host.view), filter);
    webkit_user_content_filter_unref (filter);
    filterInPlace();
}

void onFilterLoaded (GObject* source, GAsyncResult* result, gpointer)
{
    auto* store = WEBKIT_USER_CONTENT_FILTER_STORE (source);
    GError* error = nullptr;
    auto* filter = webkit_user_content_filter_store_load_finish (store, result, &error);
    if (error != nullptr)
        g_error_free (error);

    if (filter == nullptr)
    {
        // Not compiled yet (first start, or a WebKit that changed its format): compile it once.
        auto* rules = g_bytes_new_static (requestRules, std::strlen (requestRules));
        webkit_user_content_filter_store_save (store, rulesId, rules, nullptr, onFilterStored, nullptr);
        g_bytes_unref (rules);
        return;
    }
    webkit_user_content_manager_add_filter (webkit_web_view_get_user_content_manager (host.view), filter);
    webkit_user_content_filter_unref (filter);
    filterInPlace();
}

void startRequestFilter (const std::string& folder)
{
    const auto base = folder.empty() ? std::string (g_get_tmp_dir()) + "/lw-webview-" + std::to_string (::getuid())
                                     : folder;
    const auto path = base + "/request-filter";
    auto* store = webkit_user_content_filter_store_new (path.c_str());
    webkit_user_content_filter_store_load (store, rulesId, nullptr, onFilterLoaded, nullptr);
    g_object_unref (store);   // the pending call keeps it alive
}

// Camera, microphone, location, notifications, pointer lock...: never.
gboolean onPermissionRequest (WebKitWebView*, WebKitPermissionRequest* request, gpointer)
{
    webkit_permission_request_deny (request);
    return TRUE;
}

// ---- tooltips ------------------------------------------------------------------------------

// The pages' title attributes name controls for assistive technology; the face draws its own
// tooltips, so GTK's would show the same text twice, in another look.
gboolean onQueryTooltip (GtkWidget* widget, gint, gint, gboolean, GtkTooltip*, gpointer)
{
    g_signal_stop_emission_by_name (widget, "query-tooltip");
    return FALSE;
}

// ---- assistive technology --------------------------------------------------------------------

// GTK leaves an embedded plug out of the application's windows (its embedder is meant to
// show it), and the editor's side has no accessibility to show it in. So the application
// lists the plug as its window, named after the plug-in, and the page's tree is reachable.
gint (*rootChildCount) (AtkObject*) = nullptr;
AtkObject* (*rootChild) (AtkObject*, gint) = nullptr;
const gchar* (*rootName) (AtkObject*) = nullptr;

gint countRootChildren (AtkObject* root)
{
    return rootChildCount (root) + (host.accessible != nullptr ? 1 : 0);
}

AtkObject* refRootChild (AtkObject* root, gint i)
{
    const auto own = rootChildCount (root);
    if (i < own)
        return rootChild (root, i);
    if (i == own && host.accessible != nullptr)
        return ATK_OBJECT (g_object_ref (host.accessible));
    return nullptr;
}

const gchar* nameRoot (AtkObject* root)
{
    return host.name.empty() ? rootName (root) : host.name.c_str();
}

// A screen reader speaks for the active window only. The plug is never activated the way a
// top-level window is; it counts as active while it holds the keyboard (the user is in the
// face), which is when what happens in it is worth saying.
AtkStateSet* (*windowStates) (AtkObject*) = nullptr;

AtkStateSet* refWindowStates (AtkObject* object)
{
    auto* states = windowStates (object);
    if (object == host.accessible && host.plug != nullptr && gtk_window_has_toplevel_focus (GTK_WINDOW (host.plug)))
        atk_state_set_add_state (states, ATK_STATE_ACTIVE);
    return states;
}

void onPlugFocus (GObject*, GParamSpec*, gpointer)
{
    if (host.accessible == nullptr)
        return;
    const bool active = gtk_window_has_toplevel_focus (GTK_WINDOW (host.plug));
    atk_object_notify_state_change (host.accessible, ATK_STATE_ACTIVE, active);
    g_signal_emit_by_name (host.accessible, active ? "activate" : "deactivate");
}

void exposeAccessibleWindow()
{
    auto* root = atk_get_root();
    if (root == nullptr || host.plug == nullptr)
        return;

    if (rootChildCount == nullptr)
    {
        auto* cls = ATK_OBJECT_GET_CLASS (root);
        rootChildCount = cls->get_n_children;
        rootChild = cls->ref_child;
        rootName = cls->get_name;
        cls->get_n_children = countRootChildren;
        cls->ref_child = refRootChild;
        cls->get_name = nameRoot;
    }

    auto* window = gtk_widget_get_accessible (host.plug);
    if (window == nullptr)
        return;
    host.accessible = ATK_OBJECT (g_object_ref (window));
    if (windowStates == nullptr)
    {
        auto* cls = ATK_OBJECT_GET_CLASS (window);
        windowStates = cls->ref_state_set;
        cls->ref_state_set = refWindowStates;
    }
    g_signal_connect (host.plug, "notify::has-toplevel-focus", G_CALLBACK (onPlugFocus), nullptr);
    atk_object_set_parent (window, root);
    atk_object_set_role (window, ATK_ROLE_FRAME);
    if (! host.name.empty())
        atk_object_set_name (window, host.name.c_str());
    g_signal_emit_by_name (root, "children-changed::add", countRootChildren (root) - 1, window);
}

// ---- the keyboard ----------------------------------------------------------------------------

// The page let go of the keyboard: the editor gives it back to the host's window. Only while
// the plug has it, so that a wheel turned over an inactive window takes nobody's focus.
void onFocusMessage (WebKitUserContentManager*, WebKitJavascriptResult*, gpointer)
{
    if (host.plug != nullptr && gtk_window_has_toplevel_focus (GTK_WINDOW (host.plug)))
        send (FrameType::releaseKeyboard, 0, {});
}

// ---- building the view --------------------------------------------------------------------

void onLoadChanged (WebKitWebView* view, WebKitLoadEvent event, gpointer)
{
    if (! isProductPage (webkit_web_view_get_uri (view)))
        return;
    if (event == WEBKIT_LOAD_STARTED)        mark ("load started");
    else if (event == WEBKIT_LOAD_COMMITTED) mark ("committed");
    else if (event == WEBKIT_LOAD_FINISHED)  mark ("finished");
}

// Watches for screen readers started after the web process (see LwListenerWatch.h); made only
// when the web process runs in the sandbox, which keeps the registry's news from it.
std::unique_ptr<ListenerWatch> listenerWatch;

void onWebProcessStarting (WebKitWebContext*, gpointer)
{
    mark ("web process");
    host.webProcessStarted = true;
    if (listenerWatch != nullptr)
        listenerWatch->webProcessStarting();
}

// A screen reader began to listen after the web process started, which will never hear of it:
// the web process is replaced and the page loaded again in the new one, which asks the registry
// as it starts (the editor answers the reloaded page's "ready" with the state as it is now).
// Hidden or parked, the next page load starts the new process.
void replaceWebProcess()
{
    if (host.view == nullptr || ! host.webProcessStarted || host.replacingWebProcess)
        return;
    host.replacingWebProcess = true;
    endPendingRequests();   // the new page asks again
    webkit_web_view_terminate_web_process (host.view);
}

void onWebProcessGone (WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer)
{
    if (std::exchange (host.replacingWebProcess, false) && reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API)
    {
        host.webProcessStarted = false;
        if (! host.unloaded && ! host.pageUri.empty())
            loadNow (host.pageUri);
        return;
    }
    // A page without its renderer shows nothing; let the editor show its fallback instead.
    quitNow (0);
}

// Only the product's pages are shown: a page that tries to go elsewhere (a link, location, a
// form, window.open, a file) stays where it is. The blank page is ours, while it is unloaded.
gboolean onDecidePolicy (WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer)
{
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
    {
        auto* action = webkit_navigation_policy_decision_get_navigation_action (WEBKIT_NAVIGATION_POLICY_DECISION (decision));
        const char* uri = webkit_uri_request_get_uri (webkit_navigation_action_get_request (action));

        if (isProductPage (uri) || (host.unloaded && uri != nullptr && std::strcmp (uri, "about:blank") == 0))
            webkit_policy_decision_use (decision);
        else
            webkit_policy_decision_ignore (decision);
        return TRUE;
    }

    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    {
        webkit_policy_decision_ignore (decision);
        return TRUE;
    }

    return FALSE;   // responses: WebKit's own choice (show what it can, download nothing)
}

// A plug-in shows no browser menu (Back, Reload...): the page may show its own.
gboolean onContextMenu (WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer)
{
    return TRUE;
}

// A new window is never made, whatever asks for one.
GtkWidget* onCreate (WebKitWebView*, WebKitNavigationAction*, gpointer)
{
    return nullptr;
}

// WebKit's sandbox needs bubblewrap working here (user namespaces, no seccomp refusal): try it
// once, so that where it cannot run the page still shows instead of its process failing.
bool sandboxWorks()
{
    for (const char* bwrap : { "/usr/bin/bwrap", "/usr/local/bin/bwrap", "/bin/bwrap" })
    {
        if (::access (bwrap, X_OK) != 0)
            continue;

        const auto pid = spawnChild ({ bwrap, "--ro-bind", "/", "/", "--unshare-all", "/bin/true" });
        if (! pid.has_value())
            return false;

        int status = 0;
        while (::waitpid (*pid, &status, 0) < 0 && errno == EINTR) {}
        return WIFEXITED (status) && WEXITSTATUS (status) == 0;
    }
    return false;
}

// Hidden, the view is unmapped: WebKit then marks the page hidden, its animation frames stop
// and nothing is composited. Shown again, it draws at once with the values it has been sent.
void setShown (bool shown)
{
    host.shown = shown;
    if (host.view == nullptr)
        return;

    if (shown)
        gtk_widget_show (GTK_WIDGET (host.view));
    else
        gtk_widget_hide (GTK_WIDGET (host.view));
}

// The editor's side takes the plug out by moving it to the root window, for which GTK asks
// the plug to close. Parked, it stays for the next editor, until that one has embedded it:
// the old editor's taking it out may reach us after the next editor's configuration.
gboolean onPlugDelete (GtkWidget*, GdkEvent*, gpointer)
{
    return host.keepPlug ? TRUE : FALSE;
}

void onEmbedded (GtkPlug* plug, gpointer)
{
    mark ("embedded");
    host.keepPlug = false;
    gtk_widget_show (GTK_WIDGET (plug));
}

void sendReady()
{
    mark ("ready");
    send (FrameType::ready, 0, std::to_string (static_cast<unsigned long> (gtk_plug_get_id (GTK_PLUG (host.plug)))));
}

// The next editor takes the parked process: the same view, context and filter (the editor
// hands a parked process only to an editor configured the same way), a new page to come.
void configureAgain (const std::vector<std::string>& fields)
{
    startTimes.clear();
    mark ("configured");
    host.parked = false;
    host.unloaded = false;
    if (const double scale = std::strtod (fields[4].c_str(), nullptr); scale > 0.1 && scale < 10.0)
        webkit_web_view_set_zoom_level (host.view, scale);
    setShown (true);
    sendReady();
}

// The editor closed and leaves us for the next one: the page goes, nothing is shown or said.
void park()
{
    host.parked = true;
    host.keepPlug = true;
    host.pageUri.clear();
    endPendingRequests();
    host.unloaded = true;
    loadNow ("about:blank");
    setShown (false);
    send (FrameType::parked, 0, {});
}

void configure (const std::vector<std::string>& fields)
{
    if (host.view != nullptr && host.parked && fields.size() >= 5)
        return configureAgain (fields);
    if (host.view != nullptr || fields.size() < 5)
        quitNow (2);
    mark ("configured");

    const auto& folder = fields[0];
    const auto& background = fields[1];
    const bool nativeIntegration = fields[2] == "1";
    const auto& initialisationData = fields[3];
    const double scale = std::strtod (fields[4].c_str(), nullptr);
    if (fields.size() > 5)
        host.name = fields[5];
    if (fields.size() > 6)
        host.policy = fields[6];

    WebKitWebsiteDataManager* data =
        folder.empty() ? webkit_website_data_manager_new_ephemeral()
                       : webkit_website_data_manager_new ("base-data-directory", folder.c_str(),
                                                          "base-cache-directory", folder.c_str(),
                                                          nullptr);
    // No route out even for what might slip past the filter: every connection would go to a
    // proxy on a port of this machine where nothing listens, and the proxy, not us, would
    // look the names up.
    auto* nowhere = webkit_network_proxy_settings_new ("http://127.0.0.1:9", nullptr);
    webkit_website_data_manager_set_network_proxy_settings (data, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, nowhere);
    webkit_network_proxy_settings_free (nowhere);
    webkit_website_data_manager_set_itp_enabled (data, FALSE);

    auto* context = webkit_web_context_new_with_website_data_manager (data);
    g_object_unref (data);
    webkit_web_context_set_cache_model (context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    mark ("context made");

    // Must be chosen before the context starts its first web process.
    const bool sandboxed = sandboxWorks();
    webkit_web_context_set_sandbox_enabled (context, sandboxed);
    mark ("sandbox probed");
    if (sandboxed)
        listenerWatch = std::make_unique<ListenerWatch> (replaceWebProcess);
    webkit_web_context_register_uri_scheme (context, "juce", onSchemeRequest, nullptr, nullptr);
    g_signal_connect (context, "initialize-web-extensions", G_CALLBACK (onWebProcessStarting), nullptr);
    webkit_security_manager_register_uri_scheme_as_secure (webkit_web_context_get_security_manager (context), "juce");

    auto* content = webkit_user_content_manager_new();
    if (nativeIntegration)
    {
        const auto source = std::string (bridgeScriptHead) + " (" + initialisationData + ");";
        auto* script = webkit_user_script_new (source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                               nullptr, nullptr);
        webkit_user_content_manager_add_script (content, script);
        webkit_user_script_unref (script);

        g_signal_connect (content, "script-message-received::__JUCE__", G_CALLBACK (onScriptMessage), nullptr);
        webkit_user_content_manager_register_script_message_handler (content, "__JUCE__");
    }

    auto* focus = webkit_user_script_new (focusScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script (content, focus);
    webkit_user_script_unref (focus);
    g_signal_connect (content, "script-message-received::__lwFocus__", G_CALLBACK (onFocusMessage), nullptr);
    webkit_user_content_manager_register_script_message_handler (content, "__lwFocus__");

    host.view = WEBKIT_WEB_VIEW (g_object_new (WEBKIT_TYPE_WEB_VIEW,
                                               "web-context", context,
                                               "user-content-manager", content,
                                               nullptr));
    g_object_unref (context);
    g_object_unref (content);
    mark ("view made");

    auto* settings = webkit_web_view_get_settings (host.view);
    webkit_settings_set_hardware_acceleration_policy (settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    // A shipped plug-in: no inspector, nothing written to the terminal, no windows opened by
    // script, no history gestures, no reach from file pages.
    webkit_settings_set_enable_developer_extras (settings, FALSE);
    webkit_settings_set_enable_write_console_messages_to_stdout (settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically (settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures (settings, FALSE);
    webkit_settings_set_allow_file_access_from_file_urls (settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls (settings, FALSE);
    // Nothing of the network, not even a name looked up ahead.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    webkit_settings_set_enable_dns_prefetching (settings, FALSE);
    webkit_settings_set_enable_hyperlink_auditing (settings, FALSE);
    G_GNUC_END_IGNORE_DEPRECATIONS
    webkit_settings_set_enable_media_stream (settings, FALSE);
    webkit_settings_set_enable_webrtc (settings, FALSE);

    GdkRGBA colour {};
    if (! gdk_rgba_parse (&colour, background.c_str()))
        colour = { 1.0, 1.0, 1.0, 1.0 };
    colour.alpha = 1.0;   // a transparent view renders black
    webkit_web_view_set_background_color (host.view, &colour);

    if (scale > 0.1 && scale < 10.0)
        webkit_web_view_set_zoom_level (host.view, scale);

    g_signal_connect (host.view, "web-process-terminated", G_CALLBACK (onWebProcessGone), nullptr);
    g_signal_connect (host.view, "load-changed", G_CALLBACK (onLoadChanged), nullptr);
    g_signal_connect (host.view, "decide-policy", G_CALLBACK (onDecidePolicy), nullptr);
    g_signal_connect (host.view, "context-menu", G_CALLBACK (onContextMenu), nullptr);
    g_signal_connect (host.view, "create", G_CALLBACK (onCreate), nullptr);
    g_signal_connect (host.view, "permission-request", G_CALLBACK (onPermissionRequest), nullptr);
    g_signal_connect (host.view, "query-tooltip", G_CALLBACK (onQueryTooltip), nullptr);
    startRequestFilter (folder);

    // Realised but not shown: shown now, the plug would be mapped as a window of its own on
    // the desktop (and picked up by the window manager) until the editor embeds it.
    host.plug = gtk_plug_new (0);
    gtk_container_add (GTK_CONTAINER (host.plug), GTK_WIDGET (host.view));
    if (host.shown)
        gtk_widget_show (GTK_WIDGET (host.view));
    gtk_widget_realize (host.plug);
    g_signal_connect (host.plug, "embedded", G_CALLBACK (onEmbedded), nullptr);
    g_signal_connect (host.plug, "delete-event", G_CALLBACK (onPlugDelete), nullptr);
    exposeAccessibleWindow();

    sendReady();
}

void loadNow (const std::string& uri)
{
    if (! host.filterReady)
        host.waitingUri = uri;
    else if (host.view != nullptr)
    {
        if (isProductPage (uri.c_str()))
            mark ("load");
        webkit_web_view_load_uri (host.view, uri.c_str());
    }
}

void navigate (const std::string& uri)
{
    host.pageUri = uri;
    if (host.view != nullptr && ! host.unloaded)
        loadNow (uri);
}

void setHidden (bool hidden)
{
    if (host.view == nullptr || hidden == host.unloaded)
        return;

    host.unloaded = hidden;
    if (hidden)
        loadNow ("about:blank");
    else if (! host.pageUri.empty())
        loadNow (host.pageUri);
}

// ---- the editor's messages ----------------------------------------------------------------

void handle (const Frame& frame)
{
    switch (frame.type)
    {
        case FrameType::configure:
            if (auto fields = unpackFields (frame.payload))
                configure (*fields);
            else
                quitNow (2);
            break;

        case FrameType::navigate:      navigate (frame.payload); break;
        case FrameType::evaluate:      evaluate (frame.id, frame.payload); break;

        case FrameType::resourceReply:
            if (auto fields = unpackFields (frame.payload); fields && fields->size() == 2)
                finishRequest (frame.id, 200, (*fields)[0], std::move ((*fields)[1]));
            else
                finishRequest (frame.id, 404, "text/plain", {});
            break;

        case FrameType::resourceMissing:
            finishRequest (frame.id, 404, "text/plain", {});
            break;

        case FrameType::setScale:
            if (host.view != nullptr)
                if (const double s = std::strtod (frame.payload.c_str(), nullptr); s > 0.1 && s < 10.0)
                    webkit_web_view_set_zoom_level (host.view, s);
            break;

        case FrameType::setHidden:     setHidden (frame.payload == "1"); break;
        case FrameType::setShown:      setShown (frame.payload == "1"); break;
        case FrameType::quit:          quitNow (0);
        case FrameType::reportTimes:   send (FrameType::times, frame.id, timesText()); break;
        case FrameType::park:          if (host.view != nullptr) park(); else quitNow (0); break;

        default:                       break;
    }
}

gboolean onReadable (gint fd, GIOCondition, gpointer)
{
    char buffer[65536];

    for (;;)
    {
        const auto n = ::recv (fd, buffer, sizeof (buffer), MSG_DONTWAIT);

        if (n == 0)
            quitNow (0);   // the editor closed its end

        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return G_SOURCE_CONTINUE;
            quitNow (0);
        }

        std::vector<Frame> frames;
        if (! host.reader.feed (buffer, static_cast<std::size_t> (n), frames))
            quitNow (2);

        for (auto& frame : frames)
            handle (frame);
    }
}

} // namespace

int main (int argc, char** argv)
{
    int fd = -1;
    long parent = -1;
    int scale = 1;

    for (int i = 1; i + 1 < argc; i += 2)
    {
        if (std::strcmp (argv[i], "--fd") == 0)
            fd = std::atoi (argv[i + 1]);
        else if (std::strcmp (argv[i], "--parent") == 0)
            parent = std::atol (argv[i + 1]);
        else if (std::strcmp (argv[i], "--scale") == 0)
            scale = std::clamp (std::atoi (argv[i + 1]), 1, 8);
    }

    if (fd < 0)
        return 2;
    mark ("started");

    // End with the editor's process, and not start at all if it is already gone.
    prctl (PR_SET_PDEATHSIG, SIGTERM);
    if (parent > 0 && getppid() != static_cast<pid_t> (parent))
        return 0;

    // Embedding needs X11. The editor gives the whole device scale (GDK's, and so the page's
    // device pixel ratio) and the zoom for the rest; the desktop's own settings must not add to it.
    setenv ("GDK_BACKEND", "x11", 1);
    setenv ("GDK_SCALE", std::to_string (scale).c_str(), 1);
    setenv ("GDK_DPI_SCALE", "1", 1);
    // The view never draws with the GPU (its hardware acceleration policy is "never"), so
    // nothing here needs OpenGL: otherwise gtk_init opens GLX and WebKit's context probes EGL
    // for buffer sharing, each loading Mesa's driver and LLVM, about 60 ms before the web
    // process could start. WebKit's own processes inherit both.
    setenv ("GDK_GL", "disable", 1);
    setenv ("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 1);

    if (! gtk_init_check (&argc, &argv))
        return 1;
    mark ("gtk");

    host.fd = fd;
    g_unix_fd_add (fd, static_cast<GIOCondition> (G_IO_IN | G_IO_HUP | G_IO_ERR), onReadable, nullptr);
    gtk_main();
    return 0;
}
