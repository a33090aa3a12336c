// The headless page host: prints the bridge's root address, then answers one line per
// command line read from standard input, and ends when standard input closes.
#include "PageHost.h"

#include <iostream>
#include <thread>

int main (int argc, char** argv)
{
    if (argc != 3 || juce::String (argv[1]) != "--pages")
    {
        std::cerr << "usage: pelk_page_host --pages FOLDER\n";
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juce;
    auto* messageManager = juce::MessageManager::getInstance();
    pelk::tools::PageHost host (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]));
    std::cout << host.getRoot() << std::endl;

    std::thread reader ([messageManager, &host]
    {
        for (std::string line; std::getline (std::cin, line);)
            juce::MessageManager::callAsync ([&host, line] { std::cout << host.command (line) << std::endl; });

        juce::MessageManager::callAsync ([messageManager] { messageManager->stopDispatchLoop(); });
    });

    messageManager->runDispatchLoop();
    reader.join();
    return 0;
}
