// How long the plug-in's editor holds the host's thread when it opens and when it closes, and
// how soon after its window is mapped the window shows the theme's background, under an X
// server (run it with xvfb-run -a). A program run by hand, not a test.
//   editor_benchmark [rounds]
#include "PluginEditor.h"
#include "TestHost.h"

#include <algorithm>
#include <iostream>

namespace
{

void ignoreXErrors();
juce::Colour pixelAt (juce::Point<int> point);

void summary (const char* name, std::vector<double> samples)
{
    std::sort (samples.begin(), samples.end());
    std::cout << name << ": median " << samples[samples.size() / 2] << " ms, min " << samples.front() << " ms, max "
              << samples.back() << " ms (" << samples.size() << " rounds)\n";
}

bool near (juce::Colour a, juce::Colour b)
{
    return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue()) < 12;
}

} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    ignoreXErrors();
    const auto rounds = argc > 1 ? juce::String (argv[1]).getIntValue() : 20;
    const auto temporaryHome = juce::File::createTempFile ("home");
    temporaryHome.createDirectory();
    setenv ("HOME", temporaryHome.getFullPathName().toRawUTF8(), 1);

    pelk::test::TestHost host;
    std::vector<double> opening, closing, firstFrame;
    const auto background = juce::Colour (0xffe7e3dd);   // Studio, light

    for (int round = 0; round < rounds; ++round)
    {
        juce::Component window;
        window.setOpaque (true);
        window.setBounds (0, 0, 832, 520);

        // The host's thread: the editor made and put into the host's window, which is mapped.
        const auto start = juce::Time::getMillisecondCounterHiRes();
        auto editor = std::make_unique<HalcyraAudioProcessorEditor> (host.processor);
        window.addAndMakeVisible (*editor);
        window.addToDesktop (0);
        window.setVisible (true);
        const auto mapped = juce::Time::getMillisecondCounterHiRes();
        opening.push_back (mapped - start);

        // The first frame the X server shows in the middle of the window.
        const auto middle = window.getScreenBounds().getCentre();
        while (! near (pixelAt (middle), background) && juce::Time::getMillisecondCounterHiRes() - mapped < 10000.0)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        firstFrame.push_back (juce::Time::getMillisecondCounterHiRes() - mapped);

        juce::MessageManager::getInstance()->runDispatchLoopUntil (round % 2 == 0 ? 300 : 2000);

        const auto closeStart = juce::Time::getMillisecondCounterHiRes();
        editor.reset();
        closing.push_back (juce::Time::getMillisecondCounterHiRes() - closeStart);
        window.removeFromDesktop();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    }

    summary ("host's thread held by opening the editor (made, put in a window, mapped)", opening);
    summary ("mapping to the first frame with the theme's background", firstFrame);
    summary ("host's thread held by closing the editor", closing);
    temporaryHome.deleteRecursively();
    return 0;
}

// Last, as Xlib's macros clash with the names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace
{

void ignoreXErrors()
{
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
}

juce::Colour pixelAt (juce::Point<int> point)
{
    static auto* display = XOpenDisplay (nullptr);
    juce::Colour colour;

    if (auto* image = XGetImage (display, DefaultRootWindow (display), point.x, point.y, 1, 1, AllPlanes, ZPixmap))
    {
        const auto pixel = XGetPixel (image, 0, 0);
        colour = juce::Colour ((juce::uint8) ((pixel >> 16) & 0xff), (juce::uint8) ((pixel >> 8) & 0xff), (juce::uint8) (pixel & 0xff));
        XDestroyImage (image);
    }

    return colour;
}

} // namespace
