/*
 * Each parameter is bound to its relay, and then a web view is built whose options carry every
 * relay, the page's note function and the origin allowed to use them. The page itself is loaded on
 * a later turn of the message loop. PageNotes and PageGestures record what the page leaves open,
 * so that the destructor can release it. On Linux the WebKit libraries are pinned before the web
 * view is made, and a watcher tells the page when the window is hidden.
 */
#include "editor/PluginEditor.h"

#include "editor/WebBridge.h"

#if JUCE_LINUX
#include <dlfcn.h>
#endif

namespace
{
const juce::String korvaneUiDevServerURL { "http://127.0.0.1:5173" };

// The ID must name a parameter in the tree; the assertion checks this in debug builds.
template <typename Attachment, typename Relay>
std::unique_ptr<Attachment> attach (juce::AudioProcessorValueTreeState& tree, const char* parameterId, Relay& relay)
{
    auto* parameter = tree.getParameter (parameterId);
    jassert (parameter != nullptr);
    return std::make_unique<Attachment> (*parameter, relay, tree.undoManager);
}

// A slider's attachment, with the page's gestures on it counted.
std::unique_ptr<juce::WebSliderParameterAttachment> attachSlider (juce::AudioProcessorValueTreeState& tree,
                                                                  const char* parameterId, juce::WebSliderRelay& relay,
                                                                  PageGestures& gestures)
{
    // The attachment and PageGestures both listen to the same relay, so each drag the page begins
    // reaches the parameter and is also counted.
    auto attachment = attach<juce::WebSliderParameterAttachment> (tree, parameterId, relay);
    gestures.watch (relay, *tree.getParameter (parameterId));
    return attachment;
}

#if JUCE_LINUX
// JUCE closes the WebKit libraries when its last web view goes, while WebKit's
// own threads may still run in them; pinning them for the life of the process
// keeps the host from crashing when the last instance is deleted.
void keepWebKitLoaded()
{
    // The static initialiser runs the dlopen calls once per process, however many editors are
    // made. RTLD_NODELETE keeps a library mapped after its handles close, and a library that fails
    // to open is passed over without notice.
    static const bool pinned = []
    {
        for (auto* name : { "libwebkit2gtk-4.1.so.0", "libjavascriptcoregtk-4.1.so.0", "libsoup-3.0.so.0" })
            dlopen (name, RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);

        return true;
    }();
    juce::ignoreUnused (pinned);
}
#endif
} // namespace

