// The editor of the built bundle in a real WebKitGTK view, hosted through JUCE's VST3 hosting as
// a DAW would. The view runs in a child process that the plug-in starts, so these tests reach the
// page through its test driver (see PageChannel.h) and the plug-in through the host's side only.
// They need an X display (scripts/with-display.sh), `npm ci` in web/, and port 5173.

#include "../host/HostedBundle.h"
#include "DevServer.h"
#include "EditorHostProcess.h"
#include "EditorWindow.h"
#include "PageChannel.h"
#include "RealInput.h"
#include "Screenshot.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <signal.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// Bounds on hangs, not expectations: a cold WebKit start on a loaded machine takes seconds.
constexpr int devServerTimeoutMs = 60000;
constexpr int pageLoadTimeoutMs = 60000;
constexpr int hostTimeoutMs = 20000;

juce::File getWebDir()
{
    return juce::File (KORVANE_WEB_DIR);
}

//==============================================================================
// HOME and the XDG base folders pointed into a fresh empty folder while this lives, so that what
// the editor's web view (whose helper inherits them) writes there can be seen, and the home of
// the machine running the tests stays untouched. Other threads may read the variables while they
// change: replacing a value leaves the environment's array where it is, adding or removing one
// may move it, so the first of these is made before the run starts its threads and goes after.
class ScopedHome
{
public:
    ScopedHome()
    {
        folder.createDirectory();

        for (const auto& [name, path] : variables)
        {
            const auto* value = getenv (name);
            previous.emplace_back (name, value != nullptr ? std::optional<std::string> (value) : std::nullopt);
            setenv (name, folder.getChildFile (path).getFullPathName().toRawUTF8(), 1);
        }
    }

    ~ScopedHome()
    {
        for (const auto& [name, value] : previous)
        {
            if (value.has_value())
                setenv (name, value->c_str(), 1);
            else
                unsetenv (name);
        }

        folder.deleteRecursively();
    }

    const juce::File& getFolder() const noexcept
    {
        return folder;
    }

    // What the folder holds, as paths relative to it, apart from the caches that every GTK or
    // OpenGL program shares in a home: bounded in size and not new for each program.
    juce::StringArray findUnsharedEntries() const
    {
        const juce::StringArray sharedCaches { ".cache/dconf", ".cache/mesa_shader_cache" };
        juce::StringArray found;

        for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories))
        {
            const auto path = entry.getFile().getRelativePathFrom (folder);
            const auto isShared =
                path == ".cache" ||
                std::any_of (sharedCaches.begin(), sharedCaches.end(),
                             [&] (const auto& cache) { return path == cache || path.startsWith (cache + "/"); });

            if (! isShared)
                found.add (path);
        }

        found.sort (false);
        return found;
    }

private:
    static constexpr std::pair<const char*, const char*> variables[] { { "HOME", "." },
                                                                       { "XDG_DATA_HOME", ".local/share" },
                                                                       { "XDG_CACHE_HOME", ".cache" },
                                                                       { "XDG_CONFIG_HOME", ".config" } };

    const juce::File folder =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("korvane-home", {}, false);
    std::vector<std::pair<const char*, std::optional<std::string>>> previous;

    JUCE_DECLARE_NON_COPYABLE (ScopedHome)
};

//==============================================================================
// One dev server and one channel for the whole run: the page of every editor comes from there.
class EditorTestEnvironment final : public testing::Environment
{
public:
    EditorTestEnvironment() = default;

    void SetUp() override
    {
        ASSERT_TRUE (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty())
            << "the editor tests open windows: run them under scripts/with-display.sh";

        // Before anything starts a thread or a process: every editor's web view, the dev server
        // and the killed hosts keep what they write in the user's home here instead.
        home = std::make_unique<ScopedHome>();

        channel = std::make_unique<PageChannel>();
        ASSERT_TRUE (channel->isListening()) << "could not listen on a loopback port";

        const auto error = startDevServer();
        ASSERT_TRUE (error.isEmpty()) << error;
    }

    // Starts the dev server unless it runs; returns what went wrong, or nothing. Every test
    // calls this first, so that one that stopped the server cannot leave the next without it.
    juce::String startDevServer()
    {
        if (devServer != nullptr)
            return {};

        auto server = std::make_unique<DevServer>();
        const auto error = server->start (getWebDir(), channel->getPort(), devServerTimeoutMs);

        if (error.isEmpty())
            devServer = std::move (server);

        return error;
    }

    void stopDevServer()
    {
        devServer.reset();
    }

    void TearDown() override
    {
        devServer.reset();
        channel.reset();
        home.reset();
    }

    PageChannel& getChannel()
    {
        return *channel;
    }

private:
    std::unique_ptr<ScopedHome> home;
    std::unique_ptr<PageChannel> channel;
    std::unique_ptr<DevServer> devServer;

    // No leak detector: googletest deletes its environments during static destruction, when
    // JUCE's leak counters may already be gone.
    JUCE_DECLARE_NON_COPYABLE (EditorTestEnvironment)
};

auto* const environment =
    static_cast<EditorTestEnvironment*> (testing::AddGlobalTestEnvironment (new EditorTestEnvironment));

//==============================================================================
// What the host hears about one parameter. The plug-in's edits may come from its own message
// thread, so everything is kept under a lock.
class ParameterRecorder final : private juce::AudioProcessorParameter::Listener
{
public:
    explicit ParameterRecorder (juce::AudioProcessorParameter& parameterToWatch)
        : parameter (parameterToWatch)
    {
        parameter.addListener (this);
    }

    ~ParameterRecorder() override
    {
        parameter.removeListener (this);
    }

    // "begin", "value" and "end", with repeats of the same kind merged.
    juce::StringArray getEvents() const
    {
        const juce::ScopedLock sl (lock);
        return events;
    }

    bool hasEnded() const
    {
        return getEvents().contains ("end");
    }

    // How many gestures the host has been told of as beginning, or as ending.
    int getNumGestures (bool beginning) const
    {
        const juce::ScopedLock sl (lock);
        return beginning ? numBegins : numEnds;
    }

private:
    void add (const juce::String& kind)
    {
        const juce::ScopedLock sl (lock);

        if (events.isEmpty() || events[events.size() - 1] != kind)
            events.add (kind);
    }

    void parameterValueChanged (int, float) override
    {
        add ("value");
    }

    void parameterGestureChanged (int, bool gestureIsStarting) override
    {
        add (gestureIsStarting ? "begin" : "end");

        const juce::ScopedLock sl (lock);
        ++(gestureIsStarting ? numBegins : numEnds);
    }

    juce::AudioProcessorParameter& parameter;
    juce::CriticalSection lock;
    juce::StringArray events;
    int numBegins = 0, numEnds = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterRecorder)
};

juce::StringArray helperFilesInTemp()
{
    juce::StringArray names;

    for (const auto& file : juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .findChildFiles (juce::File::findFiles, false, "*_juce_linux_subprocess*"))
        names.add (file.getFileName());

    return names;
}

// Names sorted and joined, so that a mismatch reads well in a failure.
juce::String sortedNames (juce::StringArray names)
{
    names.sort (false);
    return names.joinIntoString (" ");
}

