// Writes the Turtle files of the LV2 bundle (manifest.ttl, dsp.ttl, ui.ttl) from the
// plug-in's own processor, its parameters and its editor, replacing those of JUCE's helper:
//   pelk_lv2_ttl --bundle DIR --binary FILE --uri URI --name NAME --version X.Y.Z
//                [--maintainer NAME] [--homepage URL]
// The processor finds its models in the bundle's resource folder, so the model list is the
// one the installed plug-in offers.
#include "Lv2Description.h"
#include "Lv2Turtle.h"
#include "PluginFactory.h"
#include "PluginResources.h"

#include <iostream>
#include <map>

namespace
{
    constexpr const char* usage = "usage: pelk_lv2_ttl --bundle DIR --binary FILE --uri URI --name NAME "
                                  "--version X.Y.Z [--maintainer NAME] [--homepage URL]\n";

    // Reads the arguments as pairs of name and value. A repeated option keeps its last value, and
    // an unknown one is stored but not looked up.
    std::optional<std::map<juce::String, juce::String>> parseOptions (int argc, char** argv)
    {
        std::map<juce::String, juce::String> options;

        for (int i = 1; i + 1 < argc; i += 2)
        {
            const juce::String name (argv[i]);
            if (! name.startsWith ("--"))
                return std::nullopt;

            options[name.substring (2)] = juce::String::fromUTF8 (argv[i + 1]);
        }

        // argc counts the program name, so complete pairs make it odd; an even count means that
        // the last option has no value.
        if (argc % 2 == 0)
            return std::nullopt;

        // Indexing adds an empty entry for a missing name, so a missing option and an empty value
        // are refused alike.
        for (const auto* required : { "bundle", "binary", "uri", "name", "version" })
            if (options[required].isEmpty())
                return std::nullopt;

        return options;
    }

    // The whole text or nothing: written beside the target, checked, then renamed over it.
    bool writeFile (const juce::File& file, const juce::String& text)
    {
        // Deletes its file when it goes out of scope, so an early return leaves no partial file
        // behind.
        const juce::TemporaryFile temporary (file);
        const auto bytes = text.toStdString();

        {
            // The inner scope closes the stream before the file is measured and renamed; an open
            // file may block the rename on some systems.
            juce::FileOutputStream stream (temporary.getFile());
            if (! stream.openedOk() || ! stream.write (bytes.data(), bytes.size()))
                return false;

            // The stream buffers its output, so a full disk may show only after the flush, in the
            // status.
            stream.flush();
            if (stream.getStatus().failed())
                return false;
        }

        return temporary.getFile().getSize() == (juce::int64) bytes.size() && temporary.overwriteTargetFileWithTemporary();
    }
}

int main (int argc, char** argv)
{
    const auto options = parseOptions (argc, argv);
    if (! options.has_value())
    {
        std::cerr << usage;
        // 2 stands for wrong usage; the failures further down return 1.
        return 2;
    }

    // Options that were not given read as an empty string, which leaves out the maintainer or
    // homepage later.
    auto get = [&options] (const char* name) { return options->count (name) != 0 ? options->at (name) : juce::String(); };

    // A relative path is resolved against the working directory, while an absolute one is taken as
    // it is.
    const juce::File bundle (juce::File::getCurrentWorkingDirectory().getChildFile (get ("bundle")));
    // Declared before the processor, so JUCE is running when that is built and is shut down only
    // after it is destroyed. The resource folder below has to be set before the processor is
    // created for the same reason of order.
    const juce::ScopedJuceInitialiser_GUI juce;
    const pelk::ScopedPluginResourceDirectory resources (bundle.getChildFile ("Resources"));

    // Built as JUCE's LV2 client builds it.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_LV2);
    // The AudioProcessor constructor reads the wrapper type, so it must be set before this call
    // and is reset after it.
    const std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

    pelk::lv2::PluginDescription plugin;
    plugin.uri = get ("uri");
    plugin.name = get ("name");
    plugin.version = get ("version");
    plugin.maintainerName = get ("maintainer");
    plugin.maintainerHomepage = get ("homepage");
    plugin.binary = get ("binary");
    plugin.parameters = pelk::lv2::describeParameters (*processor);

    // describeParameters skips parameters without a range, so unequal counts mean that one would
    // be missing from the files.
    if (plugin.parameters.size() != (size_t) processor->getParameters().size())
    {
        std::cerr << "pelk_lv2_ttl: every parameter must have a range\n";
        return 1;
    }

    for (const auto& parameter : plugin.parameters)
    {
        // Other characters would be escaped in the IRI, and the name would then differ from the
        // client's.
        if (! pelk::lv2::isPlainParameterId (parameter.id))
        {
            std::cerr << "pelk_lv2_ttl: parameter ID \"" << parameter.id << "\" cannot stand in a URI as it is\n";
            return 1;
        }
    }

    // portsTtl writes a fixed list of ports without audio, so a processor with audio channels
    // would be described wrongly.
    if (processor->getTotalNumInputChannels() != 0 || processor->getTotalNumOutputChannels() != 0)
    {
        std::cerr << "pelk_lv2_ttl: the description has no audio ports\n";
        return 1;
    }

    for (int i = 0; i < processor->getNumPrograms(); ++i)
        plugin.programNames.push_back (processor->getProgramName (i));

    plugin.hasEditor = processor->hasEditor();
    if (plugin.hasEditor)
    {
        // The editor must be gone before its processor, which the end of this block ensures.
        const std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditorIfNeeded());
        plugin.userResizableEditor = editor != nullptr && editor->isResizable();
    }

    // All three texts are built before the first file is touched. ui.ttl is written even without
    // an editor, but the manifest then does not refer to it.
    const std::pair<const char*, juce::String> files[] { { "manifest.ttl", pelk::lv2::manifestTtl (plugin) },
                                                         { "dsp.ttl", pelk::lv2::dspTtl (plugin) },
                                                         { "ui.ttl", pelk::lv2::uiTtl (plugin) } };

    for (const auto& [name, text] : files)
    {
        // Files are replaced one by one, so a failure here leaves the earlier ones already
        // updated.
        if (! writeFile (bundle.getChildFile (name), text))
        {
            std::cerr << "pelk_lv2_ttl: could not write " << bundle.getChildFile (name).getFullPathName() << "\n";
            return 1;
        }
    }

    return 0;
}
