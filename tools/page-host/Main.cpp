// The headless page host: prints the bridge's root address, then answers one line per
// command line read from standard input, and ends when standard input closes.
//   pelk_page_host --pages FOLDER   the page bridge alone, with test pages from FOLDER
//   pelk_page_host --editor         the real editor (needs an X display, such as Xvfb's)
#include "EditorHost.h"
#include "PageHost.h"

#include <iostream>
#include <thread>

int main (int argc, char** argv)
{
    const auto pagesMode = argc == 3 && juce::String (argv[1]) == "--pages";
    const auto editorMode = argc == 2 && juce::String (argv[1]) == "--editor";

    if (! pagesMode && ! editorMode)
    {
        std::cerr << "usage: pelk_page_host --pages FOLDER | --editor\n";
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juce;
    auto* messageManager = juce::MessageManager::getInstance();
    std::unique_ptr<pelk::tools::PageHost> pageHost;
    std::unique_ptr<pelk::tools::EditorHost> editorHost;

    if (pagesMode)
        pageHost = std::make_unique<pelk::tools::PageHost> (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]));
    else
        editorHost = std::make_unique<pelk::tools::EditorHost>();

    std::cout << (pageHost != nullptr ? pageHost->getRoot() : editorHost->getRoot()) << std::endl;

    const auto command = [&] (const juce::String& line)
    {
        return pageHost != nullptr ? pageHost->command (line) : editorHost->command (line);
    };

    std::thread reader ([messageManager, &command]
    {
        for (std::string line; std::getline (std::cin, line);)
            juce::MessageManager::callAsync ([&command, line] { std::cout << command (line) << std::endl; });

        juce::MessageManager::callAsync ([messageManager] { messageManager->stopDispatchLoop(); });
    });

    messageManager->runDispatchLoop();
    reader.join();
    return 0;
}