juce::String sortedNames (const juce::var& jsonArray)
{
    juce::StringArray names;

    if (const auto* array = jsonArray.getArray())
        for (const auto& item : *array)
            names.add (item.toString());

    return sortedNames (names);
}

bool isExactlySilent (const juce::AudioBuffer<float>& buffer)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (buffer.getSample (ch, i) != 0.0f)
                return false;

    return true;
}

// Names only the development packages install; a user's machine lacks them.
constexpr const char* unversionedLibraryNames[] { "libwebkit2gtk-4.1.so", "libjavascriptcoregtk-4.1.so",
                                                  "libsoup-3.0.so", "libgtk-3.so", "libglib-2.0.so" };

// Set by the ctest entry that preloads the library hiding those names.
bool unversionedLibrariesAreToBeHidden()
{
    return juce::SystemStats::getEnvironmentVariable ("KORVANE_EXPECT_HIDDEN_LIBRARIES", {}) == "1";
}

// Script fragments for the page.
constexpr const char* waitUntilConnected =
    "await until (() => document.getElementById ('connection-status').dataset.state === 'connected', 20000);";

// Completes once the editor has handled everything the page sent before it: the native function
// ignores calls without its three arguments, and calls are handled in the order they were made.
constexpr const char* waitForEditor = "await juce.getNativeFunction ('sendMidiNote') ();";

// Completes once the page has drawn the editor's values that reached its library before: it draws
// them within two frames.
constexpr const char* waitForPageToDraw =
    "await new Promise ((resolve) => requestAnimationFrame (() => requestAnimationFrame (resolve)));";

//==============================================================================
class KorvaneEditor : public testing::Test
{
protected:
    void SetUp() override
    {
        const auto serverError = environment->startDevServer();
        ASSERT_TRUE (serverError.isEmpty()) << serverError;

        channel = &environment->getChannel();
        helperFilesBefore = helperFilesInTemp();

        ASSERT_EQ (bundle.getTypes().size(), 1) << HostedBundle::getFile().getFullPathName();

        instance = createPreparedInstance();
        ASSERT_NE (instance, nullptr);
    }

    void TearDown() override
    {
        closeEditor();
        deleteInstance();

        // JUCE writes WebKit's helper executable into the temporary folder for each web view.
        auto leftBehind = helperFilesInTemp();

        for (const auto& name : helperFilesBefore)
            leftBehind.removeString (name);

        EXPECT_TRUE (leftBehind.isEmpty()) << leftBehind.joinIntoString (", ");
    }

    std::unique_ptr<juce::AudioPluginInstance> createPreparedInstance()
    {
        juce::String error;
        auto created = bundle.createInstance (sampleRate, blockSize, error);
        EXPECT_TRUE (error.isEmpty()) << error;

        if (created != nullptr)
            created->prepareToPlay (sampleRate, blockSize);

        return created;
    }

    void deleteInstance()
    {
        if (instance != nullptr)
            instance->releaseResources();

        instance.reset();
    }

