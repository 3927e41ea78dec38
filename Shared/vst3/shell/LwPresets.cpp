/*
 * Stores presets as small XML files, one per preset, and tracks which preset an instance is on and
 * whether its settings have moved since. PresetFolder turns names into paths and reads or writes
 * the files; PresetBank joins them with the factory presets and works the parameters through its
 * access callbacks. An editor request enters at message, runs one operation and ends in finish,
 * which rescans the folder and raises the revision that report compares. The lock guards the
 * current preset, program, user list, result and revision; disk work and parameter setting happen
 * outside it. A session keeps a mark, and restore rebuilds the comparison values from it.
 */
#include "LwPresets.h"

#include "LwStateGuard.h"

#include <cmath>
#include <sys/stat.h>

namespace lw
{

namespace
{
    const juce::Identifier presetTag { "LWPRESET" }, valueTag { "VALUE" };
    const juce::Identifier pluginKey { "plugin" }, nameKey { "name" }, groupKey { "group" };
    const juce::Identifier idKey { "id" }, valueKey { "value" };

    /** Two values that a host's normalised round trip keeps apart count as different. */
    bool differs (float a, float b, const SettingInfo& row)
    {
        // The tolerance grows with the row's range but never drops below 0.0001. For a range of 0
        // to 100 it is 0.01, so 50 and 50.005 count as equal while 50 and 50.02 differ.
        return std::abs (a - b) > 1.0e-4f * std::max (1.0f, row.max - row.min);
    }

    const SettingInfo* rowFor (const std::vector<SettingInfo>& rows, const juce::String& id)
    {
        for (const auto& r : rows)
            if (r.id == id)
                return &r;
        return nullptr;
    }

    /** A file's name as the list may show it: printable, and no longer than a name may be. */
    juce::String printable (const juce::String& name)
    {
        juce::String out;
        for (auto p = name.getCharPointer(); ! p.isEmpty() && out.length() < maxPresetNameLength;)
        {
            const auto c = p.getAndAdvance();
            out += (c < 0x20 || c == 0x7f) ? (juce::juce_wchar) '?' : c;
        }
        return out;
    }
}

// Cleaning a name that is already clean gives the same name back. The rest of the code relies on
// this: it compares a name with its cleaned form to tell whether it may be used as a file name.
juce::String sanitisePresetName (const juce::String& name)
{
    juce::String out;
    bool blank = false;
    for (auto p = name.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        const bool bad = c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0) || c == 0xfeff
                         || juce::String ("/\\:*?\"<>|").containsChar (c);
        // A run of refused characters and blanks becomes one space, written only once a further
        // good character arrives. So "a / b" gives "a b", and nothing is left at either end.
        if (bad || juce::CharacterFunctions::isWhitespace (c))
        {
            blank = true;
            continue;
        }
        if (blank && out.isNotEmpty())
            out += ' ';
        blank = false;
        out += c;
    }
    // A leading dot would hide the file, and "." or ".." name no file at all.
    while (out.startsWithChar ('.') || out.startsWithChar (' '))
        out = out.substring (1);
    // The cut can fall just after a space, hence the trim; without it the shortened name would
    // change when cleaned again.
    if (out.length() > maxPresetNameLength)
        out = out.substring (0, maxPresetNameLength).trimEnd();
    return out;
}

juce::String presetToText (const FactoryPreset& preset, const juce::String& plugin)
{
    juce::XmlElement root (presetTag);
    root.setAttribute (pluginKey, plugin);
    root.setAttribute (nameKey, preset.name);
    root.setAttribute (groupKey, preset.group);
    for (const auto& v : preset.values)
    {
        auto* child = root.createNewChildElement (valueTag);
        child->setAttribute (idKey, v.id);
        child->setAttribute (valueKey, (double) v.value);
    }
    return root.toString();
}

