/*
 * Builds the text of the bundle's three Turtle documents from one PluginDescription. Each document
 * starts with the same prefix block and is then put together from fragments, with text, numbers
 * and IRIs passed through the three turtle functions that quote or escape them. The documents
 * refer to each other by IRI, so the small URI helpers are the one place where those names are
 * formed. Fragments placed inside the plug-in's statement end in " ;" or are empty, apart from the
 * ports, which come last and are closed by the caller.
 */
#include "Lv2Turtle.h"

#include <charconv>
#include <cmath>

namespace pelk::lv2
{

namespace
{
    // JUCE's LV2 client names its editor, its program property, its presets and parameters so.
    juce::String uiUri (const PluginDescription& plugin) { return plugin.uri + ":UI"; }
    juce::String programUri (const PluginDescription& plugin) { return plugin.uri + ":Program"; }
    // Preset URIs count from 1 while program indices count from 0, so program 0 becomes
    // ":preset1".
    juce::String presetUri (const PluginDescription& plugin, int index) { return plugin.uri + ":preset" + juce::String (index + 1); }
    juce::String parameterUri (const PluginDescription& plugin, const ParameterDescription& parameter)
    {
        return plugin.uri + ":" + parameter.id;
    }

    // A prefix must be declared here before any of the writers below can use it; the blank line at
    // the end separates the block from the first statement.
    const char* const prefixes =
        "@prefix atom:  <http://lv2plug.in/ns/ext/atom#> .\n"
        "@prefix bufs:  <http://lv2plug.in/ns/ext/buf-size#> .\n"
        "@prefix doap:  <http://usefulinc.com/ns/doap#> .\n"
        "@prefix foaf:  <http://xmlns.com/foaf/0.1/> .\n"
        "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
        "@prefix midi:  <http://lv2plug.in/ns/ext/midi#> .\n"
        "@prefix opts:  <http://lv2plug.in/ns/ext/options#> .\n"
        "@prefix param: <http://lv2plug.in/ns/ext/parameters#> .\n"
        "@prefix patch: <http://lv2plug.in/ns/ext/patch#> .\n"
        "@prefix pprop: <http://lv2plug.in/ns/ext/port-props#> .\n"
        "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
        "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
        "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
        "@prefix rsz:   <http://lv2plug.in/ns/ext/resize-port#> .\n"
        "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
        "@prefix time:  <http://lv2plug.in/ns/ext/time#> .\n"
        "@prefix ui:    <http://lv2plug.in/ns/extensions/ui#> .\n"
        "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
        "@prefix urid:  <http://lv2plug.in/ns/ext/urid#> .\n"
        "@prefix xsd:   <http://www.w3.org/2001/XMLSchema#> .\n"
        "\n";

    juce::String hex2 (int byte) { return juce::String::toHexString (byte).paddedLeft ('0', 2).toUpperCase(); }

    // The last two numbers of "major.minor.micro", as LV2 counts a plug-in's versions.
    int versionPart (const juce::String& version, int fromBack)
    {
        // Counts from the end: for "1.4.2", fromBack 1 gives 2 and fromBack 2 gives 4. With too
        // few parts the index is out of range, StringArray returns an empty string and the result
        // is 0.
        const auto parts = juce::StringArray::fromTokens (version, ".", "");
        return juce::jmax (0, parts[parts.size() - fromBack].getIntValue());
    }

    juce::String parameterTtl (const PluginDescription& plugin, const ParameterDescription& parameter)
    {
        juce::String text;
        // The maximum is left without a separator because what follows depends on the scale
        // points: the first one adds " ;" and its predicate, later ones a comma, and the return
        // closes the statement with " .".
        text << turtleIri (parameterUri (plugin, parameter)) << "\n"
             << "\ta lv2:Parameter ;\n"
             << "\trdfs:label " << turtleString (parameter.label) << " ;\n"
             << "\trdfs:range atom:Float ;\n"
             << "\tlv2:default " << turtleDecimal (parameter.defaultValue) << " ;\n"
             << "\tlv2:minimum " << turtleDecimal (parameter.minimum) << " ;\n"
             << "\tlv2:maximum " << turtleDecimal (parameter.maximum);

        for (size_t i = 0; i < parameter.scalePoints.size(); ++i)
        {
            const auto& point = parameter.scalePoints[i];
            text << (i == 0 ? " ;\n\tlv2:scalePoint " : " , ")
                 << "[ rdfs:label " << turtleString (point.label) << " ; rdf:value " << turtleDecimal (point.value) << " ]";
        }

        return text + " .\n\n";
    }

