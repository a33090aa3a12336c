#pragma once

#include "ModelWriter.h"
#include "PluginResources.h"
#include "TemporaryFolder.h"

#include <initializer_list>

namespace pelk::test
{

/** A plug-in resource folder holding a small valid model file under each name, in force
    for the fixture's lifetime. */
struct ModelFolder
{
    explicit ModelFolder (std::initializer_list<const char*> names)
    {
        modelfile::Node root;
        root.at ({ 1 }).entries = { { 1.0f, 1 } };

        for (const auto* name : names)
            folder.write (name, modelfile::writeVersion1 (root));
    }

    TemporaryFolder folder;
    ScopedPluginResourceDirectory resources { folder.get() };
};

} // namespace pelk::test