// Gives nothing for a text that is not a preset of this plug-in. Rows decide what is accepted: ids
// they do not know are skipped, so a preset with settings that no longer exist still loads the
// rest.
std::optional<FactoryPreset> presetFromText (const juce::String& text, const juce::String& plugin,
                                             const std::vector<SettingInfo>& rows)
{
    const auto utf8 = text.toRawUTF8();
    const auto bytes = text.getNumBytesAsUTF8();
    StateLimits limits;
    limits.maxBytes = (size_t) PresetFolder::maxFileBytes;
    // Runs before the XML parser, so that a text over the size limit or refused by the state guard
    // is never parsed.
    if (! isAcceptableStateDocument (utf8, bytes, limits))
        return std::nullopt;

    const auto xml = juce::parseXML (text);
    if (xml == nullptr || ! xml->hasTagName (presetTag.toString()) || xml->getStringAttribute (pluginKey) != plugin)
        return std::nullopt;

    FactoryPreset preset;
    preset.name = xml->getStringAttribute (nameKey);
    preset.group = xml->getStringAttribute (groupKey).substring (0, maxPresetNameLength);
    for (auto* child : xml->getChildWithTagNameIterator (valueTag.toString()))
    {
        const auto* row = rowFor (rows, child->getStringAttribute (idKey));
        if (row == nullptr || ! child->hasAttribute (valueKey.toString()))
            continue;
        const auto v = child->getDoubleAttribute (valueKey);
        // One infinite or NaN value refuses the whole preset. The test has to come before the
        // limiting below, because NaN compares false with both bounds and would pass through
        // jlimit.
        if (! std::isfinite (v))
            return std::nullopt;
        bool seen = false;
        for (const auto& had : preset.values)
            seen = seen || had.id == row->id;
        // The first value for an id wins and later duplicates are dropped. A value outside the
        // row's range is pulled to its nearest end: 3.5 in a row from 0 to 1 becomes 1.
        if (! seen)
            preset.values.push_back ({ row->id, (float) juce::jlimit ((double) row->min, (double) row->max, v) });
    }
    // A preset without a single usable value counts as unreadable, so loading it cannot appear to
    // succeed while setting nothing.
    if (preset.values.empty())
        return std::nullopt;
    return preset;
}

//==============================================================================
PresetFolder::PresetFolder (juce::File folder, juce::String pluginName)
    : dir (std::move (folder)), plugin (std::move (pluginName))
{
}

juce::File PresetFolder::defaultFolder (const juce::String& maker, const juce::String& pluginName)
{
    juce::File base;
    const auto xdg = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});
    // An unset, empty or relative XDG_DATA_HOME is ignored and the usual .local/share under the
    // home folder is used.
    if (juce::File::isAbsolutePath (xdg))
        base = juce::File (xdg);
    else
        base = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".local/share");
    return base.getChildFile (maker).getChildFile (pluginName).getChildFile ("Presets");
}

// Only a name that is already clean gets a path, so a name with a slash or a leading dot cannot
// lead out of the folder. Others give an empty File, which exists nowhere and which write refuses.
juce::File PresetFolder::fileFor (const juce::String& name) const
{
    if (name.isEmpty() || sanitisePresetName (name) != name)
        return {};
    return dir.getChildFile (name + suffix);
}