    // Opens the editor in a window and waits until its page has loaded and every control on it
    // has heard from its relay.
    void openEditor()
    {
        const auto numPagesBefore = channel->getNumPages();

        editor.reset (instance->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        window = std::make_unique<EditorWindow> (*editor);

        ASSERT_TRUE (channel->waitForPage (numPagesBefore, pageLoadTimeoutMs))
            << "no page loaded in the editor within " << pageLoadTimeoutMs << " ms";

        const auto connected = channel->evaluate (waitUntilConnected);
        ASSERT_TRUE (connected.ok) << connected.error;
    }

    void closeEditor()
    {
        window.reset();
        editor.reset();
    }

    // Runs a script in the page; one that throws fails the test.
    juce::var evaluate (const juce::String& script)
    {
        const auto result = channel->evaluate (script);
        EXPECT_TRUE (result.ok) << result.error << "\nin the script:\n" << script;
        return result.value;
    }

    juce::AudioProcessorParameter* findParameter (const juce::String& name) const
    {
        for (auto* parameter : instance->getParameters())
            if (parameter->getName (1024) == name)
                return parameter;

        return nullptr;
    }

    // One block; the output is filled with a marker first, since a host does not promise cleared
    // buffers and silence has to come from the plug-in.
    juce::AudioBuffer<float> renderBlock (juce::MidiBuffer midi = {})
    {
        juce::AudioBuffer<float> block (instance->getTotalNumOutputChannels(), blockSize);

        for (int ch = 0; ch < block.getNumChannels(); ++ch)
            juce::FloatVectorOperations::fill (block.getWritePointer (ch), 0.5f, blockSize);

        instance->processBlock (block, midi);
        return block;
    }

    // Renders until a block is silent, for a note that has been let go with the shortest release.
    bool releaseEndsWithin (int numBlocks)
    {
        for (int i = 0; i < numBlocks; ++i)
            if (isExactlySilent (renderBlock()))
                return nextBlocksAreExactlySilent (4);

        return false;
    }

    // Root mean square over the channels of the last of `numBlocks` blocks.
    float levelAfter (int numBlocks, juce::MidiBuffer firstBlockMidi = {})
    {
        auto block = renderBlock (std::move (firstBlockMidi));

        for (int i = 1; i < numBlocks; ++i)
            block = renderBlock();

        auto sumOfSquares = 0.0;

        for (int ch = 0; ch < block.getNumChannels(); ++ch)
            sumOfSquares += std::pow ((double) block.getRMSLevel (ch, 0, block.getNumSamples()), 2.0);

        return (float) std::sqrt (sumOfSquares / juce::jmax (1, block.getNumChannels()));
    }

    bool nextBlocksAreExactlySilent (int numBlocks)
    {
        auto silent = true;

        for (int i = 0; i < numBlocks; ++i)
            silent = isExactlySilent (renderBlock()) && silent;

        return silent;
    }

    void saveScreenshot (const juce::String& fileName)
    {
        const auto artifacts = juce::SystemStats::getEnvironmentVariable ("KORVANE_ARTIFACTS_DIR", {});

        if (artifacts.isEmpty() || ! juce::File::isAbsolutePath (artifacts))
            return;

        // What the page last changed has been drawn, and painted.
        evaluate (waitForPageToDraw);

        saveImage (grabScreenArea (editor->getScreenBounds()), fileName);
    }

    static void saveImage (const juce::Image& image, const juce::String& fileName)
    {
        const auto artifacts = juce::SystemStats::getEnvironmentVariable ("KORVANE_ARTIFACTS_DIR", {});

        if (! image.isValid() || artifacts.isEmpty() || ! juce::File::isAbsolutePath (artifacts))
            return;

        const auto file = juce::File (artifacts).getChildFile (fileName);
        file.getParentDirectory().createDirectory();
        file.deleteFile();
        juce::FileOutputStream stream (file);

        if (stream.openedOk())
            juce::PNGImageFormat().writeImageToStream (image, stream);
    }

    PageChannel* channel = nullptr;
    HostedBundle bundle;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<EditorWindow> window;

private:
    juce::StringArray helperFilesBefore;
};

//==============================================================================
// Also run with the unversioned library names hidden (see tests/gui/CMakeLists.txt): the
// editor must work on a machine without the development packages.
TEST_F (KorvaneEditor, PageFillsTheEditor)
{
    if (unversionedLibrariesAreToBeHidden())
    {
        for (const auto* name : unversionedLibraryNames)
        {
            auto* handle = dlopen (name, RTLD_LAZY);
            EXPECT_EQ (handle, nullptr) << name << " still loads: the hiding library is not preloaded";

            if (handle != nullptr)
                dlclose (handle);
        }
    }

    ASSERT_NO_FATAL_FAILURE (openEditor());

    EXPECT_EQ (editor->getWidth(), 1200);
    EXPECT_EQ (editor->getHeight(), 780);

    // The view may be given its final size a little after the page has loaded.
    const auto page = evaluate ("try { await until (() => innerWidth === 1200 && innerHeight === 780, 5000); }"
                                "catch {}"
                                "return { href: location.href, width: innerWidth, height: innerHeight };");
    EXPECT_EQ (page["href"].toString(), "http://127.0.0.1:5173/");
    EXPECT_EQ ((int) page["width"], 1200);
    EXPECT_EQ ((int) page["height"], 780);

    saveScreenshot ("korvane-editor-webkitgtk.png");
}

TEST_F (KorvaneEditor, PageReceivesEveryRelayAndTheNoteFunction)
{
    ASSERT_NO_FATAL_FAILURE (openEditor());

    const auto data = evaluate ("const data = window.__JUCE__.initialisationData;"
                                "return { sliders: data.__juce__sliders, toggles: data.__juce__toggles,"
                                "         comboBoxes: data.__juce__comboBoxes, functions: data.__juce__functions };");

    EXPECT_EQ (sortedNames (data["sliders"]),
               sortedNames ({ "cutoff", "resonance", "attack", "decay", "sustain", "release", "glideTime", "wubRate",
                              "wubDepth", "wubCenter", "wubResonance" }));
    EXPECT_EQ (sortedNames (data["toggles"]), sortedNames ({ "legato", "wubEnabled" }));
    EXPECT_EQ (sortedNames (data["comboBoxes"]), sortedNames ({ "oscType", "wubFilterType" }));
    EXPECT_EQ (sortedNames (data["functions"]), "sendMidiNote");
}

struct PageEdit
{
    const char* parameterName;
    const char* how;
    juce::String script;
    float expectedValue;
    const char* expectedText;
};

TEST_F (KorvaneEditor, EditsOnThePageReachTheHostAsGestures)
{
    const PageEdit edits[] {
        { "Cutoff", "the events the page's library sends for a slider drag",
          "const relay = '__juce__slidercutoff';"
          "window.__JUCE__.backend.emitEvent (relay, { eventType: 'sliderDragStarted' });"
          "window.__JUCE__.backend.emitEvent (relay, { eventType: 'valueChanged', value: 5000 });"
          "window.__JUCE__.backend.emitEvent (relay, { eventType: 'sliderDragEnded' });",
          juce::NormalisableRange<float> (20.0f, 20000.0f, 1.0f, 0.3f).convertTo0to1 (5000.0f), "5000" },
        { "Resonance", "the End key on its knob",
          "document.querySelector ('.control[data-param=\"resonance\"] .knob')"
          "    .dispatchEvent (new KeyboardEvent ('keydown', { key: 'End', bubbles: true, cancelable: true }));",
          1.0f, "1.00" },
        { "Wub Enabled", "a click on its switch",
          "document.querySelector ('.control[data-param=\"wubEnabled\"] .switch').click();", 1.0f, nullptr },
        { "Osc Type", "a click on its Square button",
          "[...document.querySelectorAll ('.control[data-param=\"oscType\"] .segmented__option')]"
          "    .find ((button) => button.textContent === 'Square').click();",
          1.0f, "Square" },
    };

    ASSERT_NO_FATAL_FAILURE (openEditor());

    for (const auto& edit : edits)
    {
        SCOPED_TRACE (juce::String (edit.parameterName) + " by " + edit.how);

        auto* parameter = findParameter (edit.parameterName);
        ASSERT_NE (parameter, nullptr);
        ASSERT_GT (std::abs (parameter->getValue() - edit.expectedValue), 0.01f) << "nothing to change";

        const ParameterRecorder recorder (*parameter);
        evaluate (edit.script);

        EXPECT_TRUE (pumpMessagesUntil ([&] { return recorder.hasEnded(); }, hostTimeoutMs))
            << "the gesture did not end";
        EXPECT_EQ (recorder.getEvents().joinIntoString (" "), "begin value end");
        EXPECT_NEAR (parameter->getValue(), edit.expectedValue, 1.0e-4f);

        if (edit.expectedText != nullptr)
            EXPECT_EQ (parameter->getCurrentValueAsText(), juce::String (edit.expectedText));
    }
}

struct HostEdit
{
    const char* parameterName;
    float value;
    juce::String readBack;
    const char* expectedText;
};

TEST_F (KorvaneEditor, HostChangesReachThePage)
{
    // Each read waits for the page's library to hold the new value and for the page to draw it, then
    // reads what the control shows.
    const HostEdit edits[] {
        { "Wub Center", juce::NormalisableRange<float> (100.0f, 4000.0f, 1.0f, 0.4f).convertTo0to1 (1000.0f),
          "await until (() => juce.getSliderState ('wubCenter').getScaledValue() === 1000);" +
              juce::String (waitForPageToDraw) +
              "return document.querySelector ('.control[data-param=\"wubCenter\"] .control__value').textContent;",
          "1000 Hz" },
        { "Wub Filter", 1.0f,
          "await until (() => juce.getComboBoxState ('wubFilterType').getChoiceIndex() === 1);" +
              juce::String (waitForPageToDraw) +
              "return document.querySelector ("
              "    '.control[data-param=\"wubFilterType\"] .segmented__option[aria-checked=\"true\"]').textContent;",
          "BPF" },
        { "Legato", 1.0f,
          "await until (() => juce.getToggleState ('legato').getValue() === true);" + juce::String (waitForPageToDraw) +
              "return document.querySelector ('.control[data-param=\"legato\"] .control__value').textContent;",
          "On" },
    };

    ASSERT_NO_FATAL_FAILURE (openEditor());

    for (const auto& edit : edits)
    {
        SCOPED_TRACE (edit.parameterName);

        auto* parameter = findParameter (edit.parameterName);
        ASSERT_NE (parameter, nullptr);
        ASSERT_GT (std::abs (parameter->getValue() - edit.value), 0.01f) << "nothing to change";

        parameter->setValueNotifyingHost (edit.value);

        EXPECT_EQ (evaluate (edit.readBack).toString(), juce::String (edit.expectedText));
    }
}

TEST_F (KorvaneEditor, KeyPlayedOnThePageSoundsUntilReleased)
{
    // The shortest release, so that the note ends within a block of its note-off.
    auto* release = findParameter ("Release");
    ASSERT_NE (release, nullptr);
    release->setValueNotifyingHost (0.0f);

    ASSERT_NO_FATAL_FAILURE (openEditor());
    ASSERT_TRUE (nextBlocksAreExactlySilent (2));

    // Middle C's key, pressed and let go as a mouse would, low on the key where no black key lies.
    const juce::String pointerOnMiddleC =
        "const key = document.querySelector ('.key[data-note=\"60\"]');"
        "const box = key.getBoundingClientRect();"
        "const pointer = { pointerId: 1, pointerType: 'mouse', isPrimary: true, button: 0, bubbles: true,"
        "                  cancelable: true, clientX: box.left + box.width / 2, clientY: box.top + box.height * 0.8 };";

    const auto heldAfterPress = evaluate (
        pointerOnMiddleC + "key.dispatchEvent (new PointerEvent ('pointerdown', { ...pointer, buttons: 1 }));" +
        waitForEditor + "return key.classList.contains ('is-down');");
    EXPECT_TRUE ((bool) heldAfterPress);

    EXPECT_FALSE (isExactlySilent (renderBlock()));
    EXPECT_FALSE (nextBlocksAreExactlySilent (20)) << "the held note stopped by itself";

    const auto heldAfterRelease =
        evaluate (pointerOnMiddleC + "key.dispatchEvent (new PointerEvent ('pointerup', { ...pointer, buttons: 0 }));" +
                  waitForEditor + "return key.classList.contains ('is-down');");
    EXPECT_FALSE ((bool) heldAfterRelease);

    // The release takes a millisecond; give it a few blocks, then expect silence for good.
    for (int i = 0; i < 4; ++i)
        renderBlock();

    EXPECT_TRUE (nextBlocksAreExactlySilent (8)) << "the note-off did not arrive";
}

// Hosts such as Qtractor take the keyboard focus into their own window when the plug-in's window
// is clicked, so the page loses the focus while the mouse button is still down on a key; the
// note has to sound until the button is let go all the same. Real presses, on two keys in turn.
TEST_F (KorvaneEditor, MouseHeldKeySoundsWhileTheHostTakesTheFocus)
{
    constexpr int numPresses = 10;
    constexpr double holdMs = 1000.0;

    // The shortest release, so that the note ends within a block of its note-off.
    auto* release = findParameter ("Release");
    ASSERT_NE (release, nullptr);
    release->setValueNotifyingHost (0.0f);

    ASSERT_NO_FATAL_FAILURE (openEditor());
    ASSERT_TRUE (nextBlocksAreExactlySilent (2));

    RealPointer pointer;
    ASSERT_TRUE (pointer.isAvailable()) << "the display has no XTEST extension";

    const FocusTakingHostWindow hostWindow ((unsigned long) window->getWindowHandle());
    ASSERT_TRUE (hostWindow.isActive());

    // What has reached the page's window since the last press.
    evaluate ("window.seen = [];"
              "for (const type of ['pointerdown', 'pointerup', 'pointercancel', 'blur', 'focus'])"
              "    window.addEventListener (type, () => seen.push (type), true);");

    // Where a point of the page lies on the screen: the page fills the editor.
    const auto onScreen = [this] (const juce::var& pagePoint)
    {
        return editor->getScreenPosition() + juce::Point<int> (juce::roundToInt ((double) pagePoint["x"]),
                                                               juce::roundToInt ((double) pagePoint["y"]));
    };

    // A click on the page's header gives the page the keyboard focus, as any click into it does
    // while the host does not take it.
    pointer.moveTo (onScreen (evaluate ("const box = document.querySelector ('.topbar').getBoundingClientRect();"
                                        "return { x: box.left + box.width / 2, y: box.top + box.height / 2 };")));
    pointer.setLeftButtonDown (true);
    pointer.setLeftButtonDown (false);

    for (int press = 0; press < numPresses; ++press)
    {
        const auto note = press % 2 == 0 ? 48 : 60;
        SCOPED_TRACE ("press " + juce::String (press + 1) + ", on note " + juce::String (note));

        const auto key = "const key = document.querySelector ('.key[data-note=\"" + juce::String (note) + "\"]');";

        // Low on the key, where no black key lies; the page has the focus back from the last release.
        const auto point = evaluate (key + "const box = key.getBoundingClientRect();"
                                           "return { x: box.left + box.width / 2, y: box.top + box.height * 0.85 };");
        pointer.moveTo (onScreen (point));
        evaluate (key + "await until (() => key.matches (':hover') && document.hasFocus(), 20000);"
                        "seen.length = 0;");

        const auto pressesBefore = hostWindow.getNumPresses();
        pointer.setLeftButtonDown (true);
        EXPECT_TRUE (pumpMessagesUntil ([&] { return hostWindow.getNumPresses() > pressesBefore; }, hostTimeoutMs))
            << "the host's window did not see the press";

        // The press has reached the page and its note the plug-in before the host takes the focus;
        // then the page has lost the focus and the plug-in has had whatever that made the page send.
        const auto pressed = evaluate (key + "await until (() => seen.includes ('pointerdown'), 20000);" +
                                       waitForEditor + "return key.classList.contains ('is-down');");
        EXPECT_TRUE ((bool) pressed) << "the press did not play the key";

        hostWindow.takeFocus();
        evaluate (juce::String ("await until (() => seen.includes ('blur') && ! document.hasFocus(), 20000);") +
                  waitForEditor);

        // A second of the host's audio, its blocks rendered as time goes by.
        const auto holdEnd = juce::Time::getMillisecondCounterHiRes() + holdMs;
        int numBlocks = 0, numSilentBlocks = 0;

        while (juce::Time::getMillisecondCounterHiRes() < holdEnd)
        {
            pumpMessagesUntil ([] { return false; }, 10);
            numSilentBlocks += isExactlySilent (renderBlock()) ? 1 : 0;
            ++numBlocks;
        }

        EXPECT_EQ (numSilentBlocks, 0) << "of " << numBlocks << " blocks while the key was held";
        EXPECT_TRUE (hostWindow.hasFocus()) << "the host lost the focus during the hold";
        const auto held =
            evaluate (key + "return { down: key.classList.contains ('is-down'), seen: seen.join (' ') };");
        EXPECT_TRUE ((bool) held["down"])
            << "the key stopped showing as down; the page saw: " << held["seen"].toString();

        pointer.setLeftButtonDown (false);
        const auto released =
            evaluate (key + "await until (() => seen.includes ('pointerup'), 20000);" + waitForEditor +
                      "return { down: key.classList.contains ('is-down'), seen: seen.join (' ') };");
        EXPECT_FALSE ((bool) released["down"]) << "the key still shows as down after the release";
        EXPECT_TRUE (releaseEndsWithin (8))
            << "the note did not end at the release; the page saw: " << released["seen"].toString();
    }
}

//==============================================================================
// What the page holds when the host closes the editor, or hides it by unmapping the window it
// gave the view (as Ardour does), is let go as if the mouse button or the key had come up. The
// page hears of neither by itself, and the host's own notes are not touched. A re-activation of
// the plug-in cuts a page note outright, and the key's later release finds nothing to end.
enum class PageHold
{
    keyByMouse,
    keyByComputerKey,
    cutoffByMouse,
    keyByMouseBesideAHostNote,
    keyByMouseLetGoFirst
};

enum class HostAction
{
    deletesEditor,
    unmapsViewParent,
    reactivatesPlugIn
};

struct LetGoCase
{
    const char* name;
    PageHold hold;
    HostAction action;
};

void PrintTo (const LetGoCase& c, std::ostream* os)
{
    *os << c.name;
}

// Amplitude of the sine at `frequency` in the first channel, through a Hann window.
float amplitudeAt (const juce::AudioBuffer<float>& buffer, double frequency)
{
    const auto numSamples = buffer.getNumSamples();
    const auto* samples = buffer.getReadPointer (0);
    std::complex<double> sum;
    double windowSum = 0.0;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto window = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * i / (numSamples - 1));
        sum += window * samples[i] * std::polar (1.0, -juce::MathConstants<double>::twoPi * frequency * i / sampleRate);
        windowSum += window;
    }

    return (float) (2.0 * std::abs (sum) / windowSum);
}

