#pragma once

#include "editor/HiddenViewWatcher.h"
#include "editor/PageGestures.h"
#include "editor/PageNotes.h"
#include "processor/ParameterLayout.h"
#include "processor/PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <memory>

// The editor: one web view showing the front end, with one relay and one
// attachment per parameter. Relays are declared before attachments and
// attachments before the web view, so teardown runs in the order they need.
class KorvaneAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit KorvaneAudioProcessorEditor (KorvaneAudioProcessor& processorToUse);
    // Lets go of the notes and gestures that the page still holds: it goes with the web view
    // and could not send their ends any more.
    ~KorvaneAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    KorvaneAudioProcessor& audioProcessor;

    juce::WebSliderRelay cutoffRelay { ParameterIds::cutoff };
    juce::WebSliderRelay resonanceRelay { ParameterIds::resonance };
    juce::WebSliderRelay attackRelay { ParameterIds::attack };
    juce::WebSliderRelay decayRelay { ParameterIds::decay };
    juce::WebSliderRelay sustainRelay { ParameterIds::sustain };
    juce::WebSliderRelay releaseRelay { ParameterIds::release };
    juce::WebComboBoxRelay oscTypeRelay { ParameterIds::oscType };
    juce::WebToggleButtonRelay legatoRelay { ParameterIds::legato };
    juce::WebSliderRelay glideTimeRelay { ParameterIds::glideTime };
    juce::WebToggleButtonRelay wubEnabledRelay { ParameterIds::wubEnabled };
    juce::WebSliderRelay wubRateRelay { ParameterIds::wubRate };
    juce::WebSliderRelay wubDepthRelay { ParameterIds::wubDepth };
    juce::WebSliderRelay wubCenterRelay { ParameterIds::wubCenter };
    juce::WebSliderRelay wubResonanceRelay { ParameterIds::wubResonance };
    juce::WebComboBoxRelay wubFilterTypeRelay { ParameterIds::wubFilterType };

    // What the page holds; both outlive the web view, whose page plays through them.
    PageNotes pageNotes { audioProcessor };
    PageGestures pageGestures;

    std::unique_ptr<juce::WebSliderParameterAttachment> cutoffAttachment;
    std::unique_ptr<juce::WebSliderParameterAttachment> resonanceAttachment;
    std::unique_ptr<juce::WebSliderParameterAttachment> attackAttachment;
    std::unique_ptr<juce::WebSliderParameterAttachment> decayAttachment;
    std::unique_ptr<juce::WebSliderParameterAttachment> sustainAttachment;
    std::unique_ptr<juce::WebSliderParameterAttachment> releaseAttachment;
    std::unique_ptr<juce::WebComboBoxParameterAttachment> oscTypeAttachment;
    std::unique_ptr<juce::WebToggleButtonParameterAttachment> legatoAttachment;
    std::unique_ptr<juce::WebSliderParameterAttachment> glideTimeAttachment;
    std::unique_ptr<juce::WebToggleButtonParameterAttachment> wubEnabledAttachment;
    std::unique_ptr<juce::WebSliderParameterAttachment> wubRateAttachment;
    std::unique_ptr<juce::WebSliderParameterAttachment> wubDepthAttachment;
    std::unique_ptr<juce::WebSliderParameterAttachment> wubCenterAttachment;
    std::unique_ptr<juce::WebSliderParameterAttachment> wubResonanceAttachment;
    std::unique_ptr<juce::WebComboBoxParameterAttachment> wubFilterTypeAttachment;

    std::unique_ptr<juce::WebBrowserComponent> webView;

#if JUCE_LINUX
    std::unique_ptr<HiddenViewWatcher> hiddenViewWatcher;
#endif

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KorvaneAudioProcessorEditor)
};