std::vector<PresetFolder::Entry> PresetFolder::list (const std::vector<SettingInfo>& rows) const
{
    std::vector<Entry> out;
    if (! dir.isDirectory())
        return out;

    auto found = dir.findChildFiles (juce::File::findFiles, false, juce::String ("*") + suffix,
                                     juce::File::FollowSymlinks::no);
    found.sort();
    for (const auto& file : found)
    {
        // Unreadable entries count towards the limit as well. As the files are sorted first, the
        // ones left out are the last in that order.
        if ((int) out.size() >= maxFiles)
            break;

        Entry e;
        const auto stem = file.getFileNameWithoutExtension();
        // The shown name can differ from the real one, as control characters turn into "?" and
        // long names are cut. Such a file fails the clean-name test below and is listed without
        // being opened.
        e.name = printable (stem);

        // Only a plain file of a sane size is opened: a pipe or a device under this name would
        // block the editor or never end.
        struct stat info {};
        const bool plain = ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode)
                           && info.st_size <= maxFileBytes;
        if (plain && sanitisePresetName (stem) == stem)
        {
            juce::MemoryBlock data;
            // The size is tested again on the bytes actually read, since the file may have grown
            // after stat. The UTF-8 check has to precede toString, which interprets the bytes as
            // text.
            if (file.loadFileAsData (data) && (juce::int64) data.getSize() <= maxFileBytes
                && isValidUtf8 (static_cast<const char*> (data.getData()), data.getSize()))
            {
                if (auto preset = presetFromText (data.toString(), plugin, rows))
                {
                    e.readable = true;
                    e.preset = std::move (*preset);
                    // The file's name overrides the name stored inside, so a file copied or
                    // renamed by hand loads under the name the user sees.
                    e.preset.name = stem;
                }
            }
        }
        out.push_back (std::move (e));
    }
    return out;
}

bool PresetFolder::write (const juce::String& name, const FactoryPreset& preset) const
{
    const auto target = fileFor (name);
    if (target == juce::File() || ! dir.createDirectory())
        return false;

    // The text goes to a hidden temporary file first and replaces the target only once it is
    // complete. A failed write therefore leaves an existing preset as it was.
    juce::TemporaryFile temp (target, juce::TemporaryFile::useHiddenFile);
    if (! temp.getFile().replaceWithText (presetToText (preset, plugin) + "\n", false, false, "\n"))
        return false;
    return temp.overwriteTargetFileWithTemporary();
}

//==============================================================================
PresetBank::PresetBank (const ShellDescriptor& d, PresetFolder folder, Access a)
    : factory (d.factoryPresets), rows (d.params), groupId (d.presetGroupId), files (std::move (folder)),
      access (std::move (a))
{
    // Collects, in row order, the settings that at least one factory preset lists. Only these are
    // saved in user presets and compared for changes; moving any other control does not mark the
    // preset as changed.
    for (const auto& row : rows)
    {
        bool listed = false;
        for (const auto& p : factory)
            for (const auto& v : p.values)
                listed = listed || v.id == row.id;
        if (listed)
            ids.push_back (row.id);
    }

    // A fresh instance is the first preset: the edition makes that its defaults.
    if (! factory.empty())
    {
        current.name = factory.front().name;
        std::vector<float> base;
        for (const auto& id : ids)
        {
            // Settings the first preset does not list start from the row's default. The lookup
            // cannot fail, because ids was filled from these same rows.
            float v = rowFor (rows, id)->def;
            for (const auto& pv : factory.front().values)
                if (pv.id == id)
                    v = pv.value;
            base.push_back (v);
        }
        current.base = std::move (base);
    }
}

const char* PresetBank::errorText (Error e)
{
    switch (e)
    {
        case Error::exists:      return "exists";
        case Error::notFound:    return "not found";
        case Error::badName:     return "bad name";
        case Error::unreadable:  return "unreadable";
        case Error::writeFailed: return "write failed";
        case Error::none:        break;
    }
    return "";
}

int PresetBank::currentProgram() const
{
    const juce::ScopedLock l (lock);
    return program;
}

juce::String PresetBank::programName (int index) const
{
    return juce::isPositiveAndBelow (index, (int) factory.size()) ? factory[(size_t) index].name : juce::String();
}

// Exact, case-sensitive match; the first preset wins if two share a name, and -1 means none.
int PresetBank::factoryIndex (const juce::String& name) const
{
    for (size_t i = 0; i < factory.size(); ++i)
        if (factory[i].name == name)
            return (int) i;
    return -1;
}

// The result runs parallel to ids. The comparison values are kept in the same order, so both can
// be compared index by index.
std::vector<float> PresetBank::valuesNow() const
{
    std::vector<float> out;
    for (const auto& id : ids)
        out.push_back (access.get (id));
    return out;
}

