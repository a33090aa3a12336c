#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <utility>
#include <vector>

namespace pelk::host
{

/** Copies of the built VST3 and LV2 bundles in a temporary folder, whose resource folders
    hold only the given files (model and drum-kit files written by the test), so that a
    host of the test suite plays the real binaries with models of the test's choosing. The
    folder goes with the object. Allocates, writes files. */
class TestBundles
{
public:
    using Resources = std::vector<std::pair<std::string, juce::MemoryBlock>>;

    explicit TestBundles (const Resources& resources);
    ~TestBundles();

    std::string vst3Binary() const;
    std::string lv2Bundle() const;

private:
    juce::File folder;

    JUCE_DECLARE_NON_COPYABLE (TestBundles)
};

} // namespace pelk::host
