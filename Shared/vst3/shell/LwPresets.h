#pragma once

// Presets of an edition that ships some: the descriptor's factory presets, the user's own as
// small files in a folder of their own, which one is current and whether it has been changed
// since it was loaded. Everything here runs on the message thread (or the host's state thread)
// and never on the audio thread; the folder is read only when the list is asked for again.
//
// A preset file is a short XML document, the same for factory and user presets:
//
//   <?xml version="1.0" encoding="UTF-8"?>
//   <LWPRESET plugin="..." name="..." group="...">
//     <VALUE id="decay" value="2.2"/> ...
//   </LWPRESET>

#include "LwShellDescriptor.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>
#include <vector>

namespace lw
{

/** The longest name a user preset may have, in characters. */
constexpr int maxPresetNameLength = 64;

/** A preset name as a file may carry it: without separators, control characters and characters
    that no file system takes, blanks folded, no leading dot, at most maxPresetNameLength
    characters. Empty when nothing usable is left. */
juce::String sanitisePresetName (const juce::String& name);

/** The preset as a document of its own ("LWPRESET"), for the plug-in named `plugin`. */
juce::String presetToText (const FactoryPreset& preset, const juce::String& plugin);

/** The preset in a document, or nothing for text that is not one for this plug-in: damaged,
    too large, another plug-in's, or without one value that fits a row. Values are held to
    their rows' ranges; ids that name no row are left out. */
std::optional<FactoryPreset> presetFromText (const juce::String& text, const juce::String& plugin,
                                             const std::vector<SettingInfo>& rows);

/** The user's preset files in one folder: "<name>.preset". */
class PresetFolder
{
public:
    static constexpr int maxFiles = 512;                 ///< listed; the rest are not looked at
    static constexpr juce::int64 maxFileBytes = 64 * 1024;

    struct Entry
    {
        juce::String name;                     ///< the file's name without ".preset", made printable
        bool readable = false;
        FactoryPreset preset;                  ///< when readable
    };

    PresetFolder (juce::File folder, juce::String plugin);

    /** Every file with the suffix, in name order; anything damaged, foreign, too large, not a
        plain file or under a name the sanitiser would change is listed as unreadable. */
    std::vector<Entry> list (const std::vector<SettingInfo>& rows) const;

    /** The file for a name that sanitises to itself; an invalid file otherwise. */
    juce::File fileFor (const juce::String& name) const;

    /** Writes through a temporary file beside the target, renamed over it when complete. */
    bool write (const juce::String& name, const FactoryPreset& preset) const;

    const juce::File& folder() const noexcept { return dir; }

    /** $XDG_DATA_HOME/<maker>/<plugin>/Presets, ~/.local/share when XDG_DATA_HOME is unset or
        not an absolute path. */
    static juce::File defaultFolder (const juce::String& maker, const juce::String& plugin);

    static constexpr const char* suffix = ".preset";

private:
    juce::File dir;
    juce::String plugin;
};

/** The presets of one processor: which is current, whether it was changed, the operations the
    page asks for and the report it is sent. The processor hands it how to read and set its
    parameters. Thread-safe: one lock guards its state, never held while parameters are set. */
class PresetBank
{
public:
    struct Access
    {
        std::function<float (const juce::String& id)> get;                  ///< plain value
        /** Sets plain values: as a user would, each one reported to the host as an edit, or
            (asEdit false, for a program the host itself selected) quietly. */
        std::function<void (const std::vector<PresetValue>& values, bool asEdit)> set;
        /** The current program changed other than by the host's own selection. */
        std::function<void()> programChanged;
    };

    PresetBank (const ShellDescriptor& descriptor, PresetFolder folder, Access access);

    int numPrograms() const { return (int) factory.size(); }
    int currentProgram() const;
    juce::String programName (int index) const;

    /** Applies a factory preset (a host's program change) quietly: the host, which asked for it,
        is not handed each value as an edit. Out-of-range indices change nothing. */
    void selectProgram (int index);

    /** The page's { type: "preset", op, ... } message. */
    void message (const juce::var& msg);

    /** The report for the page, or nothing when nothing changed since the revision it has. The
        list is read again from the folder when `fresh` is set. */
    juce::var report (int& sentRevision, bool fresh);

    /** For the saved state: the current preset's name, whether it is a user preset, and whether
        it was changed since it was loaded. */
    struct Mark
    {
        juce::String name;
        bool user = false;
        bool changed = false;
    };
    Mark mark() const;

    /** After a restore: the restored mark, on the parameter values as they now stand. */
    void restore (const Mark& restored);

    /** The ids a preset sets: every id the factory presets list, in row order. */
    const std::vector<juce::String>& presetIds() const noexcept { return ids; }

    enum class Error { none, exists, notFound, badName, unreadable, writeFailed };
    static const char* errorText (Error e);

private:
    struct Current
    {
        juce::String name;
        bool user = false;
        std::optional<std::vector<float>> base; // the values as loaded, by ids; none: changed for good
    };

    void apply (const FactoryPreset& preset, bool user, bool byHost = false);
    std::vector<float> valuesNow() const;
    bool changedLocked() const;
    int factoryIndex (const juce::String& name) const;
    void finish (const juce::String& op, const juce::String& name, Error error);
    void rescan();
    FactoryPreset presetNow (const juce::String& name) const;

    Error load (const juce::String& name, bool user);
    Error save (const juce::String& name, bool overwrite);
    Error rename (const juce::String& name, const juce::String& to, bool overwrite);
    Error remove (const juce::String& name);

    const std::vector<FactoryPreset> factory;
    const std::vector<SettingInfo> rows;
    const juce::String groupId;
    std::vector<juce::String> ids;
    PresetFolder files;
    Access access;

    juce::CriticalSection lock;
    Current current;
    int program = 0;
    int revision = 1;
    bool reportedChanged = false;
    std::vector<PresetFolder::Entry> users;
    juce::var result;
};

} // namespace lw