class PageHoldsWhenTheEditorGoes : public KorvaneEditor, public testing::WithParamInterface<LetGoCase>
{
protected:
    static constexpr int pageNote = 60, computerKeyNote = 48, hostNote = 67;

    // Where a point of an element on the page lies on the screen: across its middle, and
    // `heightFraction` of the way down (low on a key, where no black key lies).
    juce::Point<int> screenPointOf (const juce::String& selector, double heightFraction)
    {
        const auto point = evaluate ("const box = document.querySelector ('" + selector +
                                     "').getBoundingClientRect();"
                                     "return { x: box.left + box.width / 2, y: box.top + box.height * " +
                                     juce::String (heightFraction) + " };");
        return editor->getScreenPosition() +
               juce::Point<int> (juce::roundToInt ((double) point["x"]), juce::roundToInt ((double) point["y"]));
    }

    // Presses the mouse on the page key of `note` and returns once the plug-in has its note-on.
    void pressKeyWithMouse (RealPointer& pointer, int note)
    {
        const auto key = ".key[data-note=\"" + juce::String (note) + "\"]";
        pointer.moveTo (screenPointOf (key, 0.85));
        evaluate ("const key = document.querySelector ('" + key + "');" +
                  "await until (() => key.matches (':hover'), 20000);");
        pointer.setLeftButtonDown (true);
        evaluate ("const key = document.querySelector ('" + key + "');" +
                  "await until (() => key.classList.contains ('is-down'), 20000);" + waitForEditor);
    }