    juce::String maintainerTtl (const PluginDescription& plugin)
    {
        // Returning nothing is valid here, since the caller inserts this between two complete
        // predicates.
        if (plugin.maintainerName.isEmpty())
            return {};

        juce::String text;
        text << "\tdoap:maintainer [\n"
             << "\t\ta foaf:Person ;\n"
             << "\t\tfoaf:name " << turtleString (plugin.maintainerName);

        // The name line is left open so that the separator is written only when a homepage
        // follows.
        if (plugin.maintainerHomepage.isNotEmpty())
            text << " ;\n\t\tfoaf:homepage " << turtleIri (plugin.maintainerHomepage);

        return text + "\n\t] ;\n";
    }

    juce::String parameterListTtl (const PluginDescription& plugin, const char* predicate)
    {
        // A predicate without an object is a syntax error in Turtle, so an empty list must drop
        // the whole line.
        if (plugin.parameters.empty())
            return {};

        juce::String text;
        text << "\tpatch:" << predicate;

        // These IRIs come from the same helper as the subjects in parameterTtl; a reader matches
        // the two by exact IRI.
        for (size_t i = 0; i < plugin.parameters.size(); ++i)
            text << (i == 0 ? "\n\t\t" : " ,\n\t\t") << turtleIri (parameterUri (plugin, plugin.parameters[i]));

        return text + " ;\n";
    }

    // The ports of JUCE's LV2 client for a plug-in without audio channels, in its order.
    juce::String portsTtl (const PluginDescription& plugin)
    {
        // Room for a patch:Set of every parameter at once, and for the MIDI beside it.
        const auto atomBufferSize = juce::String ((int) plugin.parameters.size() * 72 + 8192);

        // Both atom ports ask for the same size: 10 parameters give 10 * 72 + 8192 = 8912 bytes.
        // The indices must stay consecutive from 0 and match the order in which the client
        // connects its ports. The text ends without a separator, so nothing but the closing " ."
        // may follow it.
        return "\tlv2:port [\n"
               "\t\ta lv2:InputPort , atom:AtomPort ;\n"
               "\t\tlv2:index 0 ;\n"
               "\t\tlv2:symbol \"in\" ;\n"
               "\t\tlv2:name \"In\" ;\n"
               "\t\tlv2:designation lv2:control ;\n"
               "\t\tatom:bufferType atom:Sequence ;\n"
               "\t\tatom:supports midi:MidiEvent , patch:Message , time:Position ;\n"
               "\t\trsz:minimumSize " + atomBufferSize + " ;\n"
               "\t] , [\n"
               "\t\ta lv2:OutputPort , atom:AtomPort ;\n"
               "\t\tlv2:index 1 ;\n"
               "\t\tlv2:symbol \"out\" ;\n"
               "\t\tlv2:name \"Out\" ;\n"
               "\t\tlv2:designation lv2:control ;\n"
               "\t\tatom:bufferType atom:Sequence ;\n"
               "\t\tatom:supports midi:MidiEvent , patch:Message ;\n"
               "\t\trsz:minimumSize " + atomBufferSize + " ;\n"
               "\t] , [\n"
               "\t\ta lv2:OutputPort , lv2:ControlPort ;\n"
               "\t\tlv2:index 2 ;\n"
               "\t\tlv2:symbol \"latency\" ;\n"
               "\t\tlv2:name \"Latency\" ;\n"
               "\t\tlv2:designation lv2:latency ;\n"
               "\t\tlv2:portProperty lv2:reportsLatency , lv2:integer , lv2:connectionOptional , pprop:notOnGUI ;\n"
               "\t\tunits:unit units:frame ;\n"
               "\t] , [\n"
               "\t\ta lv2:InputPort , lv2:ControlPort ;\n"
               "\t\tlv2:index 3 ;\n"
               "\t\tlv2:symbol \"freeWheeling\" ;\n"
               "\t\tlv2:name \"Free Wheeling\" ;\n"
               "\t\tlv2:designation lv2:freeWheeling ;\n"
               "\t\tlv2:default 0.0 ;\n"
               "\t\tlv2:minimum 0.0 ;\n"
               "\t\tlv2:maximum 1.0 ;\n"
               "\t\tlv2:portProperty lv2:toggled , lv2:connectionOptional , pprop:notOnGUI ;\n"
               "\t] , [\n"
               "\t\ta lv2:InputPort , lv2:ControlPort ;\n"
               "\t\tlv2:index 4 ;\n"
               "\t\tlv2:symbol \"enabled\" ;\n"
               "\t\tlv2:name \"Enabled\" ;\n"
               "\t\tlv2:designation lv2:enabled ;\n"
               "\t\tlv2:default 1.0 ;\n"
               "\t\tlv2:minimum 0.0 ;\n"
               "\t\tlv2:maximum 1.0 ;\n"
               "\t\tlv2:portProperty lv2:toggled , lv2:connectionOptional , pprop:notOnGUI ;\n"
               "\t]";
    }
}

juce::String turtleString (const juce::String& text)
{
    juce::String result ("\"");

    // Walks whole characters, not bytes, so text beyond ASCII passes through the default branch
    // unchanged.
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;

        switch (c)
        {
            case '"':  result << "\\\""; break;
            // The backslash must be escaped as well, or it would join the next character into an
            // escape of its own.
            case '\\': result << "\\\\"; break;
            case '\n': result << "\\n"; break;
            case '\r': result << "\\r"; break;
            case '\t': result << "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7f)
                    result << "\\u00" << hex2 ((int) c);
                else
                    result << juce::String::charToString (c);
        }
    }

