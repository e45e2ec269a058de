# Settings for a program that hosts the built bundle through JUCE's VST3 hosting and opens its
# editor in a window, waiting for the page by running the message loop itself: the editor tests'
# hosts and the editor benchmark. The web view runs in the bundle's own helper process, so these
# programs never build JUCE's web browser themselves. Linux only: they drive X11.
function(korvane_add_editor_host_settings target)
    find_package(X11 REQUIRED)

    target_compile_definitions(${target} PRIVATE
        JUCE_PLUGINHOST_VST3=1
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_USE_FLAC=0
        JUCE_USE_OGGVORBIS=0
        JUCE_STANDALONE_APPLICATION=1
        JUCE_MODAL_LOOPS_PERMITTED=1)

    target_link_libraries(${target} PRIVATE
        juce::juce_audio_processors
        juce::juce_recommended_config_flags
        juce::pkgconfig_JUCE_IMG_LINUX_DEPS
        X11::X11
        ${CMAKE_DL_LIBS})
endfunction()