// The caller holds the lock, as current is read here. Without comparison values the preset counts
// as changed, which is what restore relies on when it cannot find the preset again.
bool PresetBank::changedLocked() const
{
    if (! current.base)
        return true;
    const auto now = valuesNow();
    for (size_t i = 0; i < ids.size() && i < current.base->size(); ++i)
        if (differs (now[i], (*current.base)[i], *rowFor (rows, ids[i])))
            return true;
    return false;
}

// The common end of every load, from the host or the editor. Parameters come first, because the
// comparison values are read back from them afterwards.
void PresetBank::apply (const FactoryPreset& preset, bool user, bool byHost)
{
    // Parameters are set without the lock: the host may call back into the plug-in.
    access.set (preset.values, ! byHost);

    bool programMoved = false;
    {
        const juce::ScopedLock l (lock);
        current.name = preset.name;
        current.user = user;
        // What the parameters hold now, after their own rounding, is what "unchanged" means; a
        // setting the preset does not list counts at the value it has.
        current.base = valuesNow();
        // A user preset has no program number, so the program stays at the last factory one. With
        // program 2 current, loading factory preset 5 from the editor moves it to 5 and the host
        // is told after the lock is released.
        if (! user)
        {
            const auto index = factoryIndex (preset.name);
            programMoved = index != program;
            program = index;
        }
        ++revision;
    }
    // The host shows the current program: it hears of one it did not select itself.
    if (programMoved && ! byHost && access.programChanged)
        access.programChanged();
}

// The host's way in. An index outside the list is ignored, and passing byHost keeps the host from
// being notified of its own choice.
void PresetBank::selectProgram (int index)
{
    if (! juce::isPositiveAndBelow (index, (int) factory.size()))
        return;
    apply (factory[(size_t) index], false, true);
}

FactoryPreset PresetBank::presetNow (const juce::String& name) const
{
    FactoryPreset p;
    p.name = name;
    for (const auto& id : ids)
    {
        const auto v = access.get (id);
        p.values.push_back ({ id, v });
        const auto* row = rowFor (rows, id);
        // The group is the option text of the edition's group setting, when that is a choice among
        // the saved ids; otherwise it stays empty. A choice holds its index as a float, so 1.9999
        // rounds to option 2, and the index is limited to the options there are.
        if (id == groupId && row != nullptr && row->kind == SettingInfo::choice)
            p.group = row->options[juce::jlimit (0, row->options.size() - 1, (int) std::lround (v))];
    }
    return p;
}

PresetBank::Error PresetBank::load (const juce::String& name, bool user)
{
    if (! user)
    {
        const auto i = factoryIndex (name);
        if (i < 0)
            return Error::notFound;
        apply (factory[(size_t) i], false);
        return Error::none;
    }

    const auto clean = sanitisePresetName (name);
    // A name that needs cleaning is refused rather than corrected, since correcting it could load
    // a different preset from the one asked for.
    if (clean.isEmpty() || clean != name)
        return Error::badName;
    if (! files.fileFor (clean).existsAsFile())
        return Error::notFound;

    // Loading goes through the list so that the file passes the same checks as the entries shown.
    for (const auto& e : files.list (rows))
    {
        if (e.name != clean)
            continue;
        if (! e.readable)
            return Error::unreadable;
        apply (e.preset, true);
        return Error::none;
    }
    // Reached when the file exists but the list does not hold it, for example because it lies
    // beyond the file limit.
    return Error::unreadable;
}

// Unlike load, this cleans the name and goes on: "My/Pad" is saved as "My Pad".
PresetBank::Error PresetBank::save (const juce::String& name, bool overwrite)
{
    const auto clean = sanitisePresetName (name);
    if (clean.isEmpty())
        return Error::badName;
    // Factory names stay reserved even with overwrite, so a name never stands for both a factory
    // and a newly saved preset.
    if (factoryIndex (clean) >= 0)
        return Error::exists;

    const auto file = files.fileFor (clean);
    if (file.exists() && ! overwrite)
        return Error::exists;

    const auto preset = presetNow (clean);
    if (! files.write (clean, preset))
        return Error::writeFailed;

    // The saved preset becomes the current one, with the present values as its comparison base, so
    // it starts out unchanged. The revision is raised later, in finish.
    const juce::ScopedLock l (lock);
    current.name = clean;
    current.user = true;
    current.base = valuesNow();
    return Error::none;
}

