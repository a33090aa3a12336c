// Runs under Xvfb: pages in the real helper, through the real front-end library. A page hidden
// and shown again reads the native state anew; a drag that starts in the page carries a file to
// another program, with a real pointer.
#include "WebViewFixture.h"

#include "TestHost.h"
#include "WebParameterAttachments.h"

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Handed to posix_spawn so that a started program inherits this process's environment, DISPLAY
// included, and so finds the same X server.
extern char** environ;

using pelk::test::pumpUntil;

namespace
{

/** Three sliders and the scale, reported to the native side whenever they change. */
const std::string statePage = R"page(<!doctype html>
<html><head><link rel="icon" href="data:,">
<script type="module">
  import * as Juce from "./index.js";
  const sliders = ["temperature", "topp", "density"].map ((name) => Juce.getSliderState (name));
  const report = Juce.getNativeFunction ("report");
  const getScale = Juce.getNativeFunction ("getScale");
  let scale = null;
  const send = () => report (Object.fromEntries (sliders.map ((s) => [s.name, s.getScaledValue ()])), scale);
  sliders.forEach ((s) => s.valueChangedEvent.addListener (send));
  window.__JUCE__.backend.addEventListener ("scaleChanged", (s) => { scale = s; send (); });
  getScale ().then ((s) => { scale = s; send (); });
</script></head><body></body></html>)page";

/** A draggable square in the top left corner; a drag of it asks the native side to drag a file. */
const std::string dragPage = R"page(<!doctype html>
<html><head><link rel="icon" href="data:,">
<style>body { margin: 0; } #midi { width: 120px; height: 120px; background: #345; }</style>
<script type="module">
  import * as Juce from "./index.js";
  const dragOut = Juce.getNativeFunction ("dragOut");
  const midi = document.getElementById ("midi");
  midi.addEventListener ("dragstart", (event) => { event.preventDefault (); dragOut (); });
  Juce.getNativeFunction ("ready") ();
</script></head><body><div id="midi" draggable="true"></div></body></html>)page";

// Adds two ways of running other programs to the window fixture. startProgram returns at once, and
// its caller has to kill and reap the process; run waits for the end and only reports success.
class WebViewPageTest : public pelk::test::WebViewWindow
{
protected:
    /** Starts a program with its standard output going to a file. */
    static pid_t startProgram (const juce::StringArray& command, const juce::File& output)
    {
        // argv points into these strings, so all words are in place before the first pointer is
        // taken: a growing vector may move its strings, and short ones keep their characters
        // inside the object.
        std::vector<std::string> words;
        for (const auto& word : command)
            words.push_back (word.toStdString());
        std::vector<char*> argv;
        for (auto& word : words)
            argv.push_back (word.data());
        argv.push_back (nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        // The redirection happens in the child, which leaves the test's own standard output alone.
        // The file is emptied first, so the caller reads only what this program wrote.
        posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, output.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = 0;
        // posix_spawn takes argv[0] as a path and does not search PATH. It returns an error number
        // rather than setting errno; a failure becomes process id 0 here, which callers check for.
        const auto started = posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
        posix_spawn_file_actions_destroy (&actions);
        return started ? pid : 0;
    }

    /** Runs a program to its end, or for at most timeoutMs; true when it exited with 0. */
    static bool run (const juce::StringArray& command, int timeoutMs = 10000)
    {
        juce::ChildProcess process;
        // The exit code is read only once the process has finished. The wait does not run the
        // message loop, so calls from the page are handled in the pumpUntil that follows.
        return process.start (command) && process.waitForProcessToFinish (timeoutMs) && process.getExitCode() == 0;
    }
};

} // namespace