    // Waits until the page shows no key down and no knob in a drag, or the time is up, and the
    // editor has handled what the page sent until then; says whether it did.
    bool pageShowsNothingHeld()
    {
        return (bool) evaluate (juce::String ("const held = () => document.querySelector ('.key.is-down, "
                                              "                                          .control.is-dragging');"
                                              "try { await until (() => held() === null, 20000); } catch {}") +
                                waitForEditor + "return held() === null;");
    }

    // Blocks enough for a note let go to end: the default release, 1 s, and two blocks.
    static int releaseBlocks()
    {
        return (int) std::ceil (1.0 * sampleRate / blockSize) + 2;
    }

    // Blocks rendered one after another, as one buffer.
    juce::AudioBuffer<float> renderBlocks (int numBlocks)
    {
        juce::AudioBuffer<float> all (instance->getTotalNumOutputChannels(), numBlocks * blockSize);

        for (int i = 0; i < numBlocks; ++i)
        {
            const auto block = renderBlock();

            for (int ch = 0; ch < all.getNumChannels(); ++ch)
                all.copyFrom (ch, i * blockSize, block, ch, 0, blockSize);
        }

        return all;
    }
};

TEST_P (PageHoldsWhenTheEditorGoes, AreLetGo)
{
    const auto& c = GetParam();
    const auto holdsKnob = c.hold == PageHold::cutoffByMouse;
    const auto besideHostNote = c.hold == PageHold::keyByMouseBesideAHostNote;

    // A sine, so that the page's and the host's notes can be heard apart.
    if (besideHostNote)
        findParameter ("Osc Type")->setValueNotifyingHost (0.0f);

    auto* cutoff = findParameter ("Cutoff");
    ASSERT_NE (cutoff, nullptr);
    const ParameterRecorder gestures (*cutoff);

    ASSERT_NO_FATAL_FAILURE (openEditor());
    ASSERT_TRUE (nextBlocksAreExactlySilent (2));

    RealPointer pointer;
    RealKeyboard keyboard;
    ASSERT_TRUE (pointer.isAvailable() && keyboard.isAvailable()) << "the display has no XTEST extension";

    if (besideHostNote)
    {
        juce::MidiBuffer noteOn;
        noteOn.addEvent (juce::MidiMessage::noteOn (1, hostNote, (juce::uint8) 100), 0);
        renderBlock (noteOn);
    }

    switch (c.hold)
    {
        case PageHold::keyByMouse:
        case PageHold::keyByMouseBesideAHostNote:
            pressKeyWithMouse (pointer, pageNote);
            break;

        case PageHold::keyByMouseLetGoFirst:
            pressKeyWithMouse (pointer, pageNote);
            pointer.setLeftButtonDown (false);
            ASSERT_TRUE (pageShowsNothingHeld()) << "the page kept the key down after the button came up";
            break;

        case PageHold::keyByComputerKey:
            // A click on the page's header gives the page the keyboard focus.
            pointer.moveTo (screenPointOf (".topbar", 0.5));
            pointer.setLeftButtonDown (true);
            pointer.setLeftButtonDown (false);
            evaluate ("await until (() => document.hasFocus(), 20000);");
            keyboard.setLetterKeyDown ('a', true);
            evaluate ("const key = document.querySelector ('.key[data-note=\"" + juce::String (computerKeyNote) +
                      "\"]');"
                      "await until (() => key.classList.contains ('is-down'), 20000);" +
                      waitForEditor);
            break;

        case PageHold::cutoffByMouse:
        {
            const auto knob = screenPointOf (".control[data-param=\"cutoff\"] .knob", 0.5);
            pointer.moveTo (knob);
            pointer.setLeftButtonDown (true);
            pointer.moveTo (knob.translated (0, -30));
            evaluate (juce::String ("await until (() => document.querySelector ('.control.is-dragging') !== null,"
                                    "             20000);") +
                      waitForEditor);
            EXPECT_TRUE (pumpMessagesUntil ([&] { return gestures.getEvents().contains ("value"); }, hostTimeoutMs))
                << "the drag changed nothing";
            break;
        }
    }

    if (holdsKnob)
        ASSERT_EQ (gestures.getNumGestures (true), 1) << "the drag began no gesture";
    else if (c.hold != PageHold::keyByMouseLetGoFirst)
        ASSERT_FALSE (isExactlySilent (renderBlock())) << "the page's note did not sound";

    // What the page's note and the host's sound like before the host's action.
    const auto before = besideHostNote ? renderBlocks (8) : juce::AudioBuffer<float>();

    std::unique_ptr<EmbeddedViewParent> viewParent;

    switch (c.action)
    {
        case HostAction::deletesEditor:
            closeEditor();
            break;

        case HostAction::unmapsViewParent:
            viewParent = std::make_unique<EmbeddedViewParent> ((unsigned long) window->getWindowHandle());
            ASSERT_TRUE (viewParent->isFound()) << "no view parent below the host's window";
            viewParent->setMapped (false);
            EXPECT_TRUE (pageShowsNothingHeld()) << "the page still holds something while its window is unmapped";
            break;

        case HostAction::reactivatesPlugIn:
            instance->releaseResources();
            instance->prepareToPlay (sampleRate, blockSize);
            break;
    }

    if (c.action == HostAction::reactivatesPlugIn)
    {
        EXPECT_TRUE (nextBlocksAreExactlySilent (8)) << "the page's note sounds on after the re-activation";
        pointer.setLeftButtonDown (false);
        EXPECT_TRUE (pageShowsNothingHeld()) << "the page kept the key down after the button came up";
        EXPECT_TRUE (nextBlocksAreExactlySilent (releaseBlocks())) << "letting the key go made a sound";
    }
    else if (holdsKnob)
    {
        pumpMessagesUntil ([&] { return gestures.getNumGestures (false) >= gestures.getNumGestures (true); },
                           hostTimeoutMs);
        EXPECT_EQ (gestures.getNumGestures (false), gestures.getNumGestures (true))
            << "gesture ends against begins: " << gestures.getEvents().joinIntoString (" ");
    }
    else if (besideHostNote)
    {
        renderBlocks (releaseBlocks());
        const auto after = renderBlocks (8);
        const auto pageFrequency = juce::MidiMessage::getMidiNoteInHertz (pageNote);
        const auto hostFrequency = juce::MidiMessage::getMidiNoteInHertz (hostNote);

        EXPECT_LT (amplitudeAt (after, pageFrequency), 0.01f * amplitudeAt (before, pageFrequency))
            << "the page's note still sounds";
        EXPECT_GT (amplitudeAt (after, hostFrequency), 0.5f * amplitudeAt (before, hostFrequency))
            << "the host's note was let go too";
    }
    else
    {
        EXPECT_TRUE (releaseEndsWithin (releaseBlocks())) << "the page's note still sounds a release time later";
    }

    if (c.action == HostAction::deletesEditor)
        return;

    // Shown again, or active again, the page holds nothing and plays and drags as before.
    if (viewParent != nullptr)
    {
        viewParent->setMapped (true);
        EXPECT_TRUE (pageShowsNothingHeld()) << "shown again, the page still shows something held";
        pointer.setLeftButtonDown (false);
    }

    if (holdsKnob)
    {
        const auto knob = screenPointOf (".control[data-param=\"cutoff\"] .knob", 0.5);
        pointer.moveTo (knob);
        pointer.setLeftButtonDown (true);
        pointer.moveTo (knob.translated (0, 30));
        pointer.setLeftButtonDown (false);
        evaluate (waitForEditor);
        pumpMessagesUntil ([&] { return gestures.getNumGestures (false) >= 2; }, hostTimeoutMs);
        EXPECT_EQ (gestures.getNumGestures (true), 2) << "a new drag began no gesture";
        EXPECT_EQ (gestures.getNumGestures (false), 2) << "a new drag's gesture did not end";
    }
    else
    {
        pressKeyWithMouse (pointer, pageNote);
        EXPECT_FALSE (isExactlySilent (renderBlock())) << "a new press did not play";
        pointer.setLeftButtonDown (false);
        EXPECT_TRUE (pageShowsNothingHeld());
        EXPECT_TRUE (releaseEndsWithin (releaseBlocks())) << "the new note did not end";
    }
}

