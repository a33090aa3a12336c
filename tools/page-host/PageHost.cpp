/*
 * Puts the processor's parameters on a page bridge and lets text commands drive the same
 * processor. The constructor gives every parameter a relay, collects the relays' options, builds
 * the bridge from them, attaches the relays to their parameters and only then opens the page. From
 * there the bridge asks provide for page files, while command works on the transport, the bridge
 * or a parameter. The destructor takes the attachments down before the bridge.
 */
#include "PageHost.h"
#include "ParameterCommand.h"

#include "WebAssets.h"

#include <unistd.h>

namespace pelk::tools
{
namespace
{
    // The suffix test is case-sensitive, so "page.HTML" goes out as application/octet-stream.
    juce::String mimeTypeOf (const juce::String& name)
    {
        if (name.endsWith (".html"))
            return "text/html";
        if (name.endsWith (".js") || name.endsWith (".mjs"))
            return "text/javascript";
        if (name.endsWith (".css"))
            return "text/css";
        return "application/octet-stream";
    }

    // Copies the bytes, because provide's own buffer is gone once it returns.
    WebResource resourceOf (const void* data, size_t size, const juce::String& name)
    {
        const auto* bytes = static_cast<const std::byte*> (data);
        return { std::vector<std::byte> (bytes, bytes + size), mimeTypeOf (name) };
    }
} // namespace

PageHost::PageHost (const juce::File& pageFolder)
    : pages (pageFolder)
{
    auto options = WebViewOptions()
                       .withNativeIntegrationEnabled()
                       .withResourceProvider ([this] (const juce::String& path) { return provide (path); })
                       .withNativeFunction ("echo", [] (const juce::Array<juce::var>& params, auto complete)
                                            { complete (juce::var (params)); });

    for (auto* parameter : host.processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        const auto id = ranged->getParameterID();

        // Bool and choice parameters are picked out first; whatever is left gets a slider relay.
        if (dynamic_cast<juce::AudioParameterBool*> (parameter) != nullptr)
            options = options.withOptionsFrom (*toggleRelays.emplace_back (std::make_unique<WebToggleButtonRelay> (id)));
        else if (dynamic_cast<juce::AudioParameterChoice*> (parameter) != nullptr)
            options = options.withOptionsFrom (*comboBoxRelays.emplace_back (std::make_unique<WebComboBoxRelay> (id)));
        else
            options = options.withOptionsFrom (*sliderRelays.emplace_back (std::make_unique<WebSliderRelay> (id)));
    }

    bridge = std::make_unique<PageBridge> (options, STDIN_FILENO, STDOUT_FILENO);

    // A relay's name is the parameter ID it was made with, so find leads back to the same
    // parameter.
    for (auto& relay : sliderRelays)
        sliderAttachments.push_back (std::make_unique<WebSliderParameterAttachment> (*find (relay->getName()), *relay));
    for (auto& relay : toggleRelays)
        toggleAttachments.push_back (std::make_unique<WebToggleButtonParameterAttachment> (*find (relay->getName()), *relay));
    for (auto& relay : comboBoxRelays)
        comboBoxAttachments.push_back (std::make_unique<WebComboBoxParameterAttachment> (*find (relay->getName()), *relay));

    bridge->goToURL (PageBridge::getResourceProviderRoot());
}

PageHost::~PageHost()
{
    comboBoxAttachments.clear();
    toggleAttachments.clear();
    sliderAttachments.clear();
    bridge.reset();
}

juce::RangedAudioParameter* PageHost::find (const juce::String& id) const
{
    return host.processor.parameters.getParameter (id);
}

std::optional<WebResource> PageHost::provide (const juce::String& path) const
{
    // Drops the query, then everything up to the first slash: "/app/main.js?v=2" becomes
    // "app/main.js".
    const auto name = path.upToFirstOccurrenceOf ("?", false, false).fromFirstOccurrenceOf ("/", false, false);

    // The two built-in scripts are matched before the folder, so a page file of the same name is
    // not served.
    if (name == "index.js")
        return resourceOf (WebAssets::index_js, (size_t) WebAssets::index_jsSize, name);

    if (name == "check_native_interop.js")
        return resourceOf (WebAssets::check_native_interop_js, (size_t) WebAssets::check_native_interop_jsSize, name);

    // Escapes are removed before the folder check, so that the check sees the path that will
    // really be read.
    const auto file = pages.getChildFile (juce::URL::removeEscapeChars (name));
    juce::MemoryBlock bytes;

    if (! file.isAChildOf (pages) || ! file.loadFileAsData (bytes))
        return std::nullopt;

    return resourceOf (bytes.getData(), bytes.getSize(), name);
}

juce::String PageHost::command (const juce::String& line)
{
    const auto words = juce::StringArray::fromTokens (line, " ", "");
    const auto& verb = words[0];

    if (verb == "play" || verb == "stop")
    {
        // One block runs before the answer, so the processor has already seen the new transport
        // state.
        host.playHead.playing = verb == "play";
        host.runBlock (512);
        return "ok";
    }

    if (verb == "run")
    {
        // A missing or non-numeric count reads as 0 and runs nothing.
        for (int i = words[1].getIntValue(); i > 0; --i)
            host.runBlock (512);

        return "ok";
    }

    if (verb == "emit")
    {
        // The JSON is cut from the whole line, not from words, so spaces inside it survive.
        bridge->emitEventIfBrowserIsVisible (words[1], juce::JSON::fromString (line.fromFirstOccurrenceOf (words[1], false, false)));
        return "ok";
    }

    // The ID is looked up before the verb is judged, so an unknown verb with an unknown ID is
    // answered as an unknown parameter.
    return parameterCommand (find (words[1]), words);
}

} // namespace pelk::tools
