// The standalone program around the plug-in: the framework's standalone window and plug-in
// holder, in an application of our own that behaves at the command line. Compiled into the
// standalone programs only (with JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP and _ENTRYPOINT), and
// named by the plug-in it is built with, so it serves every edition unchanged:
// - --help and --version print and exit without a window;
// - without an X display it says so and exits 1, before the framework opens one (it would
//   crash on the missing display);
// - SIGTERM and SIGINT (a session's logout, Ctrl-C) save the plug-in's state and the settings
//   as closing the window does, then quit;
// - when no audio device is open, the window says so, and what to connect, install or start
//   (and JACK's library says nothing on standard error).

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace lw
{
namespace
{
const char* programName() { return JucePlugin_Name; }

const char* settingsName()
{
   #ifdef LW_SETTINGS_NAME
    return LW_SETTINGS_NAME;
   #else
    return JucePlugin_Name;
   #endif
}

/** Whether an X display can be opened, asked of Xlib directly (loaded here, as the framework
    loads it, so the program links nothing more). */
bool displayOpens()
{
    const char* display = std::getenv ("DISPLAY");
    if (display == nullptr || *display == 0)
        return false;
    void* xlib = ::dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    if (xlib == nullptr)
        return false;
    using Open = void* (*) (const char*);
    using Close = int (*) (void*);
    auto open = reinterpret_cast<Open> (::dlsym (xlib, "XOpenDisplay"));
    auto close = reinterpret_cast<Close> (::dlsym (xlib, "XCloseDisplay"));
    bool opens = false;
    if (open != nullptr && close != nullptr)
        if (void* connection = open (display))
        {
            close (connection);
            opens = true;
        }
    ::dlclose (xlib);
    return opens;
}

void printHelp (const char* command)
{
    std::printf ("Usage: %s [--help | --version]\n\n"
                 "%s by %s: plays the audio input through the reverb to the audio output, with\n"
                 "the plug-in's own face, in a window of a desktop session. The audio devices (ALSA\n"
                 "or JACK), the input's mute, the reverb's settings and the window's place are kept\n"
                 "in ~/.config/%s.settings. Options > Audio/MIDI Settings... picks the devices.\n\n"
                 "  --version   print the version and exit\n"
                 "  --help      print this text and exit\n",
                 command, programName(), JucePlugin_Manufacturer, settingsName());
}

/** JACK's client library prints its complaints (no server running, and the like) on standard
    error whenever the devices are looked for; the window says what matters instead. The
    framework loads the library when it looks for JACK devices, and loading it here first gives
    both the same library. */
void quietenJack()
{
    void* jack = ::dlopen ("libjack.so.0", RTLD_LAZY | RTLD_LOCAL);
    if (jack == nullptr)
        return;
    using Handler = void (*) (const char*);
    using SetHandler = void (*) (Handler);
    for (const char* name : { "jack_set_error_function", "jack_set_info_function" })
        if (auto set = reinterpret_cast<SetHandler> (::dlsym (jack, name)))
            set ([] (const char*) {});
}

// The stop signals reach the message thread through a pipe its event loop watches.
int signalPipe[2] = { -1, -1 };

extern "C" void onStopSignal (int signal)
{
    const unsigned char s = (unsigned char) signal;
    [[maybe_unused]] const auto written = ::write (signalPipe[1], &s, 1);
}

/** The framework's window, with room kept above its content for the banner below: the face's
    web view is a window of its own, over anything drawn where it lies, so the banner moves the
    content down rather than lying over it. */
class StandaloneWindow final : public juce::StandaloneFilterWindow
{
public:
    using StandaloneFilterWindow::StandaloneFilterWindow;

    static constexpr int bannerHeight = 64;

    juce::BorderSize<int> getContentComponentBorder() override
    {
        auto border = StandaloneFilterWindow::getContentComponentBorder();
        border.setTop (border.getTop() + (bannerShown ? bannerHeight : 0));
        return border;
    }

    /** The area the banner takes, above the content, while it is shown. */
    juce::Rectangle<int> bannerArea()
    {
        const auto inside = StandaloneFilterWindow::getContentComponentBorder().subtractedFrom (getLocalBounds());
        return inside.withHeight (bannerHeight);
    }

    void showBanner (bool show)
    {
        if (show == bannerShown)
            return;
        bannerShown = show;
        // The content keeps its size; the window grows or shrinks by the banner.
        setSize (getWidth(), getHeight() + (show ? bannerHeight : -bannerHeight));
        resized();
    }

private:
    bool bannerShown = false;
};

/** Across the top of the window while no audio device is open: why, and what to do. */
class NoAudioBanner final : public juce::Component,
                            private juce::ChangeListener,
                            private juce::ComponentListener
{
public:
    // On the window itself, above its content (which the window replaces when the plug-in is
    // reset), as the window's own options button sits.
    NoAudioBanner (juce::StandalonePluginHolder& h, StandaloneWindow& w) : holder (h), window (w)
    {
        settings.onClick = [this] { holder.showAudioSettingsDialog(); };
        addAndMakeVisible (settings);
        holder.deviceManager.addChangeListener (this);
        window.addComponentListener (this);
        window.Component::addChildComponent (this);
        update();
    }

    ~NoAudioBanner() override
    {
        window.removeComponentListener (this);
        holder.deviceManager.removeChangeListener (this);
    }

    static constexpr juce::uint32 colour = 0xffb4452f; // one no other part of the window uses

    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colour (colour));
        g.setColour (juce::Colours::white);
        g.setFont (14.0f);
        g.drawFittedText (message, getLocalBounds().reduced (10, 4).withTrimmedRight (100),
                          juce::Justification::centredLeft, 3);
    }

    void resized() override { settings.setBounds (getWidth() - 98, (getHeight() - 26) / 2, 88, 26); }

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override { update(); }
    void componentMovedOrResized (juce::Component&, bool, bool) override { place(); }
    void componentChildrenChanged (juce::Component&) override { toFront (false); }

    void place() { setBounds (window.bannerArea()); }

    void update()
    {
        const bool none = holder.deviceManager.getCurrentAudioDevice() == nullptr;
        if (none)
        {
            int found = 0;
            for (auto* type : holder.deviceManager.getAvailableDeviceTypes())
            {
                type->scanForDevices();
                found += type->getDeviceNames (false).size();
            }
            message = found == 0
                ? "No audio device: ALSA finds no sound card and no JACK server is running. Connect a sound card "
                  "(or load its driver), or start JACK (jackd -d alsa, or qjackctl) or PipeWire's JACK "
                  "(the pipewire-jack package), then choose it in Settings."
                : "No audio device is open: the one chosen could not be opened (another program may hold it). "
                  "Choose another in Settings, or close the program that holds it.";
        }
        window.showBanner (none);
        place();
        toFront (false);
        setVisible (none);
        repaint();
    }

    juce::StandalonePluginHolder& holder;
    StandaloneWindow& window;
    juce::TextButton settings { "Settings..." };
    juce::String message;
};