    return result + "\"";
}

// std::to_chars ignores the locale, so the separator is always a point, and it writes the shortest
// digits that read back as the same float: 0.1f gives "0.1".
juce::String turtleDecimal (float value)
{
    // Infinity and NaN have no decimal form; to_chars would write words that are not a Turtle
    // number. Debug builds stop here, others write 0.0.
    if (! std::isfinite (value))
    {
        jassertfalse;
        value = 0.0f;
    }

    // Fixed notation can be long: the largest float, about 3.4e38, takes 39 digits and perhaps a
    // sign, well within the buffer. The length is taken from the end pointer, as to_chars adds no
    // terminator.
    char buffer[64] {};
    const auto end = std::to_chars (buffer, buffer + sizeof (buffer) - 1, value, std::chars_format::fixed).ptr;
    const juce::String digits (buffer, (size_t) (end - buffer));

    // Without a point Turtle would read an integer, so 1 becomes "1.0".
    return digits.containsChar ('.') ? digits : digits + ".0";
}

juce::String turtleIri (const juce::String& text)
{
    juce::String result ("<");

    for (const auto byte : text.toStdString())
    {
        const auto c = (unsigned char) byte;

        // A space becomes %20. The percent sign is escaped too, so callers must pass text that is
        // not yet escaped: "a%20b" would come out as "a%2520b".
        if (c <= 0x20 || c == 0x7f || juce::String ("<>\"{}|^`\\%").containsChar ((juce::juce_wchar) c))
            result << "%" << hex2 (c);
        else
            result << juce::String::charToString ((juce::juce_wchar) c);
    }

    return result + ">";
}

