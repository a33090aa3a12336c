// The headless page host: the real processor behind the editor's page bridge, whose channel is
// standard input and output (the frames a web-view helper would exchange, for a test's relay to
// carry to a browser), and one answer line per command line read from descriptor 3. Ends when
// descriptor 3 closes.
//   pelk_page_host --pages FOLDER   the page bridge alone, with test pages from FOLDER
//   pelk_page_host --editor [--models NAME,...]
//                                   the real editor (needs an X display, such as Xvfb's) with
//                                   the model files named ("drums_melody.bin" unless given;
//                                   an empty list installs none; plain file names only)
#include "EditorHost.h"
#include "PageHost.h"

#include <algorithm>
#include <fcntl.h>
#include <iostream>
#include <thread>
#include <unistd.h>

namespace
{
    constexpr int commandFd = 3;

    void writeLine (const juce::String& line)
    {
        const auto text = (line + "\n").toStdString();

        for (size_t sent = 0; sent < text.size();)
        {
            const auto written = write (commandFd, text.data() + sent, text.size() - sent);

            if (written <= 0)
                return;

            sent += (size_t) written;
        }
    }
} // namespace

int main (int argc, char** argv)
{
    const auto pagesMode = argc == 3 && juce::String (argv[1]) == "--pages";
    const auto editorMode = (argc == 2 || (argc == 4 && juce::String (argv[2]) == "--models"))
                            && juce::String (argv[1]) == "--editor";

    const auto modelFileNames = argc == 4 ? juce::StringArray::fromTokens (argv[3], ",", "")
                                          : juce::StringArray { "drums_melody.bin" };
    // The names become files in the host's own model folder, so only plain names are taken.
    const auto plainName = [] (const juce::String& name)
    { return name.isNotEmpty() && ! name.containsChar ('/') && name != "." && name != ".."; };

    if ((! pagesMode && ! editorMode) || ! std::all_of (modelFileNames.begin(), modelFileNames.end(), plainName)
        || fcntl (commandFd, F_GETFD) < 0)
    {
        std::cerr << "usage: pelk_page_host --pages FOLDER | --editor [--models NAME,...]   (frames on 0 and 1, commands on 3)\n";
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juce;
    auto* messageManager = juce::MessageManager::getInstance();
    std::unique_ptr<pelk::tools::PageHost> pageHost;
    std::unique_ptr<pelk::tools::EditorHost> editorHost;

    if (pagesMode)
        pageHost = std::make_unique<pelk::tools::PageHost> (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]));
    else
        editorHost = std::make_unique<pelk::tools::EditorHost> (modelFileNames);

    const auto command = [&] (const juce::String& line)
    {
        return pageHost != nullptr ? pageHost->command (line) : editorHost->command (line);
    };

    std::thread reader ([messageManager, &command]
    {
        std::string pending;
        char buffer[4096];

        for (ssize_t got; (got = read (commandFd, buffer, sizeof (buffer))) > 0;)
        {
            pending.append (buffer, (size_t) got);

            for (auto end = pending.find ('\n'); end != std::string::npos; end = pending.find ('\n'))
            {
                const auto line = juce::String::fromUTF8 (pending.data(), (int) end);
                pending.erase (0, end + 1);
                juce::MessageManager::callAsync ([&command, line] { writeLine (command (line)); });
            }
        }

        juce::MessageManager::callAsync ([messageManager] { messageManager->stopDispatchLoop(); });
    });

    messageManager->runDispatchLoop();
    reader.join();
    return 0;
}
