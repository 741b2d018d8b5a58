// The files a command writes besides its results text, opened all together: a refused or failed command leaves
// earlier results as they were.
#pragma once

#include <fstream>
#include <list>
#include <string>

namespace kavolta {

class OutputFiles {
public:
    OutputFiles() = default;
    // Files this command created and left empty (it failed before writing
    // them) are removed, unless commit() was called.
    ~OutputFiles();
    OutputFiles(const OutputFiles&) = delete;
    OutputFiles& operator=(const OutputFiles&) = delete;

    // A file to write for `option` (named without its dashes in errors). Its
    // text is replaced, or kept and written after with `keep` (a resumed
    // run's JSON). The stream is ready once open() has returned.
    std::ostream& add(const std::string& path, const char* option, bool keep = false);

    // Opens every file added, creating those that are missing, without
    // changing any; once all are open, empties those not kept. When one
    // cannot be opened, none has changed (those just created are removed)
    // and an Error names it and its option.
    void open();

    // The command succeeded: every file stays, even an empty one.
    void commit() { committed_ = true; }

private:
    struct File {
        std::string path;
        std::string option;
        bool keep = false;
        bool created = false;
        std::ofstream stream;
    };
    void remove_created_empty();

    std::list<File> files_;  // a list: the streams handed out keep their place
    bool committed_ = false;
};

}  // namespace kavolta
