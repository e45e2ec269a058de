// A minimal host in a process of its own, for the tests that kill a host: it loads the built
// bundle through JUCE's VST3 hosting, opens the editor in a window and runs the message loop.
// A line "quit" on its standard input closes the editor, deletes the plug-in and ends it with
// status 0; the end of its input ends it the same way.

#include "../host/HostedBundle.h"
#include "EditorWindow.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <iostream>
#include <string>

// Included last: Xlib's macros (None, Bool, Status...) clash with JUCE.
#include <X11/Xlib.h>

namespace
{
// See HostTestMain.cpp: a bare X server lacks atoms JUCE asks for.
int ignoreXError (Display*, XErrorEvent*)
{
    return 0;
}

// Waits for "quit" (or the end of the input) and has the message thread end the run.
class InputWatcher final : public juce::Thread
{
public:
    InputWatcher()
        : juce::Thread ("Korvane editor host input")
    {
    }

    void run() override
    {
        for (std::string line; std::getline (std::cin, line);)
            if (line == "quit")
                break;

        juce::MessageManager::getInstance()->stopDispatchLoop();
    }
};
} // namespace

int main()
{
    XInitThreads();
    XSetErrorHandler (ignoreXError);

    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    int status = 0;

    {
        HostedBundle bundle;
        juce::String error;
        auto instance = bundle.createInstance (48000.0, 512, error);

        if (instance == nullptr)
        {
            std::cerr << "could not load the plug-in: " << error << std::endl;
            return 1;
        }

        instance->prepareToPlay (48000.0, 512);
        std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());

        if (editor == nullptr)
        {
            std::cerr << "the plug-in made no editor" << std::endl;
            status = 1;
        }
        else
        {
            auto window = std::make_unique<EditorWindow> (*editor);

            InputWatcher watcher;
            watcher.startThread();
            juce::MessageManager::getInstance()->runDispatchLoop();
            watcher.stopThread (-1);

            window.reset();
            editor.reset();
        }

        instance->releaseResources();
    }

    std::cout << "closed" << std::endl;
    return status;
}
