/*
 * Makes the start-up data for the page and the script that carries it. makeInitialisationData
 * collects names from the options into lists, and makeInteropPreamble writes such a var as a JSON
 * literal into a self-running function. In the page that function sets up two one-way paths: fetch
 * for messages out and an EventSource for events in.
 */
#include "InteropPreamble.h"

namespace pelk
{

juce::var makeInitialisationData (const WebViewOptions& options)
{
    auto* data = new juce::DynamicObject();

    // The library iterates these lists at load time, so each must exist even when empty.
    for (const auto* key : { "__juce__platform", "__juce__functions", "__juce__registeredGlobalEventIds",
                             "__juce__sliders", "__juce__toggles", "__juce__comboBoxes" })
        data->setProperty (key, juce::Array<juce::var>());

    data->getProperty ("__juce__platform").getArray()->add ("linux");

    for (const auto& [name, function] : options.getNativeFunctions())
        data->getProperty ("__juce__functions").getArray()->add (name);

    for (const auto& [eventId, listener] : options.getEventListeners())
        data->getProperty ("__juce__registeredGlobalEventIds").getArray()->addIfNotAlreadyThere (eventId.toString());

    for (const auto& [name, value] : options.getInitialisationData())
    {
        if (! data->hasProperty (name))
            data->setProperty (name, juce::Array<juce::var>());

        data->getProperty (name).getArray()->add (value);
    }

    return juce::var (data);
}

juce::String makeInteropPreamble (const juce::String& rootPath, const juce::String& session,
                                  const juce::var& initialisationData)
{
    // JSON text is also a valid JavaScript string literal, so a quote or backslash in the path or
    // session cannot end the literal early.
    const auto quoted = [] (const juce::String& text) { return juce::JSON::toString (juce::var (text)); };

    // Numbers are given in send, not in postMessage: two texts held before the stream opens go out
    // as 0 and 1, the next one as 2. EventSource fires onopen again after it reconnects, so
    // streamOpen lets only the first one flush. An event's first line is its id as JSON, and the
    // rest goes on as unparsed text.
    return "(() => {\n"
           "  const root = " + quoted (rootPath) + ";\n"
           "  const session = " + quoted (session) + ";\n"
           "  let sequence = 0;\n"
           "  let streamOpen = false;\n"
           "  const held = [];\n"
           "  const send = (text) => fetch (root + \"__juce__/post?session=\" + session + \"&seq=\" + sequence++,\n"
           "                               { method: \"POST\", body: text, cache: \"no-store\" });\n"
           "  window.__JUCE__ = {\n"
           "    initialisationData: " + juce::JSON::toString (initialisationData, true) + ",\n"
           "    postMessage: (text) => { if (streamOpen) send (text); else held.push (text); },\n"
           "  };\n"
           "  const events = new EventSource (root + \"__juce__/events?session=\" + session);\n"
           "  events.onopen = () => {\n"
           "    if (streamOpen) return;\n"
           "    streamOpen = true;\n"
           "    held.splice (0).forEach (send);\n"
           "  };\n"
           "  events.onmessage = (event) => {\n"
           "    const cut = event.data.indexOf (\"\\n\");\n"
           "    window.__JUCE__.backend.emitByBackend (JSON.parse (event.data.slice (0, cut)), event.data.slice (cut + 1));\n"
           "  };\n"
           "}) ();\n";
}

} // namespace pelk