INSTANTIATE_TEST_SUITE_P (
    Transitions, PageHoldsWhenTheEditorGoes,
    testing::Values (LetGoCase { "MouseKeyEditorDeleted", PageHold::keyByMouse, HostAction::deletesEditor },
                     LetGoCase { "ComputerKeyEditorDeleted", PageHold::keyByComputerKey, HostAction::deletesEditor },
                     LetGoCase { "MouseKeyParentUnmapped", PageHold::keyByMouse, HostAction::unmapsViewParent },
                     LetGoCase { "CutoffDragEditorDeleted", PageHold::cutoffByMouse, HostAction::deletesEditor },
                     LetGoCase { "CutoffDragParentUnmapped", PageHold::cutoffByMouse, HostAction::unmapsViewParent },
                     LetGoCase { "MouseKeyBesideHostNoteEditorDeleted", PageHold::keyByMouseBesideAHostNote,
                                 HostAction::deletesEditor },
                     LetGoCase { "MouseKeyLetGoBeforeEditorDeleted", PageHold::keyByMouseLetGoFirst,
                                 HostAction::deletesEditor },
                     LetGoCase { "MouseKeyPlugInReactivated", PageHold::keyByMouse, HostAction::reactivatesPlugIn }),
    [] (const testing::TestParamInfo<LetGoCase>& info) { return std::string (info.param.name); });

TEST_F (KorvaneEditor, NoteCallsWithoutThreeArgumentsPlayNothing)
{
    ASSERT_NO_FATAL_FAILURE (openEditor());

    for (const auto* arguments : { "60, 100", "60, 100, true, 0" })
    {
        SCOPED_TRACE (arguments);

        const auto result = evaluate (juce::String ("const result = await juce.getNativeFunction ('sendMidiNote') (") +
                                      arguments + "); return result === null ? 'null' : typeof result;");
        EXPECT_EQ (result.toString(), "null");
        EXPECT_TRUE (nextBlocksAreExactlySilent (4));
    }

    // The same call with its three arguments does play: the silence above was not the output's.
    evaluate ("await juce.getNativeFunction ('sendMidiNote') (60, 100, true);");
    EXPECT_FALSE (isExactlySilent (renderBlock()));
}

TEST_F (KorvaneEditor, ClosingBeforeTheFirstPageIsRequestedIsHarmless)
{
    // The editor asks for its page from a message posted while it is built; none of these
    // editors lives until that message is handled. Some never reach the screen, some do.
    for (const auto shown : { false, true, false, true, false, true })
    {
        std::unique_ptr<juce::AudioProcessorEditor> discarded (instance->createEditorIfNeeded());
        ASSERT_NE (discarded, nullptr);

        if (shown)
        {
            const EditorWindow window (*discarded);
        }
    }

    // Whatever the discarded editors left queued now runs.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (1000);

    ASSERT_NO_FATAL_FAILURE (openEditor());
}

TEST_F (KorvaneEditor, DeletingInstancesWhileWebKitRunsIsHarmless)
{
    // Without the editor's pinning of the WebKit libraries, most runs of this crash.
    for (int round = 0; round < 8; ++round)
    {
        SCOPED_TRACE ("round " + juce::String (round));

        if (instance == nullptr)
            instance = createPreparedInstance();

        ASSERT_NE (instance, nullptr);
        ASSERT_NO_FATAL_FAILURE (openEditor());

        closeEditor();
        deleteInstance();

        // Whatever WebKit and the plug-in still had queued runs with the instance gone.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (500);
    }
}

//==============================================================================
struct MalformedMessage
{
    const char* what;
    // Sends the message; `id` holds a result ID that no call of the page's library uses.
    const char* send;
    // Whether the editor answers it: a call it can tell apart is answered with null.
    bool answered;
};

