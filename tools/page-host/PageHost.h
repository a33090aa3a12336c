#pragma once

#include "TestHost.h"
#include "WebParameterAttachments.h"

#include <memory>
#include <vector>

namespace pelk::tools
{

/** The real processor on a fake transport with a page bridge in front of it and no window:
    one relay and attachment per parameter (by kind), the native function "echo" that
    answers its arguments, and page files from a folder (the front-end library built in). The
    bridge's channel is standard input and output. Message thread. */
class PageHost
{
public:
    explicit PageHost (const juce::File& pageFolder);
    ~PageHost();

    /** Runs one command line and returns its one-line answer:
          play | stop          the transport
          run N                N blocks of 512 samples
          set ID VALUE         host automation, VALUE in the parameter's own range
          get ID               "ID VALUE"
          emit EVENT JSON      an event to the connected pages */
    juce::String command (const juce::String& line);

private:
    std::optional<WebResource> provide (const juce::String& path) const;
    juce::RangedAudioParameter* find (const juce::String& id) const;

    const juce::File pages;
    test::TestHost host;

    std::vector<std::unique_ptr<WebSliderRelay>> sliderRelays;
    std::vector<std::unique_ptr<WebToggleButtonRelay>> toggleRelays;
    std::vector<std::unique_ptr<WebComboBoxRelay>> comboBoxRelays;
    std::unique_ptr<PageBridge> bridge;
    std::vector<std::unique_ptr<WebSliderParameterAttachment>> sliderAttachments;
    std::vector<std::unique_ptr<WebToggleButtonParameterAttachment>> toggleAttachments;
    std::vector<std::unique_ptr<WebComboBoxParameterAttachment>> comboBoxAttachments;
};

} // namespace pelk::tools
