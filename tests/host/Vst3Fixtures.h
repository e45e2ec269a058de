/*
 * Provides gtest fixtures that drive the built bundle directly through the VST3 SDK interfaces.
 * Vst3Module opens the shared library inside the bundle in SetUp, and in TearDown checks that it
 * closes and that the host application's reference count is back to one. It also lists factory
 * classes through IPluginFactory2. Vst3Component builds on an opened module: it initialises a
 * component and controller pair and checks that the controller class ID reported by the component
 * matches the expected one. In TearDown it terminates that pair before the module is closed, so
 * the base class's reference-count check runs after every plug-in object has been released.
 */
#pragma once

// Test fixtures that hold the built bundle through the bare VST3 SDK host:
// Vst3Module loads the module, Vst3Component adds a connected component and
// controller. KORVANE_VST3_BUNDLE_PATH comes from the build.

#include "BareVst3Host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

class Vst3Module : public testing::Test
{
protected:
    using ClassId = BareVst3Host::ClassId;

    void SetUp() override
    {
        // open returns an empty string on success and an error description otherwise.
        const auto error = module.open (BareVst3Host::getSharedLibrary (juce::File (KORVANE_VST3_BUNDLE_PATH)));
        // A fatal failure in SetUp makes gtest skip the test body.
        ASSERT_TRUE (error.isEmpty()) << error;
    }

    void TearDown() override
    {
        EXPECT_TRUE (module.close()) << "ModuleExit missing or failed";

        // Every reference the module took on the host has been given back.
        EXPECT_EQ (module.hostApplication.getReferenceCount(), 1u);
    }

    // Returns an empty list when the factory lacks IPluginFactory2. Classes whose getClassInfo2
    // call fails are left out, so positions in the result match factory indices only while every
    // call succeeds.
    std::vector<Steinberg::PClassInfo2> getClasses() const
    {
        std::vector<Steinberg::PClassInfo2> classes;
        const Steinberg::FUnknownPtr<Steinberg::IPluginFactory2> factory2 (factory);

        if (factory2 == nullptr)
            return classes;

        for (Steinberg::int32 i = 0; i < factory->countClasses(); ++i)
        {
            Steinberg::PClassInfo2 info {};

            if (factory2->getClassInfo2 (i, &info) == Steinberg::kResultOk)
                classes.push_back (info);
        }

        return classes;
    }

    // Returns the first listed class whose category matches exactly, or nullopt. Each call queries
    // the factory again.
    std::optional<Steinberg::PClassInfo2> findClass (const char* category) const
    {
        const auto classes = getClasses();
        const auto found =
            std::find_if (classes.begin(), classes.end(),
                          [category] (const auto& info) { return std::strcmp (info.category, category) == 0; });

        if (found == classes.end())
            return std::nullopt;

        return *found;
    }

    BareVst3Host::Module module;
    // Bound to the module's factory pointer. module is declared first, so it exists before this
    // reference is bound.
    Steinberg::IPtr<Steinberg::IPluginFactory>& factory { module.factory };
};

class Vst3Component : public Vst3Module
{
protected:
    using MediaType = Steinberg::Vst::MediaType;
    using BusDirection = Steinberg::Vst::BusDirection;

    void SetUp() override
    {
        // An ASSERT in the base SetUp returns only from that function, so this check stops the
        // fixture from initialising a plug-in from a module that failed to open.
        Vst3Module::SetUp();

        if (HasFatalFailure())
            return;

        const auto error = plugin.initialise (module);
        ASSERT_TRUE (error.isEmpty()) << error;

        Steinberg::TUID controllerId {};
        ASSERT_EQ (component->getControllerClassId (controllerId), Steinberg::kResultOk);
        // The component names its controller class, and that name must be the expected controller
        // ID.
        EXPECT_EQ (BareVst3Host::toClassId (controllerId), BareVst3Host::controllerClassId);
    }

    void TearDown() override
    {
        // The plug-in objects are released before the module closes, so the base TearDown's
        // reference-count check sees them gone.
        plugin.terminate();
        Vst3Module::TearDown();
    }

    juce::String getBusName (MediaType type, BusDirection direction, Steinberg::int32 index) const
    {
        Steinberg::Vst::BusInfo info {};

        // A failed query yields "<no bus>", which a test then compares and prints in place of a
        // name.
        if (component->getBusInfo (type, direction, index, info) != Steinberg::kResultOk)
            return "<no bus>";

        return BareVst3Host::toString (info.name);
    }

    Steinberg::int32 getBusChannelCount (MediaType type, BusDirection direction, Steinberg::int32 index) const
    {
        Steinberg::Vst::BusInfo info {};

        // -1 marks a failed query, since no real bus reports a negative channel count.
        if (component->getBusInfo (type, direction, index, info) != Steinberg::kResultOk)
            return -1;

        return info.channelCount;
    }

    BareVst3Host::Plugin plugin;
    // These aliases are declared after plugin, so they bind to its already-constructed members.
    Steinberg::IPtr<Steinberg::Vst::IComponent>& component { plugin.component };
    Steinberg::IPtr<Steinberg::Vst::IAudioProcessor>& processor { plugin.processor };
    Steinberg::IPtr<Steinberg::Vst::IEditController>& controller { plugin.controller };
};