// Anything in the page can post to the editor, so no message may take the host down or play.
TEST_F (KorvaneEditor, MalformedPageMessagesNeitherCrashNorPlay)
{
    const MalformedMessage messages[] {
        { "params null", "emit ('__juce__invoke', { name: 'sendMidiNote', params: null, resultId: id });", true },
        { "params a number", "emit ('__juce__invoke', { name: 'sendMidiNote', params: 60, resultId: id });", true },
        { "params a text", "emit ('__juce__invoke', { name: 'sendMidiNote', params: '60,100,true', resultId: id });",
          true },
        { "params an object",
          "emit ('__juce__invoke', { name: 'sendMidiNote', params: { 0: 60, 1: 100, 2: true, length: 3 },"
          "                          resultId: id });",
          true },
        { "params a boolean", "emit ('__juce__invoke', { name: 'sendMidiNote', params: true, resultId: id });", true },
        { "no params", "emit ('__juce__invoke', { name: 'sendMidiNote', resultId: id });", false },
        { "no name", "emit ('__juce__invoke', { params: [60, 100, true], resultId: id });", false },
        { "empty name", "emit ('__juce__invoke', { name: '', params: [60, 100, true], resultId: id });", false },
        { "name a number", "emit ('__juce__invoke', { name: 7, params: [60, 100, true], resultId: id });", false },
        { "name a list", "emit ('__juce__invoke', { name: ['sendMidiNote'], params: [60, 100, true], resultId: id });",
          false },
        { "unknown name", "emit ('__juce__invoke', { name: 'playAll', params: [60, 100, true], resultId: id });",
          false },
        { "no result id", "emit ('__juce__invoke', { name: 'sendMidiNote', params: [60, 100, true] });", false },
        { "result id a text",
          "emit ('__juce__invoke', { name: 'sendMidiNote', params: [60, 100, true], resultId: String (id) });", false },
        { "result id a fraction",
          "emit ('__juce__invoke', { name: 'sendMidiNote', params: [60, 100, true], resultId: id + 0.5 });", false },
        { "payload null", "emit ('__juce__invoke', null);", false },
        { "no payload", "emit ('__juce__invoke');", false },
        { "payload a list", "emit ('__juce__invoke', ['sendMidiNote', [60, 100, true], id]);", false },
        { "no event id", "post (JSON.stringify ({ payload: { name: 'sendMidiNote', params: null, resultId: id } }));",
          false },
        { "event id a number", "post (JSON.stringify ({ eventId: 7, payload: {} }));", false },
        { "not JSON", "post ('{\"eventId\": \"__juce__invoke\", \"payload\": {');", false },
        { "not a text", "post (12345);", false },
        { "deeply nested", "post ('['.repeat (100000));", false },
        { "slider event null", "emit ('__juce__slidercutoff', null);", false },
        { "toggle value a text", "emit ('__juce__togglelegato', { eventType: 'valueChanged', value: 'on' });", false },
        { "combo box event unknown", "emit ('__juce__comboBoxoscType', { eventType: 'explode' });", false },
    };

    // The shortest release, so that the note that follows each message ends within a block.
    auto* release = findParameter ("Release");
    ASSERT_NE (release, nullptr);
    release->setValueNotifyingHost (0.0f);

    ASSERT_NO_FATAL_FAILURE (openEditor());

    std::vector<float> valuesBefore;

    for (auto* parameter : instance->getParameters())
        valuesBefore.push_back (parameter->getValue());

    auto id = 7000;

    for (const auto& message : messages)
    {
        SCOPED_TRACE (message.what);
        ++id;

        const auto answer = evaluate ("const id = " + juce::String (id) +
                                      ";"
                                      "const emit = (...args) => window.__JUCE__.backend.emitEvent (...args);"
                                      "const post = (...args) => window.__JUCE__.postMessage (...args);"
                                      "const answers = [];"
                                      "window.__JUCE__.backend.addEventListener ('__juce__complete', (payload) => {"
                                      "    if (payload.promiseId === id) answers.push (payload.result); });" +
                                      message.send + waitForEditor + "return JSON.stringify (answers);");
        EXPECT_EQ (answer.toString(), message.answered ? "[null]" : "[]");
        EXPECT_TRUE (nextBlocksAreExactlySilent (2)) << "the message played a note";

        // The host is alive and the page still plays.
        evaluate (juce::String ("await juce.getNativeFunction ('sendMidiNote') (60, 100, true);"));
        EXPECT_FALSE (isExactlySilent (renderBlock())) << "a valid note after the message did not sound";
        evaluate (juce::String ("await juce.getNativeFunction ('sendMidiNote') (60, 0, false);"));
        EXPECT_TRUE (releaseEndsWithin (8)) << "the note did not end";
    }

    for (int i = 0; i < instance->getParameters().size(); ++i)
        EXPECT_EQ (instance->getParameters()[i]->getValue(), valuesBefore[(size_t) i])
            << instance->getParameters()[i]->getName (100);
}

// Black text on white, as the framework's plain-text page of a load error shows; a page not
// yet loaded is all white, the front end dark.
bool showsTextOnWhite (const juce::Image& image)
{
    if (! image.isValid())
        return false;

    int white = 0, dark = 0;

    for (int y = 0; y < image.getHeight(); ++y)
    {
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto brightness = image.getPixelAt (x, y).getPerceivedBrightness();
            white += brightness > 0.95f ? 1 : 0;
            dark += brightness < 0.4f ? 1 : 0;
        }
    }

    const auto numPixels = image.getWidth() * image.getHeight();
    return white > numPixels * 8 / 10 && dark > 50;
}