class StandaloneApp final : public juce::JUCEApplication
{
public:
    StandaloneApp()
    {
        // The framework's own choice: ~/.config/<name>.settings, by the name the build gives the
        // edition's settings (its plug-in name).
        juce::PropertiesFile::Options options;
        options.applicationName = juce::CharPointer_UTF8 (settingsName());
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
        options.folderName = "~/.config";
        properties.setStorageParameters (options);
    }

    const juce::String getApplicationName() override { return juce::CharPointer_UTF8 (JucePlugin_Name); }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        quietenJack();
        window = std::make_unique<StandaloneWindow> (
            getApplicationName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
            properties.getUserSettings(), false, juce::String(), nullptr,
            juce::Array<juce::StandalonePluginHolder::PluginInOuts>());
        window->setVisible (true);
        banner = std::make_unique<NoAudioBanner> (*window->pluginHolder, *window);
        catchStopSignals();
    }

    void shutdown() override
    {
        if (signalPipe[0] >= 0)
            juce::LinuxEventLoop::unregisterFdCallback (signalPipe[0]);
        banner = nullptr;
        window = nullptr;
        properties.saveIfNeeded();
    }

    void systemRequestedQuit() override
    {
        if (window != nullptr)
            window->pluginHolder->savePluginState();
        // A dialog still open ends first; the quit comes round again after it.
        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
            juce::Timer::callAfterDelay (100, [] {
                if (auto* app = juce::JUCEApplicationBase::getInstance())
                    app->systemRequestedQuit();
            });
        else
            quit();
    }

private:
    // Installed once the framework has set its own SIGINT handler, which would quit without
    // saving the plug-in's state.
    void catchStopSignals()
    {
        if (::pipe2 (signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        juce::LinuxEventLoop::registerFdCallback (signalPipe[0], [this] (int fd) {
            unsigned char s[16];
            while (::read (fd, s, sizeof (s)) > 0)
            {
            }
            systemRequestedQuit();
        });
        struct sigaction action {};
        action.sa_handler = onStopSignal;
        sigemptyset (&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (const int s : { SIGTERM, SIGINT })
            ::sigaction (s, &action, nullptr);
    }

    juce::ApplicationProperties properties;
    std::unique_ptr<StandaloneWindow> window;
    std::unique_ptr<NoAudioBanner> banner;
};
} // namespace
} // namespace lw

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication() { return new lw::StandaloneApp(); }

int main (int argc, char* argv[])
{
    const char* command = argc > 0 ? std::strrchr (argv[0], '/') : nullptr;
    command = command != nullptr ? command + 1 : (argc > 0 ? argv[0] : "program");
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--help") == 0 || std::strcmp (argv[i], "-h") == 0)
        {
            lw::printHelp (command);
            return 0;
        }
        if (std::strcmp (argv[i], "--version") == 0)
        {
            std::printf ("%s %s (by %s)\n", JucePlugin_Name, JucePlugin_VersionString, JucePlugin_Manufacturer);
            return 0;
        }
        std::fprintf (stderr, "%s: unknown option %s\nTry %s --help\n", command, argv[i], command);
        return 2;
    }
    if (! lw::displayOpens())
    {
        std::fprintf (stderr, "%s: no display: run it in a desktop session or set DISPLAY\n", command);
        return 1;
    }
    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (argc, (const char**) argv);
}