KorvaneAudioProcessorEditor::KorvaneAudioProcessorEditor (KorvaneAudioProcessor& processorToUse)
    : juce::AudioProcessorEditor (processorToUse)
    , audioProcessor (processorToUse)
{
    auto& tree = audioProcessor.valueTreeState;

    cutoffAttachment = attachSlider (tree, ParameterIds::cutoff, cutoffRelay, pageGestures);
    resonanceAttachment = attachSlider (tree, ParameterIds::resonance, resonanceRelay, pageGestures);
    attackAttachment = attachSlider (tree, ParameterIds::attack, attackRelay, pageGestures);
    decayAttachment = attachSlider (tree, ParameterIds::decay, decayRelay, pageGestures);
    sustainAttachment = attachSlider (tree, ParameterIds::sustain, sustainRelay, pageGestures);
    releaseAttachment = attachSlider (tree, ParameterIds::release, releaseRelay, pageGestures);
    // Combo boxes and toggles are attached without PageGestures, which only watches slider relays.
    oscTypeAttachment = attach<juce::WebComboBoxParameterAttachment> (tree, ParameterIds::oscType, oscTypeRelay);
    legatoAttachment = attach<juce::WebToggleButtonParameterAttachment> (tree, ParameterIds::legato, legatoRelay);
    glideTimeAttachment = attachSlider (tree, ParameterIds::glideTime, glideTimeRelay, pageGestures);
    wubEnabledAttachment =
        attach<juce::WebToggleButtonParameterAttachment> (tree, ParameterIds::wubEnabled, wubEnabledRelay);
    wubRateAttachment = attachSlider (tree, ParameterIds::wubRate, wubRateRelay, pageGestures);
    wubDepthAttachment = attachSlider (tree, ParameterIds::wubDepth, wubDepthRelay, pageGestures);
    wubCenterAttachment = attachSlider (tree, ParameterIds::wubCenter, wubCenterRelay, pageGestures);
    wubResonanceAttachment = attachSlider (tree, ParameterIds::wubResonance, wubResonanceRelay, pageGestures);
    wubFilterTypeAttachment =
        attach<juce::WebComboBoxParameterAttachment> (tree, ParameterIds::wubFilterType, wubFilterTypeRelay);

    const auto options =
        juce::WebBrowserComponent::Options {}
            .withKeepPageLoadedWhenBrowserIsHidden()
            .withNativeIntegrationEnabled (true)
            .withNativeFunction (juce::Identifier (WebBridge::sendMidiNoteFunctionName),
                                 [this] (const juce::Array<juce::var>& arguments,
                                         juce::WebBrowserComponent::NativeFunctionCompletion completion)
                                 {
                                     // completion is called even when sendMidiNote ignores a
                                     // malformed call, so every call from the page gets an empty
                                     // answer.
                                     WebBridge::sendMidiNote (pageNotes, arguments);
                                     completion (juce::var());
                                 })
            .withResourceProvider ([] (const juce::String& path) { return WebBridge::provideResource (path); },
                                   std::optional<juce::String> (korvaneUiDevServerURL))
            .withOptionsFrom (cutoffRelay)
            .withOptionsFrom (resonanceRelay)
            .withOptionsFrom (attackRelay)
            .withOptionsFrom (decayRelay)
            .withOptionsFrom (sustainRelay)
            .withOptionsFrom (releaseRelay)
            .withOptionsFrom (oscTypeRelay)
            .withOptionsFrom (legatoRelay)
            .withOptionsFrom (glideTimeRelay)
            .withOptionsFrom (wubEnabledRelay)
            .withOptionsFrom (wubRateRelay)
            .withOptionsFrom (wubDepthRelay)
            .withOptionsFrom (wubCenterRelay)
            .withOptionsFrom (wubResonanceRelay)
            .withOptionsFrom (wubFilterTypeRelay);

#if JUCE_LINUX
    keepWebKitLoaded();
#endif

    webView = std::make_unique<juce::WebBrowserComponent> (options);
    addAndMakeVisible (*webView);

    setSize (1200, 780);

#if JUCE_LINUX
    // hiddenViewWatcher is declared after webView, so it is destroyed first, and its callback
    // never runs once the web view is gone.
    const auto tellThePage = [this]
    { webView->emitEventIfBrowserIsVisible (WebBridge::editorHiddenEventId, juce::var (new juce::DynamicObject())); };
    hiddenViewWatcher = std::make_unique<HiddenViewWatcher> (*this, tellThePage);
#endif

    // The first page is requested once the host has finished opening the view;
    // the editor may be gone by then.
    juce::MessageManager::callAsync (
        [safeThis = juce::Component::SafePointer<KorvaneAudioProcessorEditor> (this)]
        {
            // The SafePointer reads null if the editor was deleted before this queued call ran,
            // and then nothing is loaded.
            if (safeThis != nullptr && safeThis->webView != nullptr)
                safeThis->webView->goToURL (korvaneUiDevServerURL);
        });
}

KorvaneAudioProcessorEditor::~KorvaneAudioProcessorEditor()
{
    // Notes are released first, through the processor. Then each open gesture is ended on its
    // parameter, while the attachments and relays are still in place.
    pageNotes.releaseAll();
    pageGestures.endAll();
}

void KorvaneAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
}

void KorvaneAudioProcessorEditor::resized()
{
    if (webView != nullptr)
        webView->setBounds (getLocalBounds());
}