juce::String manifestTtl (const PluginDescription& plugin)
{
    juce::String text (prefixes);

    // The binary is a file name, which Turtle resolves relative to the document, so it has to lie
    // in the same folder.
    text << turtleIri (plugin.uri) << "\n"
         << "\ta lv2:Plugin , lv2:InstrumentPlugin ;\n"
         << "\tlv2:binary " << turtleIri (plugin.binary) << " ;\n"
         << "\trdfs:seeAlso <dsp.ttl> .\n\n";

    // Uses the same condition and URI as the ui:ui line in dspTtl; the two must change together.
    if (plugin.hasEditor)
        text << turtleIri (uiUri (plugin)) << "\n"
             << "\ta ui:X11UI ;\n"
             << "\tlv2:binary " << turtleIri (plugin.binary) << " ;\n"
             << "\trdfs:seeAlso <ui.ttl> .\n\n";

    // Without programs there are no presets, and the property below would have no user.
    if (plugin.programNames.empty())
        return text;

    // Each preset selects its program through this property of the plug-in's state.
    text << turtleIri (programUri (plugin)) << "\n"
         << "\ta rdf:Property ;\n"
         << "\trdfs:label \"Program\" ;\n"
         << "\trdfs:comment \"The index of the plug-in program that a preset selects.\" ;\n"
         << "\trdfs:range xsd:int .\n\n";

    for (size_t i = 0; i < plugin.programNames.size(); ++i)
    {
        const auto& name = plugin.programNames[i];

        // The state holds the zero-based program index, unlike the URI: the second program is
        // ":preset2" with the value 1. A preset needs a label, so an empty name is replaced.
        text << turtleIri (presetUri (plugin, (int) i)) << "\n"
             << "\ta pset:Preset ;\n"
             << "\tlv2:appliesTo " << turtleIri (plugin.uri) << " ;\n"
             << "\trdfs:label " << turtleString (name.isNotEmpty() ? name : "Default") << " ;\n"
             << "\tstate:state [ " << turtleIri (programUri (plugin)) << " \"" << (int) i << "\"^^xsd:int ] .\n\n";
    }

    return text;
}

juce::String dspTtl (const PluginDescription& plugin)
{
    juce::String text (prefixes);

    // Each parameter is a statement of its own and must be complete before the plug-in's statement
    // opens below.
    for (const auto& parameter : plugin.parameters)
        text << parameterTtl (plugin, parameter);

    // From here to portsTtl everything is one statement about the plug-in. A line added in between
    // must end in " ;", and the optional parts must bring their own.
    text << turtleIri (plugin.uri) << "\n"
         << "\ta lv2:Plugin , lv2:InstrumentPlugin , doap:Project ;\n"
         << "\tdoap:name " << turtleString (plugin.name) << " ;\n"
         << "\tlv2:minorVersion " << versionPart (plugin.version, 2) << " ;\n"
         << "\tlv2:microVersion " << versionPart (plugin.version, 1) << " ;\n"
         << maintainerTtl (plugin)
         << "\tdoap:release [\n"
         << "\t\ta doap:Version ;\n"
         << "\t\tdoap:revision " << turtleString (plugin.version) << "\n"
         << "\t] ;\n";

    if (plugin.hasEditor)
        text << "\tui:ui " << turtleIri (uiUri (plugin)) << " ;\n";

    // Both lists name the same parameters, so a host may set each one and is also told of its
    // changes.
    text << "\tlv2:optionalFeature lv2:hardRTCapable ;\n"
         << "\tlv2:requiredFeature urid:map , opts:options , bufs:boundedBlockLength ;\n"
         << "\topts:supportedOption bufs:maxBlockLength ;\n"
         << "\tlv2:extensionData state:interface ;\n"
         << parameterListTtl (plugin, "writable")
         << parameterListTtl (plugin, "readable")
         << portsTtl (plugin) << " .\n";

    return text;
}

juce::String uiTtl (const PluginDescription& plugin)
{
    juce::String text (prefixes);

    // The resize entry continues the list of optional features, so it starts with a comma and must
    // stay before the " ;". It tells the host not to let the user resize an editor of fixed size.
    text << turtleIri (uiUri (plugin)) << "\n"
         << "\tlv2:requiredFeature ui:idleInterface , ui:parent , urid:map , <http://lv2plug.in/ns/ext/instance-access> ;\n"
         << "\tlv2:optionalFeature ui:resize , opts:options"
         << (plugin.userResizableEditor ? "" : " , ui:noUserResize") << " ;\n"
         << "\tlv2:extensionData ui:idleInterface , ui:resize , opts:interface ;\n"
         << "\topts:supportedOption ui:scaleFactor , param:sampleRate .\n";

    return text;
}

} // namespace pelk::lv2