PresetBank::Error PresetBank::rename (const juce::String& name, const juce::String& to, bool overwrite)
{
    const auto from = sanitisePresetName (name);
    const auto target = sanitisePresetName (to);
    if (from.isEmpty() || from != name || target.isEmpty())
        return Error::badName;
    if (factoryIndex (from) >= 0 || ! files.fileFor (from).existsAsFile())
        return Error::notFound;
    if (factoryIndex (target) >= 0)
        return Error::exists;
    // Must come before the write and delete below: with equal names they would write the file and
    // then delete that same file.
    if (target == from)
        return Error::none;

    const auto dest = files.fileFor (target);
    if (dest.exists() && ! overwrite)
        return Error::exists;

    // The file keeps its content; the name inside follows the new one. It is read through the
    // list, which opens plain files only.
    std::optional<FactoryPreset> preset;
    for (const auto& e : files.list (rows))
        if (e.name == from && e.readable)
            preset = e.preset;
    if (! preset)
        return Error::unreadable;
    preset->name = target;
    // The new file is written before the old one is deleted, so a failure in between leaves two
    // copies rather than none.
    if (! files.write (target, *preset))
        return Error::writeFailed;
    if (! files.fileFor (from).deleteFile())
        return Error::writeFailed;

    const juce::ScopedLock l (lock);
    // Only the name follows. The comparison values stay, so a preset with unsaved changes is still
    // shown as changed after the rename.
    if (current.user && current.name == from)
        current.name = target;
    return Error::none;
}

PresetBank::Error PresetBank::remove (const juce::String& name)
{
    const auto clean = sanitisePresetName (name);
    if (clean.isEmpty() || clean != name)
        return Error::badName;
    const auto file = files.fileFor (clean);
    // Factory presets have no file to delete and are answered as not found. The current preset's
    // name and comparison values are not touched when its file goes.
    if (factoryIndex (clean) >= 0 || ! file.existsAsFile())
        return Error::notFound;
    if (! file.deleteFile())
        return Error::writeFailed;
    return Error::none;
}

// The operation has already run by now, because its error is an argument. That is why the rescan
// here sees the file it wrote, renamed or deleted.
void PresetBank::finish (const juce::String& op, const juce::String& name, Error error)
{
    auto* r = new juce::DynamicObject();
    r->setProperty ("op", op);
    r->setProperty ("ok", error == Error::none);
    r->setProperty ("name", name);
    if (error != Error::none)
        r->setProperty ("error", errorText (error));

    rescan();
    const juce::ScopedLock l (lock);
    result = juce::var (r);
    // Raised for failures too, so that the next report carries the error.
    ++revision;
}

void PresetBank::rescan()
{
    // The folder is read before the lock is taken, so slow disk access does not hold up others
    // waiting for it.
    auto listed = files.list (rows);
    const juce::ScopedLock l (lock);
    users = std::move (listed);
}

void PresetBank::message (const juce::var& msg)
{
    const auto op = msg["op"].toString();
    // Names are shortened before any further work, which bounds the cost of an overlong message.
    // The room beyond the final limit leaves space for characters that cleaning removes.
    const auto name = msg["name"].toString().substring (0, 4 * maxPresetNameLength);
    // Only a real boolean counts: the text "true" or the number 1 leaves overwrite off, and a
    // missing property does too.
    const bool overwrite = msg["overwrite"].isBool() && (bool) msg["overwrite"];

    if (op == "load")
        finish (op, name, load (name, msg["user"].isBool() && (bool) msg["user"]));
    else if (op == "save")
        finish (op, sanitisePresetName (name), save (name, overwrite));
    else if (op == "rename")
        finish (op, sanitisePresetName (msg["to"].toString().substring (0, 4 * maxPresetNameLength)),
                rename (name, msg["to"].toString().substring (0, 4 * maxPresetNameLength), overwrite));
    else if (op == "delete")
        finish (op, name, remove (name));
}