TEST_F (KorvaneEditor, WithoutThePageServerTheViewShowsTheLoadErrorAndThePlugInPlays)
{
    environment->stopDevServer();

    editor.reset (instance->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    window = std::make_unique<EditorWindow> (*editor);

    juce::Image shown;
    EXPECT_TRUE (pumpMessagesUntil (
        [&]
        {
            shown = grabScreenArea (editor->getScreenBounds());
            return showsTextOnWhite (shown);
        },
        pageLoadTimeoutMs))
        << "the view never showed the load error";
    saveImage (shown, "korvane-editor-without-page-server.png");

    // The host's notes sound, and its automation is followed: a closed filter silences the note.
    auto* cutoff = findParameter ("Cutoff");
    ASSERT_NE (cutoff, nullptr);
    cutoff->setValueNotifyingHost (1.0f);

    juce::MidiBuffer noteOn;
    noteOn.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    const auto open = levelAfter (16, noteOn);
    EXPECT_GT (open, 0.01f) << "the host's note did not sound";

    cutoff->setValueNotifyingHost (0.0f);
    const auto closed = levelAfter (16);
    EXPECT_LT (closed, open * 0.05f) << "the cutoff automation was not followed";
}

TEST_F (KorvaneEditor, ReopenedEditorShowsTheCurrentValues)
{
    ASSERT_NO_FATAL_FAILURE (openEditor());

    auto* oscType = findParameter ("Osc Type");
    ASSERT_NE (oscType, nullptr);
    evaluate ("[...document.querySelectorAll ('.control[data-param=\"oscType\"] .segmented__option')]"
              "    .find ((button) => button.textContent === 'Square').click();");
    EXPECT_TRUE (pumpMessagesUntil ([&] { return oscType->getValue() == 1.0f; }, hostTimeoutMs));

    closeEditor();

    // Changed by the host while no editor is open.
    auto* wubCenter = findParameter ("Wub Center");
    auto* legato = findParameter ("Legato");
    ASSERT_NE (wubCenter, nullptr);
    ASSERT_NE (legato, nullptr);
    wubCenter->setValueNotifyingHost (
        juce::NormalisableRange<float> (100.0f, 4000.0f, 1.0f, 0.4f).convertTo0to1 (1000.0f));
    legato->setValueNotifyingHost (1.0f);

    ASSERT_NO_FATAL_FAILURE (openEditor());

    // What each control shows, once it shows the expected text or the wait is over.
    const auto shown = [this] (const juce::String& selector, const juce::String& expected)
    {
        return evaluate ("const text = () => document.querySelector ('" + selector +
                         "')?.textContent;"
                         "try { await until (() => text() === '" +
                         expected +
                         "', 5000); } catch {}"
                         "return text();")
            .toString();
    };

    EXPECT_EQ (shown (".control[data-param=\"oscType\"] .segmented__option[aria-checked=\"true\"]", "Square"),
               "Square");
    EXPECT_EQ (shown (".control[data-param=\"wubCenter\"] .control__value", "1000 Hz"), "1000 Hz");
    EXPECT_EQ (shown (".control[data-param=\"legato\"] .control__value", "On"), "On");
}

//==============================================================================
// Starts `host` and waits until its editor's page has loaded and heard from every relay; returns
// every process the host has started by then, its web view's helper first.
std::vector<ProcessId> startHostWithEditor (EditorHostProcess& host, PageChannel& channel)
{
    const auto numPagesBefore = channel.getNumPages();
    const auto error = host.start (juce::File (KORVANE_EDITOR_HOST_PATH));
    EXPECT_TRUE (error.isEmpty()) << error;

    if (! error.isEmpty())
        return {};

    if (! channel.waitForPage (numPagesBefore, pageLoadTimeoutMs))
    {
        ADD_FAILURE() << "no page loaded in the host's editor; its output:\n" << host.getOutput();
        return {};
    }

    const auto connected = channel.evaluate (waitUntilConnected);
    EXPECT_TRUE (connected.ok) << connected.error;

    auto processes = findDescendants (host.getPid());
    const auto helper = std::find_if (processes.begin(), processes.end(),
                                      [] (const auto& process)
                                      { return getCommandLine (process).contains ("--juce-gtkwebkitfork-child"); });

    if (helper == processes.end())
    {
        ADD_FAILURE() << "the host has no web view helper";
        return {};
    }

    std::iter_swap (processes.begin(), helper);
    return processes;
}

juce::String describeRunning (const std::vector<ProcessId>& processes)
{
    juce::StringArray running;

    for (const auto& process : processes)
        if (isRunning (process))
            running.add (juce::String (process.pid) + ": " + getCommandLine (process));

    return running.joinIntoString ("\n");
}

// The web view helpers below `ancestor` and WebKit's processes that they have started, which are
// what writes into the home. WebKit's processes outlive their helper for a moment, no longer as
// its descendants: they are to be found while it runs.
std::vector<ProcessId> findWebViewProcesses (pid_t ancestor)
{
    auto processes = findDescendants (ancestor);
    processes.erase (std::remove_if (processes.begin(), processes.end(),
                                     [] (const auto& process)
                                     { return ! getCommandLine (process).containsIgnoreCase ("webkit"); }),
                     processes.end());
    return processes;
}

// Opening the editor, playing on its page, closing it, opening it again, and a host killed with
// it open leave nothing of the web view's own in the home: WebKit would otherwise keep storage and
// caches there in new folders named after each helper, and never remove them.
TEST_F (KorvaneEditor, LeavesNothingOfItsOwnInTheHome)
{
    const ScopedHome home;
    std::vector<ProcessId> webViewProcesses;

    const auto keepWebViewProcesses = [&] (pid_t ancestor)
    {
        const auto found = findWebViewProcesses (ancestor);
        webViewProcesses.insert (webViewProcesses.end(), found.begin(), found.end());
    };

    ASSERT_NO_FATAL_FAILURE (openEditor());

    evaluate ("await juce.getNativeFunction ('sendMidiNote') (60, 100, true);");
    EXPECT_FALSE (isExactlySilent (renderBlock())) << "the page's note did not reach the plug-in";
    evaluate ("await juce.getNativeFunction ('sendMidiNote') (60, 0, false);");

    keepWebViewProcesses (getpid());
    closeEditor();

    ASSERT_NO_FATAL_FAILURE (openEditor());
    keepWebViewProcesses (getpid());
    closeEditor();

    EditorHostProcess host;
    const auto hostProcesses = startHostWithEditor (host, *channel);
    ASSERT_FALSE (hostProcesses.empty());
    keepWebViewProcesses (host.getPid());
    host.kill();

    // Nothing is written once they have all gone. Bounds a hang: they end within about a second.
    EXPECT_TRUE (pumpMessagesUntil (
        [&] { return std::none_of (webViewProcesses.begin(), webViewProcesses.end(), isRunning); }, 20000))
        << "still running:\n"
        << describeRunning (webViewProcesses);

    const auto leftBehind = home.findUnsharedEntries();
    EXPECT_TRUE (leftBehind.isEmpty()) << "left in the home " << home.getFolder().getFullPathName() << ":\n"
                                       << leftBehind.joinIntoString ("\n");
}

//==============================================================================
// A host in a process of its own, killed as a crash would end it.
class KilledHost : public testing::Test
{
protected:
    void SetUp() override
    {
        const auto serverError = environment->startDevServer();
        ASSERT_TRUE (serverError.isEmpty()) << serverError;
        channel = &environment->getChannel();
    }

    PageChannel* channel = nullptr;
    EditorHostProcess host;
};

TEST_F (KilledHost, LeavesNoHelperProcessOrFileBehind)
{
    const auto processes = startHostWithEditor (host, *channel);
    ASSERT_FALSE (processes.empty());

    host.kill();
    const auto killedAt = juce::Time::getMillisecondCounterHiRes();

    // Bounds a hang, not a speed: the helper should be gone within about a second.
    const auto allEnded =
        pumpMessagesUntil ([&] { return std::none_of (processes.begin(), processes.end(), isRunning); }, 20000);
    EXPECT_TRUE (allEnded) << "still running after the host was killed:\n" << describeRunning (processes);

    if (allEnded)
        std::cout << "[          ] the host's processes ended "
                  << juce::roundToInt (juce::Time::getMillisecondCounterHiRes() - killedAt) << " ms after it was killed"
                  << std::endl;

    const auto leftBehind =
        host.getTempFolder().findChildFiles (juce::File::findFilesAndDirectories, false, "*_juce_linux_subprocess*");
    EXPECT_TRUE (leftBehind.isEmpty()) << leftBehind.getFirst().getFullPathName();
}

TEST_F (KilledHost, HostWhoseHelperDiedStillClosesItsEditor)
{
    const auto processes = startHostWithEditor (host, *channel);
    ASSERT_FALSE (processes.empty());

    // The web view reads from its helper on a thread of its own, which has to end at the end of
    // the pipe rather than spin on it: the editor cannot close while it runs. No other thread of
    // the host comes or goes while it idles.
    const auto threadsBefore = getThreadIds (host.getPid());

    ASSERT_EQ (kill (processes.front().pid, SIGKILL), 0);

    EXPECT_TRUE (pumpMessagesUntil ([&] { return getThreadIds (host.getPid()).size() < threadsBefore.size(); }, 20000))
        << "the web view's thread kept running after its helper had gone";

    // Closing the editor also tells the helper to quit: a write to no one, which must not end the host.
    EXPECT_TRUE (host.quit (30000)) << "the host did not close its editor and end; its output:\n" << host.getOutput();
}
} // namespace
