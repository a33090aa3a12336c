// A host of the test suite that loads the built plug-in binary and, again and again, plays an
// instance while its audio thread and another host thread change "model", then destroys it at
// a random moment on the host's main thread. The plug-in's own message thread meanwhile loads
// the models asked for, so a destruction often meets a model load under way.
//
// plugin_stress_host vst3 <binary in the bundle> [iterations] [seed]
// plugin_stress_host lv2 <bundle folder> [iterations] [seed]
#include "HostedPlugin.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <thread>

namespace
{
    using namespace pelk::host;
    using Clock = std::chrono::steady_clock;

    double millisecondsSince (Clock::time_point start)
    {
        return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
    }

    // Plays blocks as a host's audio thread does, a little faster than real time, with a change
    // of "model" now and then by automation and by the controller map.
    void playUntilStopped (HostedInstance& instance, const std::atomic<bool>& stop, unsigned seed)
    {
        std::mt19937 random (seed);
        Block block;

        for (int n = 0; ! stop.load(); ++n)
        {
            block.playing = n % 64 < 56;   // a stop now and then, when the edit controller reaches the processor
            block.model.reset();
            block.controller23.reset();

            if (random() % 8 == 0)
                block.model = std::uniform_real_distribution<float> (0.0f, 1.0f) (random);

            if (random() % 12 == 0)
                block.controller23 = (int) (random() % 128);

            block.note = n % 4 == 0 ? 36 + (int) (random() % 24) : -1;
            instance.process (block);

            if (block.playing)
                block.position += block.numSamples;

            std::this_thread::sleep_for (std::chrono::microseconds (500));
        }
    }

    void changeModelUntilStopped (HostedInstance& instance, const std::atomic<bool>& stop, unsigned seed)
    {
        std::mt19937 random (seed);

        while (! stop.load())
        {
            instance.changeModelFromHost (random);
            std::this_thread::sleep_for (std::chrono::microseconds (1000 + random() % 4000));
        }
    }
}

int main (int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf (stderr, "usage: %s vst3 <binary> | lv2 <bundle> [iterations] [seed]\n", argv[0]);
        return 2;
    }

    const std::string format = argv[1];
    const std::string path = argv[2];
    const int iterations = argc > 3 ? std::stoi (argv[3]) : 200;
    const unsigned seed = argc > 4 ? (unsigned) std::stoul (argv[4]) : std::random_device()();
    std::printf ("%s %s: %d iterations, seed %u\n", format.c_str(), path.c_str(), iterations, seed);

    try
    {
        const auto plugin = format == "vst3" ? loadVst3 (path) : loadLv2 (path);
        std::mt19937 random (seed);
        double longestCreation = 0.0, longestDestruction = 0.0, destructions = 0.0;
        const auto start = Clock::now();

        for (int i = 0; i < iterations; ++i)
        {
            auto created = Clock::now();
            auto instance = plugin->instantiate();
            longestCreation = std::max (longestCreation, millisecondsSince (created));

            std::atomic<bool> stop { false };
            std::thread audio ([&, s = (unsigned) random()] { playUntilStopped (*instance, stop, s); });
            std::thread other ([&, s = (unsigned) random()] { changeModelUntilStopped (*instance, stop, s); });

            // Lives long enough to load a model or two, and ends at a moment the host chooses.
            std::this_thread::sleep_for (std::chrono::microseconds (5000 + random() % 40000));
            stop = true;
            audio.join();
            other.join();

            const auto destroyed = Clock::now();
            instance.reset();
            const auto took = millisecondsSince (destroyed);
            longestDestruction = std::max (longestDestruction, took);
            destructions += took;
        }

        std::printf ("PASS: %d instances in %.1f s; creation at most %.1f ms; destruction %.2f ms on average, at most %.1f ms\n",
                     iterations, millisecondsSince (start) / 1000.0, longestCreation,
                     iterations > 0 ? destructions / iterations : 0.0, longestDestruction);
        return 0;
    }
    catch (const std::exception& e)
    {
        std::fprintf (stderr, "FAIL: %s\n", e.what());
        return 1;
    }
}
