// How long the message thread is held by the editor's readers of what the user's folders and
// the page hand it: theme folders with tag-heavy and hostile files, settings files nested
// far past the limit, and page messages. Run by hand: build/tests/reader_benchmark

#include "PageBridge.h"
#include "PluginResources.h"
#include "Settings.h"
#include "SpecialFiles.h"
#include "TemporaryFolder.h"
#include "Themes.h"

#include <benchmark/benchmark.h>

#include <string>

namespace
{
    /** A user folder with its theme folders, and the store the editor would build. */
    struct ThemeFolders
    {
        ThemeFolders() { shared.createDirectory(); }

        juce::File theme (const juce::String& name, const juce::String& text) const
        {
            const auto file = shared.getChildFile (name);
            file.replaceWithText (text);
            return file;
        }

        void select (const juce::String& name) const { pelk::Settings ({}, user.get()).save ("themeFile", name); }

        pelk::test::TemporaryFolder user, plugin;
        const pelk::ScopedPluginResourceDirectory resources { plugin.get() };
        const juce::File shared = user.get().getChildFile ("Pelk/Themes");
        const pelk::Themes themes { "halcyra", "Halcyra", user.get() };
    };

    // "@theme" on a line of its own, without a value, markers times, then the name.
    juce::String markedTheme (int markers)
    {
        return "/*\n" + juce::String::repeatedString (" * @theme \n", markers) + " * @theme Marked\n */\n";
    }

    // What the editor does with themes as it opens: its size, the page's theme list.
    void openWithThemes (benchmark::State& state, const ThemeFolders& folders)
    {
        for (auto _ : state)
        {
            benchmark::DoNotOptimize (folders.themes.getViewSize (true, { 1240, 785 }));
            benchmark::DoNotOptimize (folders.themes.listThemes());
        }
    }

    void themeWithMarkers (benchmark::State& state)
    {
        ThemeFolders folders;
        const auto text = markedTheme ((int) state.range (0));
        folders.theme ("marked.css", text);
        folders.theme ("marked.halcyra.css", text + "/* @expanded 1300x800 */");
        folders.select ("marked.css");
        state.counters["KB"] = (double) text.getNumBytesAsUTF8() / 1024.0;
        openWithThemes (state, folders);
    }

    void hostileThemeFolder (benchmark::State& state)
    {
        ThemeFolders folders;
        folders.theme ("real.css", "/* @theme Real */");

        for (const auto kind : pelk::test::allSpecialFiles)
            pelk::test::placeSpecialFile (folders.shared.getChildFile (juce::String ((int) kind) + ".css"), kind,
                                          folders.user.get().getChildFile ("outside.css"), "/* @theme Outside */");

        folders.select ("2.css");   // the 600 MB one
        openWithThemes (state, folders);
    }

    void deepSettingsFile (benchmark::State& state)
    {
        const pelk::test::TemporaryFolder user;
        const pelk::Settings store ("Halcyra", user.get());
        const auto depth = (int) state.range (0);
        const auto file = store.getDirectory().getChildFile (".settings");
        file.create();
        file.replaceWithText ("{\"expandedView\": " + juce::String::repeatedString ("[", depth) + juce::String::repeatedString ("]", depth) + "}");

        for (auto _ : state)
        {
            juce::var value;
            benchmark::DoNotOptimize (store.load ("expandedView", value));
        }
    }

    void pageMessage (benchmark::State& state, const std::string& text)
    {
        for (auto _ : state)
        {
            auto hadNul = false;
            benchmark::DoNotOptimize (pelk::json::parse (text, pelk::PageBridge::messageLimits, &hadNul));
        }

        state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) text.size());
    }

    void nestedPageMessage (benchmark::State& state)
    {
        const auto depth = (size_t) state.range (0);
        pageMessage (state, R"({"eventId":"__juce__invoke","payload":{"name":"saveSetting","params":["k",)" + std::string (depth, '[')
                                + std::string (depth, ']') + R"(],"resultId":1}})");
    }

    void relayPageMessage (benchmark::State& state)
    {
        pageMessage (state, R"({"eventId":"__juce__slidertemperature","payload":{"eventType":"valueChanged","value":1.25}})");
    }
}

// 20,000 markers make a 195 KB theme, 40,000 one of 390 KB.
BENCHMARK (themeWithMarkers)->Arg (2000)->Arg (20000)->Arg (40000)->Unit (benchmark::kMillisecond);
BENCHMARK (hostileThemeFolder)->Unit (benchmark::kMillisecond);
BENCHMARK (deepSettingsFile)->Arg (20)->Arg (100000)->Unit (benchmark::kMicrosecond);
BENCHMARK (nestedPageMessage)->Arg (20)->Arg (75000)->Unit (benchmark::kMicrosecond);
BENCHMARK (relayPageMessage)->Unit (benchmark::kMicrosecond);

BENCHMARK_MAIN();
