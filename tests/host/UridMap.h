// A host's URID map for the tests: each URI gets the next number, from any thread.
#pragma once

#include <lv2/urid/urid.h>

#include <mutex>
#include <string>
#include <vector>

namespace pelk::host
{
    class UridMap
    {
    public:
        LV2_URID map (const char* uri)
        {
            const std::scoped_lock lock (mutex);

            for (size_t i = 0; i < uris.size(); ++i)
                if (uris[i] == uri)
                    return (LV2_URID) i + 1;

            uris.emplace_back (uri);
            return (LV2_URID) uris.size();
        }

        LV2_URID_Map feature { this, [] (LV2_URID_Map_Handle handle, const char* uri)
                                     { return static_cast<UridMap*> (handle)->map (uri); } };

    private:
        std::mutex mutex;
        std::vector<std::string> uris;
    };
}
