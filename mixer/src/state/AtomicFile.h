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
// is written the same way, so a killed first save leaves no partial file under its name.
//
// While it is being written, a sibling carries the extended attribute pendingAttribute (the
// target's file name) and is held under flock(2). A sibling left by a killed save is therefore
// known as this program's own: each save first deletes the siblings of its target that are
// regular files of this user, marked for that target and locked by nobody. Files that merely
// match the naming pattern (a mix the user called "live set2.ksm") are never touched, and
// the numbers have no upper bound, so leftovers never stop a save.
class AtomicFile
{
public:
    // Called after the sibling is complete and synced, just before the rename (test seam).
    using BeforeReplace = std::function<void (const std::string& siblingPath)>;

    // On failure, error (when given) receives what went wrong, naming the file concerned.
    static bool replaceContents (const std::string& targetPath, const void* data, std::size_t size,
                                 const BeforeReplace& beforeReplace = {}, std::string* error = nullptr);

    // "<folder>/<stem><n><ext>" for the target "<folder>/<stem><ext>".
    static std::string siblingName (const std::string& targetPath, int n);

    // Deletes the target's siblings left by killed saves (see above); returns how many.
    static int removeLeftovers (const std::string& targetPath);

    // Keeps an existing file under a new name beside it, "<path>.bad-<UTC time>" (with "-2",
    // "-3", ... when taken), before its content is replaced. A hard link where the file system
    // allows one, so the file keeps its own name until the replacement is in place; a rename
    // otherwise. Never replaces an existing file. The name used goes to keptAs.
    static bool keepAside (const std::string& path, std::string& keptAs, std::string* error = nullptr);

    static constexpr const char* pendingAttribute = "user.kestrun.pending";
};
