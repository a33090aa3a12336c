// The built LV2 bundle as a host sees it through lilv: its class, and for every parameter
// with scale points, that each point's value selects the entry of its label.
#include "PluginProcessor.h"
#include "PluginResources.h"

#include <gtest/gtest.h>
#include <lilv/lilv.h>

#include <memory>

namespace
{
    const juce::File bundle (PELK_LV2_BUNDLE);

    // These wrap what lilv hands over to the caller to free. Nodes got from a collection, the
    // plugin and its URI stay lilv's own and are used as plain pointers.
    struct WorldDeleter { void operator() (LilvWorld* w) const { lilv_world_free (w); } };
    struct NodeDeleter { void operator() (LilvNode* n) const { lilv_node_free (n); } };
    struct NodesDeleter { void operator() (LilvNodes* n) const { lilv_nodes_free (n); } };
    using Node = std::unique_ptr<LilvNode, NodeDeleter>;
    using Nodes = std::unique_ptr<LilvNodes, NodesDeleter>;

    juce::String bundleUri (const juce::File& folder) { return "file://" + folder.getFullPathName() + "/"; }

    // LV2's core schema and the bundle alone: nothing installed elsewhere.
    struct HostView
    {
        HostView()
        {
            for (const auto& folder : { juce::File ("/usr/lib/lv2/core.lv2"), bundle })
            {
                const Node uri (lilv_new_uri (world.get(), bundleUri (folder).toRawUTF8()));
                lilv_world_load_bundle (world.get(), uri.get());
            }

            // Both calls work on what the bundles above declared, so they come after the loading.
            // The core bundle supplies the plugin classes and their labels.
            lilv_world_load_specifications (world.get());
            lilv_world_load_plugin_classes (world.get());

            const auto* plugins = lilv_world_get_all_plugins (world.get());
            // The pointer stays null unless exactly one plugin was found, so the tests' null
            // checks also reject an empty bundle or one with several plugins.
            if (lilv_plugins_size (plugins) == 1)
                plugin = lilv_plugins_get (plugins, lilv_plugins_begin (plugins));
        }

        Node uri (const char* text) const { return Node (lilv_new_uri (world.get(), text)); }

        // Owns the data that plugin points into, so a HostView must live as long as anything read
        // from its plugin.
        std::unique_ptr<LilvWorld, WorldDeleter> world { lilv_world_new() };
        const LilvPlugin* plugin = nullptr;
    };

    template <typename Fn>
    void forEach (const LilvNodes* nodes, Fn&& fn)
    {
        // The first argument is the prefix of lilv's collection functions, the last one the
        // parameter. The nodes passed to fn belong to the collection and must not be freed.
        LILV_FOREACH (nodes, i, nodes)
            fn (lilv_nodes_get (nodes, i));
    }
}

TEST (Lv2Bundle, IsOneInstrumentPlugin)
{
    HostView host;
    ASSERT_NE (host.plugin, nullptr);
    EXPECT_STREQ (lilv_node_as_string (lilv_plugin_class_get_label (lilv_plugin_get_class (host.plugin))), "Instrument Plugin");
    EXPECT_TRUE (lilv_plugin_verify (host.plugin));
}

TEST (Lv2Bundle, EveryScalePointSelectsItsLabel)
{
    HostView host;
    ASSERT_NE (host.plugin, nullptr);

    // Declared before the processor, so the bundle's own resources are in force while it is built
    // and until it is gone.
    const pelk::ScopedPluginResourceDirectory resources (bundle.getChildFile ("Resources"));
    HalcyraAudioProcessor processor;

    const auto prefix = juce::String (lilv_node_as_uri (lilv_plugin_get_uri (host.plugin))) + ":";
    const auto writable = host.uri ("http://lv2plug.in/ns/ext/patch#writable");
    const auto scalePoint = host.uri (LILV_NS_LV2 "scalePoint");
    const auto label = host.uri (LILV_NS_RDFS "label");
    const auto value = host.uri (LILV_NS_RDF "value");

    const Nodes parameters (lilv_plugin_get_value (host.plugin, writable.get()));
    // Every parameter must appear as one writable property; a missing or extra one fails before
    // any values are compared.
    ASSERT_EQ (lilv_nodes_size (parameters.get()), (unsigned) processor.getParameters().size());

    int choicesSeen = 0;

    forEach (parameters.get(), [&] (const LilvNode* node)
    {
        const juce::String id = juce::String (lilv_node_as_uri (node)).fromFirstOccurrenceOf (prefix, false, false);
        SCOPED_TRACE (id);
        auto* parameter = processor.parameters.getParameter (id);
        // A failed ASSERT leaves just this lambda call, so the remaining parameters are still
        // checked.
        ASSERT_NE (parameter, nullptr);

        const Nodes points (lilv_world_find_nodes (host.world.get(), node, scalePoint.get(), nullptr));

        // A choice with a single entry is left out, here and in the count at the end; the two
        // conditions must stay the same for the totals to agree.
        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter); choice != nullptr && choice->choices.size() > 1)
        {
            EXPECT_EQ (lilv_nodes_size (points.get()), (unsigned) choice->choices.size());
            ++choicesSeen;
        }

        forEach (points.get(), [&] (const LilvNode* point)
        {
            const Node text (lilv_world_get (host.world.get(), point, label.get(), nullptr));
            const Node number (lilv_world_get (host.world.get(), point, value.get(), nullptr));
            ASSERT_TRUE (text != nullptr && number != nullptr);

            // As JUCE's LV2 client applies a value the host sends.
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (lilv_node_as_float (number.get())));
            // Reading the text back shows that the point's value, after its trip through the 0 to
            // 1 range, lands on the entry its label names.
            EXPECT_EQ (parameter->getCurrentValueAsText(), juce::String::fromUTF8 (lilv_node_as_string (text.get())));
        });
    });

    int choices = 0;
    for (auto* parameter : processor.getParameters())
        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter); choice != nullptr && choice->choices.size() > 1)
            ++choices;

    // Compares the choices met through the bundle with those the processor has; the minimum below
    // keeps the test from passing with hardly any choices.
    EXPECT_EQ (choicesSeen, choices);
    EXPECT_GE (choices, 8);
}
