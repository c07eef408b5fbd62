#pragma once

#include <cstddef>
#include <functional>
#include <string>

// Replaces a file's whole content so that the file holds either its old or its new content,
// also when the writer fails or is killed midway.
//
// The content goes to a new sibling in the same folder (the target's name with a number from 2
// upwards added before the extension, created exclusively), is flushed to disk, and the sibling
// then takes the target's name by rename(2); the folder is synced afterwards. A sibling that
// cannot be written or renamed is deleted and the target is left as it was. A missing target
// is written the same way, so a killed first save leaves no partial file under its name. A
// sibling left by a killed save is not reused (the next save takes the next free number).
class AtomicFile
{
public:
    // Called after the sibling is complete and synced, just before the rename (test seam).
    using BeforeReplace = std::function<void (const std::string& siblingPath)>;

    static bool replaceContents (const std::string& targetPath, const void* data, std::size_t size,
                                 const BeforeReplace& beforeReplace = {});

    // "<folder>/<stem><n><ext>" for the target "<folder>/<stem><ext>".
    static std::string siblingName (const std::string& targetPath, int n);
};