// Each caller keeps its own sentRevision and gets an empty var when it is up to date. A fresh
// report rereads the folder and is sent regardless of the revision.
juce::var PresetBank::report (int& sentRevision, bool fresh)
{
    if (fresh)
        rescan();

    const juce::ScopedLock l (lock);
    // Control moves are noticed here, by comparing on each call. If caller and bank are both at
    // revision 4 and a control leaves its preset value, the flag flips, the revision becomes 5 and
    // a report goes out; further moves with the same flag send nothing.
    const bool changed = changedLocked();
    if (changed != reportedChanged)
    {
        reportedChanged = changed;
        ++revision;
        // A result goes out once, with the revision its operation made.
        result = juce::var();
    }
    if (! fresh && sentRevision == revision)
        return {};
    sentRevision = revision;

    juce::Array<juce::var> list;
    for (const auto& p : factory)
    {
        auto* e = new juce::DynamicObject();
        e->setProperty ("name", p.name);
        e->setProperty ("flavour", p.group);
        e->setProperty ("user", false);
        e->setProperty ("readable", true);
        list.add (juce::var (e));
    }
    for (const auto& u : users)
    {
        auto* e = new juce::DynamicObject();
        e->setProperty ("name", u.name);
        e->setProperty ("flavour", u.readable ? u.preset.group : juce::String());
        e->setProperty ("user", true);
        e->setProperty ("readable", u.readable);
        list.add (juce::var (e));
    }

    auto* out = new juce::DynamicObject();
    out->setProperty ("rev", revision);
    out->setProperty ("current", current.name);
    out->setProperty ("changed", changed);
    out->setProperty ("list", list);
    out->setProperty ("result", result);
    return juce::var (out);
}

// Holds no comparison values, only the flag. restore has to work those out again from the preset
// itself.
PresetBank::Mark PresetBank::mark() const
{
    const juce::ScopedLock l (lock);
    return { current.name, current.user, changedLocked() };
}

// Call it after the parameters have been restored: it sets none itself and takes their present
// values as given.
void PresetBank::restore (const Mark& restored)
{
    std::optional<std::vector<float>> base;
    // An unchanged preset matches the present values by definition, so neither the factory list
    // nor the disk is consulted.
    if (! restored.changed)
    {
        base = valuesNow();
    }
    else if (! restored.user)
    {
        const auto i = factoryIndex (restored.name);
        if (i >= 0)
        {
            std::vector<float> values;
            for (const auto& id : ids)
            {
                // A setting the preset does not list takes its present value and so does not count
                // as a change. The user branch below does the same.
                float v = access.get (id);
                for (const auto& pv : factory[(size_t) i].values)
                    if (pv.id == id)
                        v = pv.value;
                values.push_back (v);
            }
            base = std::move (values);
        }
    }
    else
    {
        for (const auto& e : files.list (rows))
        {
            if (e.name != restored.name || ! e.readable)
                continue;
            std::vector<float> values;
            for (const auto& id : ids)
            {
                float v = access.get (id);
                for (const auto& pv : e.preset.values)
                    if (pv.id == id)
                        v = pv.value;
                values.push_back (v);
            }
            base = std::move (values);
        }
    }

    // If the preset was not found or could not be read, base is still empty here. The name is then
    // kept and shown as changed.
    const juce::ScopedLock l (lock);
    current.name = restored.name;
    current.user = restored.user;
    current.base = std::move (base);
    // A factory name that is no longer in the list leaves the program number where it was.
    if (! restored.user)
        if (const auto i = factoryIndex (restored.name); i >= 0)
            program = i;
    ++revision;
}

} // namespace lw