TEST_F (WebViewPageTest, AHiddenPageReadsTheStateAnewWhenShown)
{
    pelk::test::TestHost host;
    auto& parameters = host.processor.parameters;
    std::vector<std::unique_ptr<pelk::WebSliderRelay>> relays;
    std::vector<std::unique_ptr<pelk::WebSliderParameterAttachment>> attachments;
    // Captured by reference below, so getScale answers with whatever the scale is at the time of
    // the call.
    juce::var scale = juce::JSON::parse (R"({"root": 0, "mask": 4095})");
    juce::var shown;
    int reports = 0;

    auto options = pelk::WebViewOptions()
                       .withNativeIntegrationEnabled()
                       .withNativeFunction ("getScale", [&] (auto&, auto complete) { complete (scale); })
                       .withNativeFunction ("report", [&] (const juce::Array<juce::var>& values, auto complete)
                                            {
                                                // The two arguments of the page's report: an object
                                                // of slider values by name, then the scale, which is
                                                // null until getScale has answered.
                                                shown = juce::var (values);
                                                ++reports;
                                                complete (true);
                                            })
                       .withResourceProvider (pelk::test::servePages ({ { "/", statePage } }));

    // The relays have to be in the options before open, which builds the web view from them. Each
    // id serves as the slider's name in the page and as the parameter's id.
    for (const auto* id : { "temperature", "topp", "density" })
        options = options.withOptionsFrom (*relays.emplace_back (std::make_unique<pelk::WebSliderRelay> (id)));

    open (options);

    for (auto& relay : relays)
        attachments.push_back (std::make_unique<pelk::WebSliderParameterAttachment> (*parameters.getParameter (relay->getName()), *relay));

    const auto value = [&] (const char* id) { return parameters.getParameter (id)->convertFrom0to1 (parameters.getParameter (id)->getValue()); };
    // Compares the last report with the native state of this moment. Before the first report shown
    // is void and has size 0. Early reports may still lack the scale or some values, which is why
    // this is polled and not checked once.
    const auto showsNow = [&]
    {
        return shown.size() == 2 && juce::JSON::toString (shown[1], true) == juce::JSON::toString (scale, true)
            && std::abs ((double) shown[0]["temperature"] - value ("temperature")) < 1.0e-5
            && std::abs ((double) shown[0]["topp"] - value ("topp")) < 1.0e-5
            && std::abs ((double) shown[0]["density"] - value ("density")) < 1.0e-5;
    };

    ASSERT_TRUE (pumpUntil (showsNow, 60000)) << juce::JSON::toString (shown, true);

    window.setVisible (false);
    // A predicate that is never true runs the message loop for the whole time, so reports already
    // on their way arrive before the count is taken.
    pumpUntil ([] { return false; }, 300);
    const auto reportsWhileHidden = reports;

    pelk::test::setPlain (parameters.getParameter ("temperature"), 1.5f);
    pelk::test::setPlain (parameters.getParameter ("topp"), 0.5f);
    pelk::test::setPlain (parameters.getParameter ("density"), 0.25f);
    // No scaleChanged event is sent for this, so the page can learn the new scale only by asking
    // getScale again.
    scale = juce::JSON::parse (R"({"root": 2, "mask": 2741})");
    pumpUntil ([] { return false; }, 300);
    EXPECT_EQ (reports, reportsWhileHidden) << "a hidden page hears nothing";

    window.setVisible (true);
    EXPECT_TRUE (pumpUntil (showsNow, 60000)) << juce::JSON::toString (shown, true);
    // showsNow only says that page and parameters agree; this makes sure that they agree on the
    // changed value.
    EXPECT_NEAR (value ("temperature"), 1.5, 1.0e-5) << "the values the page shows are the new ones";

    // The attachments refer to the relays, and the web view's callbacks to locals of this test.
    // The web view is a member of the fixture and would outlive them until TearDown, so both are
    // ended here.
    attachments.clear();
    webView.reset();
}

TEST_F (WebViewPageTest, ADragStartedInThePageCarriesTheFileToAnotherProgram)
{
    const auto file = juce::File::createTempFile (".mid");
    file.replaceWithText ("MThd");
    bool ready = false;
    // Empty until the drag has been answered, then whether it was started. The loop below waits
    // for an answer of either kind.
    std::optional<bool> started;

    open (pelk::WebViewOptions()
              .withNativeIntegrationEnabled()
              .withNativeFunction ("ready", [&] (auto&, auto complete) { ready = true; complete (true); })
              .withNativeFunction ("dragOut", [&] (auto&, auto complete)
                                   {
                                       // The answer may come after this function has returned, so
                                       // complete is copied into the callback.
                                       webView->dragFileOut (file, [&, complete] (bool s) { started = s; complete (s); });
                                   })
              .withResourceProvider (pelk::test::servePages ({ { "/", dragPage } })));
    ASSERT_TRUE (pumpUntil ([&] { return ready; }, 60000));

    const auto targetOutput = juce::File::createTempFile (".txt");
    const auto target = startProgram ({ PELK_DROP_TARGET, "600", "100", "200" }, targetOutput);
    ASSERT_GT (target, 0);
    // The target writes "ready" to its output; until then there may be no window to drop on.
    ASSERT_TRUE (pumpUntil ([&] { return targetOutput.loadFileAsString().contains ("ready"); }, 60000));

    // Press on the square, move past the drag threshold, wait for the helper to take the drag,
    // then carry it over the other program's window and let go.
    const auto square = window.getScreenPosition() + juce::Point<int> (60, 60);
    ASSERT_TRUE (run ({ "xdotool", "mousemove", juce::String (square.x), juce::String (square.y), "mousedown", "1" }));

    // Moves 4 pixels further each time, from (104, 104) to at most (120, 120), still inside the
    // square. It stops at the first answer, even a refusal, which the checks below tell apart from
    // no answer.
    for (int step = 1; step <= 5 && ! started; ++step)
    {
        run ({ "xdotool", "mousemove", juce::String (square.x + 4 * step), juce::String (square.y + 4 * step) });
        pumpUntil ([&] { return started.has_value(); }, 500);
    }

    ASSERT_TRUE (started.has_value()) << "the page asked for the drag";
    EXPECT_TRUE (*started) << "the helper started it";

    // Our window ends at x = 440, so (400, 150) is still over it and the other two points are
    // outside. The pauses let the message loop run between the moves.
    for (const auto& [x, y] : { std::pair { 400, 150 }, std::pair { 690, 190 }, std::pair { 700, 200 } })
    {
        run ({ "xdotool", "mousemove", juce::String (x), juce::String (y) });
        pumpUntil ([] { return false; }, 100);
    }

    run ({ "xdotool", "mouseup", "1" });
    // The target's output is searched for the file as a URL, not as a plain path.
    const auto uri = juce::URL (file).toString (false);
    EXPECT_TRUE (pumpUntil ([&] { return targetOutput.loadFileAsString().contains (uri); }, 60000))
        << targetOutput.loadFileAsString() << " holds no " << uri;

    kill (target, SIGKILL);
    // Reaps the killed target, which would otherwise stay a zombie until the test program ends.
    waitpid (target, nullptr, 0);
    webView.reset();
    file.deleteFile();
    targetOutput.deleteFile();
}
