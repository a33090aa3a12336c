/*
 * Carries out what a page asks of the desktop: saving a file under a chosen name, opening a link,
 * dragging a file out, plus the reply objects and MIME types that go with serving a page. A save
 * runs from saveFileAs through the dialog's callback to completeSaveAs, which copies and builds
 * the reply. A link must pass toOpenableLink before openLink starts a process with it. Apart from
 * the MIME table nothing is kept between calls; the save dialog belongs to the caller.
 */
#include "WebUtilities.h"

#include "AtomicFile.h"

#include <map>
#include <thread>

#include <spawn.h>
#include <sys/wait.h>

// POSIX leaves this declaration to the program. openLink passes it on so that the handler inherits
// the host's environment, including its desktop session variables.
extern char** environ;

namespace pelk::web
{

juce::var makeResult (bool success, const juce::String& error)
{
    auto reply = juce::DynamicObject::Ptr (new juce::DynamicObject());
    reply->setProperty ("success", success);

    if (! success)
        reply->setProperty ("error", error);

    return juce::var (reply.get());
}

juce::String getMimeType (const juce::String& fileNameOrPath)
{
    // Keys are lower case because the lookup lowers the extension first. Initialising a
    // function-local static is thread-safe in C++.
    static const std::map<juce::String, juce::String> mimeTypes {
        { "html", "text/html" },      { "css", "text/css" },       { "js", "text/javascript" },
        { "json", "application/json" }, { "woff2", "font/woff2" }, { "woff", "font/woff" },
        { "ttf", "font/ttf" },        { "otf", "font/otf" },       { "svg", "image/svg+xml" },
        { "png", "image/png" },       { "jpg", "image/jpeg" },     { "jpeg", "image/jpeg" },
        { "gif", "image/gif" },       { "webp", "image/webp" }
    };

    const auto dot = fileNameOrPath.lastIndexOfChar ('.');
    // "fonts/A.WOFF2" gives "woff2", and a bare "css" is used whole. "v1.2/readme" gives
    // "2/readme", which is not in the table and gets the default type.
    const auto extension = (dot < 0 ? fileNameOrPath : fileNameOrPath.substring (dot + 1)).toLowerCase();
    const auto found = mimeTypes.find (extension);
    return found != mimeTypes.end() ? found->second : juce::String ("application/octet-stream");
}

namespace
{
    bool copyReplacing (const juce::File& source, const juce::File& target)
    {
        juce::MemoryBlock bytes;
        // The source is read completely before the target is touched, so an unreadable source
        // changes nothing on disk.
        return source.loadFileAsData (bytes) && writeFileAtomically (target, bytes.getData(), bytes.getSize());
    }
} // namespace

juce::var completeSaveAs (const juce::File& chosen, const juce::File& source, const juce::String& extension)
{
    if (chosen.getFullPathName().isEmpty())
        return makeResult (false, "User cancelled");

    auto target = chosen;

    // withFileExtension replaces an existing extension: for "mid", "song" and "song.txt" both
    // become "song.mid", while "SONG.MID" is kept as it is.
    if (! target.getFileName().endsWithIgnoreCase ("." + extension))
        target = target.withFileExtension (extension);

    // Saving a file onto itself needs no copy and counts as success.
    const auto isSource = target.getFullPathName().equalsIgnoreCase (source.getFullPathName());

    if (! isSource && ! copyReplacing (source, target))
        return makeResult (false, "Failed to save file");

    auto reply = makeResult (true, {});
    // The reply's var refers to a shared object, so setting the property here changes the reply
    // that is returned.
    reply.getDynamicObject()->setProperty ("filePath", target.getFullPathName());
    return reply;
}

void saveFileAs (std::unique_ptr<juce::FileChooser>& dialogOwner,
                 const juce::File& source,
                 const juce::String& title,
                 const juce::String& extension,
                 std::function<void (const juce::var&)> completion)
{
    // The dialog lives in the caller's pointer because it must outlast this call, which returns
    // while the dialog is still open.
    if (dialogOwner == nullptr)
        dialogOwner = std::make_unique<juce::FileChooser> (title,
                                                           juce::File::getSpecialLocation (juce::File::userMusicDirectory),
                                                           "*." + extension,
                                                           true);

    const auto flags = juce::FileBrowserComponent::saveMode
                       | juce::FileBrowserComponent::canSelectFiles
                       | juce::FileBrowserComponent::warnAboutOverwriting;

    // Source and extension are captured by copy, since the caller's references may be gone when
    // the dialog closes.
    dialogOwner->launchAsync (flags, [source, extension, completion = std::move (completion)] (const juce::FileChooser& dialog)
    {
        const auto results = dialog.getResults();
        // A cancelled dialog has no results; the empty file passed on then becomes the "User
        // cancelled" reply.
        completion (completeSaveAs (results.isEmpty() ? juce::File() : results.getFirst(), source, extension));
    });
}

namespace
{
    /** One address and nothing else: mail programs take query fields such as "attach=" (a
        file to send) from a mailto link, and a handler that passes the address on as an
        argument would read one starting with "-" as an option. */
    bool isPlainMailAddress (const juce::String& address)
    {
        // The split is at the first "@", so a second one lands in the domain, whose character list
        // refuses it: "a@b@c" fails. Neither list holds "?" or "%", which keeps out query fields
        // and percent escapes.
        const auto local = address.upToFirstOccurrenceOf ("@", false, false);
        const auto domain = address.fromFirstOccurrenceOf ("@", false, false);

        return local.isNotEmpty() && domain.isNotEmpty() && ! local.startsWithChar ('-') && ! domain.startsWithChar ('-')
               && ! domain.startsWithChar ('.') && local.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.!#$&'*+/=^_`{|}~-")
               && domain.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-");
    }
} // namespace

std::optional<juce::String> toOpenableLink (const juce::String& text)
{
    for (auto c : text)
        if (c <= ' ' || c == 0x7f)
            return std::nullopt;

    // Only a text without a colon is taken for a bare mail address, so a web address with "@" in
    // its path keeps its own scheme.
    const auto link = text.containsChar ('@') && ! text.containsChar (':') ? "mailto:" + text : text;
    const auto scheme = link.upToFirstOccurrenceOf (":", false, false).toLowerCase();
    const auto rest = link.fromFirstOccurrenceOf (":", false, false);

    if (scheme == "mailto")
        return isPlainMailAddress (rest) ? std::optional (link) : std::nullopt;

    // The host is what stands between "//" and the first "/", "?" or "#", and it must not be
    // empty: "///x" and "//?q" are refused. The scheme is lowered only for comparing; the link is
    // returned as written.
    if ((scheme == "http" || scheme == "https") && rest.startsWith ("//")
        && rest.substring (2).upToFirstOccurrenceOf ("/", false, false)
               .upToFirstOccurrenceOf ("?", false, false)
               .upToFirstOccurrenceOf ("#", false, false).isNotEmpty())
        return link;

    return std::nullopt;
}

bool openLink (const juce::String& text)
{
    const auto link = toOpenableLink (text);

    if (! link)
        return false;

    // argv points into this string, so it has to live until the spawn call returns. The link
    // begins with its scheme, so the program cannot read it as an option.
    const auto argument = link->toStdString();
    char program[] = "xdg-open";
    char* argv[] = { program, const_cast<char*> (argument.c_str()), nullptr };
    pid_t pid = 0;

    // Success means the process was started, not that the link opened. On failure there is no
    // child to wait for.
    if (posix_spawnp (&pid, program, nullptr, nullptr, argv, environ) != 0)
        return false;

    // The handler may outlive the call by a while; reaping it elsewhere keeps the message
    // thread free and leaves no zombie in the host.
    std::thread ([pid] { waitpid (pid, nullptr, 0); }).detach();
    return true;
}

void dragFileOut (const juce::File& file, WebViewComponent& source, std::function<void (bool)> done)
{
    // The source may be deleted before the posted call runs; the safe pointer then reads as null.
    juce::Component::SafePointer<WebViewComponent> weakSource (&source);

    // The lambda is mutable because moving done out changes its capture; the posted call runs
    // once, so nothing needs done afterwards.
    juce::MessageManager::callAsync ([file, weakSource, done = std::move (done)]() mutable
    {
        if (auto* view = weakSource.getComponent())
            view->dragFileOut (file, std::move (done));
    });
}

} // namespace pelk::web
