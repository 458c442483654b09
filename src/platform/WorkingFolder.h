#pragma once

#include <filesystem>

namespace tt::platform {

// The program's own folder for transient files (the scratch image and rebuilt PDFs):
// "OrluPDFExt2/" under the user's temporary folder.
class WorkingFolder {
public:
    // Builds the path, creates the folder when missing, returns it with a trailing "/".
    static std::filesystem::path working_folder_path();
    // Deletes every file and subfolder under folder, at every depth; the folder stays.
    // Failures are ignored.
    static void delete_folder_contents(const std::filesystem::path &folder);
    // Deletes the working folder with everything in it. Failures are ignored.
    // While the program holds the lock on its working folder, the folder itself stays and
    // only its contents go: removing it would let the next copy make a new folder under the
    // same name that nobody holds. An empty path ends this.
    static void remove_working_folder();
    static void keep_folder(const std::filesystem::path &folder);
};

} // namespace tt::platform
